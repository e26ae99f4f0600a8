#include "platform/large_pages.h"

#include <sys/mman.h>

#include <new>

namespace {
constexpr std::size_t kLargePage = std::size_t(1) << 21;
// From this size on an array gets whole large pages of its own.
constexpr std::size_t kLargeArray = 2 * kLargePage;
}  // namespace

void* AllocateLargeArray(std::size_t bytes) {
    if (bytes < kLargeArray) return ::operator new(bytes, std::align_val_t(64));
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = ::operator new(rounded, std::align_val_t(kLargePage));
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);  // only advice: without it the pages are small
#endif
    return p;
}

void FreeLargeArray(void* p, std::size_t bytes) {
    if (bytes < kLargeArray)
        ::operator delete(p, std::align_val_t(64));
    else
        ::operator delete(p, std::align_val_t(kLargePage));
}
