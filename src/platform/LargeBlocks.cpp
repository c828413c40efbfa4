#include "platform/LargeBlocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace pairwell {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Whole huge pages, so that the block's last one is not shared with anything else.
std::size_t MappedSize(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* MapAligned(std::size_t size, std::size_t alignment) {
    if (size + alignment < size)
        return nullptr;
    // One alignment more than needed, then the unaligned ends given back.
    void* mapped =
        mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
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
    const auto from = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(start) + bytes;
    // A huge page at a time: the call holds the process's memory map, which other threads'
    // mappings (a new thread's stack) wait for.
    for (std::uintptr_t at = from; at < to;) {
        const std::uintptr_t end = std::min(to, (at + kHugePage) & ~(kHugePage - 1));
        if (madvise(reinterpret_cast<void*>(at), end - at, MADV_POPULATE_WRITE) != 0)
            return;
        at = end;
    }
}

void GrowHeapsInLargeSteps() {
    mallopt(M_TOP_PAD, 16 << 20);
}

std::jthread PopulateInBackground(std::vector<PageRange> ranges) {
    try {
        return std::jthread([ranges = std::move(ranges)] {
            for (const PageRange& range : ranges)
                PopulatePages(range.start, range.bytes);
        });
    } catch (const std::system_error&) {
        return {};
    }
}

void* AllocateLargeBlock(std::size_t bytes) {
    if (bytes < kHugePage)
        return ::operator new(bytes);
    const std::size_t size = MappedSize(bytes);
    void* block = size < bytes ? nullptr : MapAligned(size, kHugePage);
    if (block == nullptr)
        throw std::bad_alloc();
    // Only a hint: where huge pages are off, the block works the same with small ones.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) {
    if (block == nullptr)
        return;
    if (bytes < kHugePage) {
        ::operator delete(block);
        return;
    }
    munmap(block, MappedSize(bytes));
}

}  // namespace pairwell
