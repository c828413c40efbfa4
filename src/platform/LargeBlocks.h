#pragma once

#include <cstddef>
#include <new>
#include <thread>
#include <vector>

namespace pairwell {

// Memory for arrays filled in one go, such as the records read back from the sync memory.
// Blocks of 2 MiB and more come straight from the kernel, aligned to 2 MiB and marked for huge
// pages where the system offers them: filling them then takes a few page faults instead of one
// per 4 KiB, about half the time of reading 100k records. Smaller blocks come from the heap.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes);

// Memory about to be filled.
struct PageRange {
    const void* start = nullptr;
    std::size_t bytes = 0;
};

// Has the kernel give the pages of [start, start + bytes) now, zeroed where not yet in use, as
// writing to them would but without changing a byte, so that filling them faults none; a huge
// page at a time. Nothing is done where the kernel cannot.
void PopulatePages(const void* start, std::size_t bytes);

// PopulatePages of each range, on a thread of its own (joined when the answer goes), so that
// the owner, filling them meanwhile or later, waits for no fresh page: the kernel's zeroing was
// most of the time to fill 100k records. Nothing is done where no thread can be had.
std::jthread PopulateInBackground(std::vector<PageRange> ranges);

// For the start of a program, before its threads: every heap grows and shrinks in steps of
// 16 MiB instead of a few pages at a time (the room is reserved, not used). Each step changes
// the process's memory map, which stalls the page faults of every other thread: the sync
// memory, read while 16 workers listed the trees and grew their heaps, took half again as long.
// (The C library then keeps its threshold for mapping large blocks alone fixed, at 128 KiB.)
void GrowHeapsInLargeSteps();

// size bytes of fresh memory straight from the kernel, aligned to alignment (a power of two, a
// multiple of the page size); nullptr when none can be had. Given back with munmap(block, size).
void* MapAligned(std::size_t size, std::size_t alignment);

template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateLargeBlock(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) { FreeLargeBlock(block, count * sizeof(T)); }
    template <class U>
    bool operator==(const LargeBlockAllocator<U>&) const {
        return true;
    }
};

}  // namespace pairwell
