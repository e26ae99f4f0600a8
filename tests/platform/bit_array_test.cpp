/*
 * Checks BitArray, a sized set of indices kept in 64-bit words, first by small contracts and then
 * by comparison with a simpler structure. The early tests use hand-picked sizes and indices near
 * multiples of 64, where bits pass from one word to the next. The random test applies every write
 * to a BitArray and to a std::vector<bool> and compares their reads after each step; its seed is
 * fixed, so a failure repeats. The last test looks at raw words instead, since it is about what
 * storage holds when a new set receives it.
 */
#include "platform/bit_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

// Set throws for an index outside the size, so a wrong list ends the test instead of growing the
// set.
BitArray Bits(int size, std::initializer_list<int> set) {
    BitArray b(size);
    for (int i : set) b.Set(i);
    return b;
}

TEST(BitArray, SetClearAndReadAroundWordEdges) {
    // One bit short of, exactly at and one bit past one and two words; at size 1 the first and
    // last bit are the same.
    for (int size : {1, 63, 64, 65, 127, 128, 129}) {
        BitArray b(size);
        EXPECT_TRUE(b.IsEmpty());
        b.Set(0);
        b.Set(size - 1);
        EXPECT_TRUE(b[0]);
        EXPECT_TRUE(b[size - 1]);
        EXPECT_EQ(b.NumberSet(), size == 1 ? 1 : 2) << size;
        // Reads accept what writes refuse. At size 63, index 63 still falls inside the first word,
        // while at size 64, index 64 would need a second one; both must read as clear.
        EXPECT_FALSE(b[size]) << "a bit beyond the size reads as clear";
        EXPECT_FALSE(b[-1]);
        EXPECT_FALSE(b[1 << 30]);
        b.Clear(size - 1);
        EXPECT_FALSE(b[size - 1]);
        b.Set(size - 1, true);
        // Skipped at size 1, where it would clear the bit that was just set.
        if (size > 1) b.Set(0, false);
        EXPECT_EQ(b.ToIndices(), std::vector<int>{size - 1});
    }
}

TEST(BitArray, WritingOutsideTheSizeThrows) {
    BitArray b(10);
    EXPECT_THROW(b.Set(10), std::out_of_range);
    EXPECT_THROW(b.Set(-1), std::out_of_range);
    EXPECT_THROW(b.Clear(64), std::out_of_range);
    // A negative size has its own exception type, and the size must still be 10 after the refused
    // calls.
    EXPECT_THROW(b.SetSize(-1), std::invalid_argument);
    EXPECT_EQ(b.GetSize(), 10);
}

TEST(BitArray, SetAllCountsOnlyBitsWithinTheSize) {
    // Size 65 takes two words, or 128 bits. If SetAll or the complement left the 63 spare bits
    // set, a count over whole words would be wrong.
    for (int size : {0, 1, 63, 64, 65, 200}) {
        BitArray b(size);
        b.SetAll();
        EXPECT_EQ(b.NumberSet(), size);
        EXPECT_EQ((~b).NumberSet(), 0);
        b.ClearAll();
        EXPECT_EQ(b.NumberSet(), 0);
        EXPECT_EQ((~b).NumberSet(), size) << "complement stays within the size";
        EXPECT_EQ(b.GetSize(), size);
    }
}

TEST(BitArray, ResizeKeepsOrClears) {
    BitArray b = Bits(130, {1, 64, 129});
    // The second argument 1 keeps the bits that still fit; without it, as in SetSize(200) below,
    // the set comes back empty.
    b.SetSize(65, 1);
    EXPECT_EQ(b.ToIndices(), (std::vector<int>{1, 64}));
    b.SetSize(200, 1);
    EXPECT_EQ(b.ToIndices(), (std::vector<int>{1, 64})) << "shrinking cut bit 129 for good";
    b.SetSize(200);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetSize(), 200);

    // Sizes 70 and 66 both need two words, so bits 66 to 69 stay within the storage and have to be
    // cleared when the set shrinks.
    BitArray full(70, true);
    full.SetSize(66, 1);
    full.SetSize(70, 1);
    EXPECT_EQ(full.NumberSet(), 66) << "bits cut by shrinking do not come back";
}

