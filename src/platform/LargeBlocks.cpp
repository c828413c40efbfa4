// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LargeBlocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace pairwell {

// Gets aligned blocks by mapping too much and trimming both ends, fills page ranges ahead of use,
// and sets how far the C library extends its heaps.
void* MapAligned(std::size_t size, std::size_t alignment) {
    if (size + alignment < size)
        return nullptr;
    // One alignment more than needed, then the unaligned ends given back.
    void* mapped =
        mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // With start 0x5000 and alignment 0x4000 this gives 0x8000: 0x3000 bytes go back in front and
    // the remaining 0x1000 behind the block.
    const std::uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + size;
    if (start + size + alignment > tail)
        munmap(reinterpret_cast<void*>(tail), start + size + alignment - tail);
    return reinterpret_cast<void*>(aligned);
}

void PopulatePages(const void* start, std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // madvise refuses a start that is not on a page boundary, so the range is widened downwards to
    // the page holding start.
    const auto from = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(start) + bytes;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void GrowHeapsInLargeSteps() {
    mallopt(M_TOP_PAD, 16 << 20);
}

}  // namespace pairwell
