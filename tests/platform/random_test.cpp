/*
 * Checks that restarting the seed sequence repeats a generator's draws, and that draws spread over
 * the range up to kMax.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Random, SeedSequenceRepeatsARunAndSeparatesGenerators) {
    SetRandomSeedSequence(42);
    Random a, b;
    // Restarting the sequence gives a2 the same seed as a, the first generator after the earlier
    // call, while b took the second.
    SetRandomSeedSequence(42);
    Random a2;
    const int first = a.rand();
    EXPECT_EQ(first, a2.rand());
    EXPECT_NE(first, b.rand());  // the second generator of a run draws another sequence
}

TEST(Random, DrawsCoverTheDocumentedRange) {
    Random r(7);
    int high = 0;
    std::set<int> lowBits;
    for (int i = 0; i < 100000; ++i) {
        const int x = r.rand();
        ASSERT_GE(x, 0);
        ASSERT_LE(x, Random::kMax);
        high = std::max(high, x);
        lowBits.insert(x % 16);
    }
    EXPECT_GT(high, Random::kMax / 2 + Random::kMax / 4);  // not a 15-bit generator
    EXPECT_EQ(lowBits.size(), 16u);
    const float f = r.frand();
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 1.0f);
}

}  // namespace
