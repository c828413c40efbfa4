#pragma once

#include <cstddef>
#include <new>

namespace pairwell {

// Memory for arrays filled in one go, such as the records read back from the sync memory.
// Blocks of 2 MiB and more come straight from the kernel, aligned to 2 MiB and marked for huge
// pages where the system offers them: filling them then takes a few page faults instead of one
// per 4 KiB, about half the time of reading 100k records. Smaller blocks come from the heap.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes);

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