TEST(BitArray, CountTests) {
    BitArray b = Bits(300, {0, 100, 299});
    EXPECT_TRUE(b.AnyBitSet());
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_TRUE(b.AtLeastNSet(0));
    EXPECT_TRUE(b.AtLeastNSet(3));
    EXPECT_FALSE(b.AtLeastNSet(4));
    EXPECT_TRUE(b.ExactlyNSet(3));
    EXPECT_FALSE(b.ExactlyNSet(2));
    EXPECT_FALSE(b.ExactlyNSet(-1));
    EXPECT_TRUE(BitArray().IsEmpty());
    EXPECT_TRUE(BitArray().ExactlyNSet(0));
}

TEST(BitArray, OperationsOnDifferentSizesUseTheLargerSize) {
    // The shorter operand counts as clear past its end, so 70 and 99 survive | and ^ but not &.
    // The result has size 100 even where its bits would fit in 10.
    const BitArray small = Bits(10, {1, 3});
    const BitArray large = Bits(100, {3, 70, 99});
    struct Case {
        const char* name;
        BitArray result;
        std::vector<int> bits;
    };
    const Case cases[] = {
        {"small | large", small | large, {1, 3, 70, 99}},
        {"large | small", large | small, {1, 3, 70, 99}},
        {"small & large", small & large, {3}},
        {"large & small", large & small, {3}},
        {"small - large", small - large, {1}},
        {"large - small", large - small, {70, 99}},
        {"small ^ large", small ^ large, {1, 70, 99}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.GetSize(), 100) << c.name;
        EXPECT_EQ(c.result.ToIndices(), c.bits) << c.name;
    }
    BitArray inPlace = small;
    inPlace |= large;
    EXPECT_EQ(inPlace.GetSize(), 100);
    // The shorter right side must also clear the words it does not reach: 70 and 99 go, but the
    // size stays 100.
    inPlace &= small;
    EXPECT_EQ(inPlace.ToIndices(), (std::vector<int>{1, 3}));
    EXPECT_EQ(inPlace.GetSize(), 100);
}

TEST(BitArray, EqualityComparesSizeAndBits) {
    EXPECT_EQ(Bits(70, {2, 65}), Bits(70, {2, 65}));
    EXPECT_NE(Bits(70, {2, 65}), Bits(70, {2}));
    EXPECT_NE(Bits(70, {2}), Bits(71, {2}));
    // Unlike ==, SameBits, Contains and Intersects ignore the sizes; a set bit past the shorter
    // set's end, such as 150, still counts.
    EXPECT_TRUE(Bits(70, {2}).SameBits(Bits(200, {2})));
    EXPECT_FALSE(Bits(70, {2}).SameBits(Bits(200, {2, 150})));
    EXPECT_TRUE(Bits(200, {2, 150}).Contains(Bits(10, {2})));
    EXPECT_FALSE(Bits(10, {2}).Contains(Bits(200, {2, 150})));
    EXPECT_TRUE(Bits(10, {2}).Intersects(Bits(200, {2, 150})));
    EXPECT_FALSE(Bits(10, {3}).Intersects(Bits(200, {2, 150})));
}

TEST(BitArray, IterationVisitsSetBitsInOrder) {
    const std::vector<int> expected{0, 5, 62, 63, 64, 65, 127, 128, 199};
    BitArray b(200);
    for (int i : expected) b.Set(i);
    std::vector<int> viaForEach, viaRange, viaNext;
    b.ForEachSet([&](int i) { viaForEach.push_back(i); });
    for (int i : b.SetBits()) viaRange.push_back(i);
    // NextSet includes its starting index, so the loop has to pass i + 1 or it would find the same
    // bit for ever. After 199 it asks for 200, the size itself, and relies on getting -1.
    for (int i = b.NextSet(0); i >= 0; i = b.NextSet(i + 1)) viaNext.push_back(i);
    EXPECT_EQ(viaForEach, expected);
    EXPECT_EQ(viaRange, expected);
    EXPECT_EQ(viaNext, expected);
    EXPECT_EQ(b.FirstSet(), 0);
    EXPECT_EQ(b.LastSet(), 199);
    EXPECT_EQ(b.NextSet(200), -1);
    EXPECT_EQ(b.NextSet(-5), 0);
    EXPECT_EQ(BitArray(100).FirstSet(), -1);
    EXPECT_EQ(BitArray(100).LastSet(), -1);
    int count = 0;
    for ([[maybe_unused]] int i : BitArray(0).SetBits()) ++count;
    EXPECT_EQ(count, 0);
}

