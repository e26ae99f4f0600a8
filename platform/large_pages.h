// Storage for large arrays that are read at scattered places (trees, hash tables): aligned to
// a cache line, and from a few megabytes on asked to live in large pages. With small pages,
// nearly every scattered read of an array of tens of megabytes also misses the address
// translation cache, and filling a fresh array takes a page fault every 4 KiB.
#pragma once

#include <cstddef>
#include <vector>

void* AllocateLargeArray(std::size_t bytes);
void FreeLargeArray(void* p, std::size_t bytes);

template <class T>
struct LargeArrayAllocator {
    using value_type = T;
    LargeArrayAllocator() = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLargeArray(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeLargeArray(p, n * sizeof(T)); }
    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;
