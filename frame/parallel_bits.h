// Filling a set or a list with one independent test per element, in parallel on large meshes.
// Each task owns whole words of the set (or a slice of the list), or joins its bits to the
// set's words by an atomic or, so the result is the same as that of the loop run in order, on
// any number of threads.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <bit>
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

// From this many set bits on, SpreadBits runs in parallel.
inline constexpr int kParallelSpreadBits = 1 << 14;

// Calls spread(i, mark) for every set bit i of `from` below `count`, where mark(j) sets bit j
// of `out` when j is an index of it. On a large set, ranges of words of `from` go to
// different threads, and marks that meet in a word of `out` are joined by an atomic or: the
// set is that of the loop in order, on any number of threads.
template <class Spread>
void SpreadBits(const BitArray& from, int count, BitArray& out, Spread&& spread) {
    const int size = out.GetSize();
    if (from.NumberSet() < kParallelSpreadBits) {
        auto mark = [&](int j) {
            if (j >= 0 && j < size) out.Set(j);
        };
        from.ForEachSet([&](int i) {
            if (i < count) spread(i, mark);
        });
        return;
    }
    const BitArray::Word* in = from.Words();
    BitArray::Word* dst = out.Words();
    auto mark = [&](int j) {
        if (j < 0 || j >= size) return;
        const BitArray::Word bit = BitArray::Word(1) << (j & 63);
        std::atomic_ref<BitArray::Word> word(dst[j >> 6]);
        if ((word.load(std::memory_order_relaxed) & bit) == 0)
            word.fetch_or(bit, std::memory_order_relaxed);
    };
    const int words = std::min(from.NumWords(), BitArray::WordsFor(std::max(count, 0)));
    tbb::parallel_for(tbb::blocked_range<int>(0, words, 256),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int w = r.begin(); w < r.end(); ++w)
                              for (BitArray::Word bits = in[w]; bits != 0; bits &= bits - 1) {
                                  const int i = w * BitArray::kWordBits + std::countr_zero(bits);
                                  if (i < count) spread(i, mark);
                              }
                      });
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