TEST(BitArray, SetRangeAcrossWords) {
    BitArray b(200);
    // The end is exclusive: 130 - 60 = 70 bits.
    b.SetRange(60, 130);
    EXPECT_EQ(b.NumberSet(), 70);
    EXPECT_EQ(b.FirstSet(), 60);
    EXPECT_EQ(b.LastSet(), 129);
    // Clears exactly one whole word, leaving the parts of the range in the words on either side.
    b.SetRange(64, 128, false);
    EXPECT_EQ(b.ToIndices(), (std::vector<int>{60, 61, 62, 63, 128, 129}));
    b.SetRange(190, 500);  // clamped to the size
    EXPECT_EQ(b.LastSet(), 199);
    // Six bits were left and 190 to 199 add ten. Set would have thrown for an index past the size;
    // SetRange cuts the range short.
    EXPECT_EQ(b.NumberSet(), 16);
}

TEST(BitArray, FlipAndCopyAreIndependent) {
    BitArray a = Bits(65, {0, 64});
    BitArray copy = a;
    // Only one bit of the second word is in use, so flipping must leave its other 63 clear: 65 - 2
    // = 63 bits.
    a.Flip();
    EXPECT_EQ(a.NumberSet(), 63);
    EXPECT_FALSE(a[0]);
    EXPECT_FALSE(a[64]);
    EXPECT_EQ(copy.ToIndices(), (std::vector<int>{0, 64}));
    EXPECT_EQ(copy.ToString(), "{0, 64} of 65");
}

}  // namespace

namespace {

// The bits of a plain model, for comparing a set against it.
std::vector<int> ModelBits(const std::vector<bool>& model) {
    std::vector<int> out;
    // Reading front to back gives rising indices, which the std::lower_bound search below depends
    // on.
    for (size_t i = 0; i < model.size(); ++i)
        if (model[i]) out.push_back(int(i));
    return out;
}

// Every read of the set agrees with the model: iteration both ways, counts, first and last.
void ExpectSameAsModel(const BitArray& b, const std::vector<bool>& model) {
    const std::vector<int> want = ModelBits(model);
    // A fatal failure leaves only this function, so the caller has to check for it.
    ASSERT_EQ(b.GetSize(), int(model.size()));
    EXPECT_EQ(b.ToIndices(), want);
    std::vector<int> viaNext;
    for (int i = b.NextSet(0); i >= 0; i = b.NextSet(i + 1)) viaNext.push_back(i);
    EXPECT_EQ(viaNext, want);
    EXPECT_EQ(b.NumberSet(), int(want.size()));
    EXPECT_EQ(b.AnyBitSet(), !want.empty());
    EXPECT_EQ(b.AtLeastNSet(int(want.size())), true);
    EXPECT_EQ(b.AtLeastNSet(int(want.size()) + 1), false);
    EXPECT_EQ(b.LastSet(), want.empty() ? -1 : want.back());
    for (int from : {0, 63, 64, 200, 1000})
        if (from < b.GetSize()) {
            // lower_bound finds the first index not below from, the same inclusive start as
            // NextSet.
            auto it = std::lower_bound(want.begin(), want.end(), from);
            EXPECT_EQ(b.NextSet(from), it == want.end() ? -1 : *it) << "from " << from;
        }
}

}  // namespace

