// Passes over every element of a level that test each element on its own, run in parallel.
// Each task fills whole words of the result, so the result is the same on any number of
// threads.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>

#include "platform/bit_array.h"

namespace tarvex {

// The elements 0 .. count-1 for which keep(i) holds; `keep` may only read shared data.
template <typename Keep>
BitArray ElementsWhere(int count, Keep keep) {
    BitArray result(count);
    BitArray::Word* words = result.Words();
    constexpr int kBits = 64;
    tbb::parallel_for(tbb::blocked_range<int>(0, result.NumWords(), 64),
                      [&](const tbb::blocked_range<int>& r) {
                          for (int w = r.begin(); w < r.end(); ++w) {
                              BitArray::Word bits = 0;
                              const int end = std::min(count, (w + 1) * kBits);
                              for (int i = w * kBits; i < end; ++i)
                                  if (keep(i)) bits |= BitArray::Word(1) << (i - w * kBits);
                              words[w] = bits;
                          }
                      });
    return result;
}

// The first of the elements of `candidates` whose distance(i) is smallest and below `limit`,
// as a scan in ascending order with a strict comparison finds it; `fallback` when none is.
template <typename Distance>
int NearestCandidate(const BitArray& candidates, float limit, int fallback, Distance distance) {
    struct Best {
        float d;
        int i;
    };
    const Best none{limit, fallback};
    const Best best = tbb::parallel_reduce(
        tbb::blocked_range<int>(0, candidates.GetSize(), 4096), none,
        [&](const tbb::blocked_range<int>& r, Best b) {
            for (int i = candidates.NextSet(r.begin()); i >= 0 && i < r.end();
                 i = candidates.NextSet(i + 1)) {
                const float d = distance(i);
                if (d < b.d) b = {d, i};
            }
            return b;
        },
        // The left part holds the lower indices: it wins ties.
        [](const Best& left, const Best& right) { return right.d < left.d ? right : left; });
    return best.i;
}

}  // namespace tarvex
