// Filling a set or a list with one independent test per element, in parallel on large meshes.
// Each task owns whole words of the set (or a slice of the list), so the result is the same as
// that of the loop run in order, on any number of threads.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <vector>

#include "platform/bit_array.h"

namespace tarvex {

// Below this many elements the loops run in order on the calling thread.
inline constexpr int kParallelElements = 1 << 15;

// Sets bit i of `set` for every i < min(n, size) for which test(i) holds (bits already set stay).
template <class Test>
void SetBitsWhere(BitArray& set, int n, Test&& test) {
    n = std::min(n, set.GetSize());
    if (n <= 0) return;
    BitArray::Word* words = set.Words();
    auto fillWords = [&](int firstWord, int lastWord) {
        for (int w = firstWord; w < lastWord; ++w) {
            const int begin = w * BitArray::kWordBits;
            const int end = std::min(n, begin + BitArray::kWordBits);
            BitArray::Word bits = 0;
            for (int i = begin; i < end; ++i)
                if (test(i)) bits |= BitArray::Word(1) << (i - begin);
            words[w] |= bits;
        }
    };
    const int numWords = BitArray::WordsFor(n);
    if (n < kParallelElements) {
        fillWords(0, numWords);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, numWords, 64),
                      [&](const tbb::blocked_range<int>& r) { fillWords(r.begin(), r.end()); });
}

// out[i] = value(i) for every i < n.
template <class T, class Value>
void FillList(std::vector<T>& out, int n, Value&& value) {
    out.resize(size_t(std::max(n, 0)));
    if (n < kParallelElements) {
        for (int i = 0; i < n; ++i) out[size_t(i)] = value(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 4096), [&](const tbb::blocked_range<int>& r) {
        for (int i = r.begin(); i < r.end(); ++i) out[size_t(i)] = value(i);
    });
}

}  // namespace tarvex