// The range of words a set keeps for its scans follows every kind of write: random writes
// of every kind, checked against a plain model after each.
TEST(BitArray, ScansAgreeWithAPlainModelUnderEveryKindOfWrite) {
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        // At least 1, because indices are drawn modulo the size. Cases that change the size must
        // update this variable too, or later indices would not fit the set.
        int size = 1 + int(rng() % 700);
        BitArray b(size);
        std::vector<bool> model(size_t(size), false);
        for (int step = 0; step < 60; ++step) {
            const int i = int(rng() % unsigned(size));
            // Set and Clear have two values each and so come up twice as often as the others;
            // default takes the value 10.
            switch (rng() % 11) {
                case 0:
                case 1:
                    b.Set(i);
                    model[size_t(i)] = true;
                    break;
                case 2:
                case 3:
                    b.Clear(i);
                    model[size_t(i)] = false;
                    break;
                case 4: {
                    const int to = i + int(rng() % 150);
                    const bool value = rng() % 2 == 0;
                    b.SetRange(i, to, value);
                    // The end may lie past the size, so the model is clamped as SetRange clamps;
                    // when to equals i, nothing changes.
                    for (int k = i; k < std::min(to, size); ++k) model[size_t(k)] = value;
                    break;
                }
                case 5:
                    b.ClearAll();
                    model.assign(model.size(), false);
                    break;
                case 6: {  // resized, keeping or clearing
                    const int n = 1 + int(rng() % 700);
                    const bool keep = rng() % 2 == 0;
                    b.SetSize(n, keep ? 1 : 0);
                    // resize keeps the low entries and adds clear ones, which matches a keeping
                    // SetSize; otherwise the next line wipes them.
                    model.resize(size_t(n), false);
                    if (!keep) model.assign(size_t(n), false);
                    size = n;
                    break;
                }
                case 7: {  // combined with a sparse set of another size
                    const int n = 1 + int(rng() % 700);
                    BitArray other(n);
                    std::vector<bool> o(size_t(n), false);
                    for (int k = 0; k < 3; ++k) {
                        const int j = int(rng() % unsigned(n));
                        other.Set(j);
                        o[size_t(j)] = true;
                    }
                    const unsigned op = rng() % 4;
                    if (op == 0) b |= other;
                    if (op == 1) b &= other;
                    if (op == 2) b ^= other;
                    if (op == 3) b -= other;
                    // All four operators grow the set to the larger size, even & and -, so both
                    // models are padded with clear bits before they are combined.
                    size = std::max(size, n);
                    model.resize(size_t(size), false);
                    o.resize(size_t(size), false);
                    for (int k = 0; k < size; ++k) {
                        const bool x = model[size_t(k)], y = o[size_t(k)];
                        model[size_t(k)] = op == 0   ? (x || y)
                                           : op == 1 ? (x && y)
                                           : op == 2 ? (x != y)
                                                     : (x && !y);
                    }
                    break;
                }
                case 8:
                    b.Flip();
                    model.flip();
                    break;
                case 9: {  // a word written directly
                    // A write through the pointer bypasses Set, yet later scans must find the bit.
                    // Bit 0 of word w is index w * 64, which is below the size even in a partly
                    // used last word.
                    BitArray::Word* words = b.Words();
                    const int w = int(rng() % unsigned(b.NumWords()));
                    words[w] |= BitArray::Word(1);
                    model[size_t(w * 64)] = true;
                    break;
                }
                default: {  // moved away and back
                    BitArray moved = std::move(b);
                    // A moved-from set must have size 0 and still accept an assignment.
                    EXPECT_EQ(b.GetSize(), 0);
                    b = std::move(moved);
                    break;
                }
            }
            // Ends the whole test if the size check inside failed; the other comparisons there are
            // not fatal.
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(b, model)) << "round " << round;
        }
    }
}

// Large sets reuse the storage of dropped ones: whatever was written into a dropped set, a
// new set of the same size starts with every word clear.
TEST(BitArray, LargeSetsStartClearWhateverDroppedSetsHeld) {
    // A constant expression, so the lambdas below can use it without capturing it. This many bits
    // take 1563 words.
    const int n = 100000;
    // The writes reach different words by different routes: the last word, an inner span, a raw
    // pointer, the whole set, and a union with a full set.
    const std::vector<std::function<void(BitArray&)>> writes = {
        [](BitArray& b) { b.Set(n - 1); },
        [](BitArray& b) { b.SetRange(500, 90000); },
        [](BitArray& b) { b.Words()[7] = ~BitArray::Word(0); },
        [](BitArray& b) { b.Flip(); },
        [](BitArray& b) { b.SetAll(); },
        [](BitArray& b) {
            b.Set(3);
            b |= BitArray(n, true);
        },
    };
    auto expectAllClear = [&](const BitArray& b) {
        ASSERT_EQ(b.GetSize(), n);
        // Reads the words directly, because a scan limited to a kept range could miss a stale bit
        // outside it.
        const BitArray::Word* words = b.Words();
        for (int w = 0; w < b.NumWords(); ++w) ASSERT_EQ(words[w], 0u) << "word " << w;
    };
    for (const auto& write : writes) {
        {
            // The inner block destroys this set before the next one is built, so its storage is
            // free to be reused.
            BitArray dropped(n);
            write(dropped);
        }
        expectAllClear(BitArray(n));
        // Starts with a single word, so the later growth tests SetSize rather than the
        // constructor.
        BitArray resized(10);
        {
            BitArray dropped(n);
            write(dropped);
        }
        resized.SetSize(n);  // a new word count: fresh storage
        expectAllClear(resized);
        BitArray target(n);
        BitArray source(n);
        write(target);
        target = std::move(source);  // the storage written before is given back
        expectAllClear(target);
        // Storage given up by move assignment must come back as clear as storage given up by a
        // destructor.
        expectAllClear(BitArray(n));
    }
}
