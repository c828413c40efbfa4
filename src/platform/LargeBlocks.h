// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace pairwell {

// Has the kernel give the pages of [start, start + bytes) now, zeroed where not yet in use, as
// writing to them would but without changing a byte, so that filling them faults none. Nothing is
// done where the kernel cannot.
void PopulatePages(const void* start, std::size_t bytes);

// For the start of a program, before its threads: every heap grows and shrinks in steps of
// 16 MiB instead of a few pages at a time (the room is reserved, not used). Each step changes
// the process's memory map, which stalls the page faults of every other thread: the sync
// memory, read while 16 workers listed the trees and grew their heaps, took half again as long.
// (The C library then keeps its threshold for mapping large blocks alone fixed, at 128 KiB.)
void GrowHeapsInLargeSteps();

// size bytes of fresh memory straight from the kernel, aligned to alignment (a power of two, a
// multiple of the page size); nullptr when none can be had. Given back with munmap(block, size).
void* MapAligned(std::size_t size, std::size_t alignment);

}  // namespace pairwell
