/*
 * Carries out the bulk operations of the bit set on its word array and recycles large arrays
 * through a per-thread pool. Scans and clears visit just the words in [low_, high_), so a write
 * that may set a bit has to widen that range, while a clearing one may leave it wider than needed.
 * Binary operators first grow the left set to the right one's size, then work within the ranges.
 * Whatever fills or shortens the last word ends with TrimLastWord, since counting, comparing and
 * searching read whole words without masking by the size.
 */
#include "platform/bit_array.h"

#include <algorithm>
#include <cstddef>
#include <ostream>

namespace {

// Cleared word arrays of large sets, kept per thread for the next set of the same word count.
// Only sizes from kPooledWords to kMostPooledWords are kept, at most kPoolArrays of them.
constexpr size_t kPooledWords = 1024;
// 65536 words are 512 KiB, or 4194304 bits, so four pooled arrays hold at most 2 MiB of words per
// thread.
constexpr size_t kMostPooledWords = size_t(1) << 16;
constexpr size_t kPoolArrays = 4;

struct ClearedWordPool {
    std::vector<std::vector<BitArray::Word>> arrays;
    ~ClearedWordPool();
};
// Plain flags, so that they can still be read by sets dropped while the thread ends.
thread_local bool poolInUse = false;
// Set once the pool's destructor has run; from then on ClearedWords allocates and ReleaseWords
// bypasses the pool, as touching `pool` would be use after destruction.
thread_local bool poolGone = false;
thread_local ClearedWordPool pool;

ClearedWordPool::~ClearedWordPool() {
    poolGone = true;
}

bool Pooled(size_t words) {
    return words >= kPooledWords && words <= kMostPooledWords;
}

// A cleared array of `words` words, from the pool when it has one.
std::vector<BitArray::Word> ClearedWords(size_t words) {
    // The sizes must match exactly, because words_.size() is taken as the set's word count. The
    // search runs from the back, so the array returned last is reused first. poolInUse stays false
    // until this thread's first return.
    if (Pooled(words) && poolInUse && !poolGone)
        for (size_t k = pool.arrays.size(); k-- > 0;)
            if (pool.arrays[k].size() == words) {
                std::vector<BitArray::Word> out = std::move(pool.arrays[k]);
                pool.arrays.erase(pool.arrays.begin() + std::ptrdiff_t(k));
                return out;
            }
    return std::vector<BitArray::Word>(words, 0);
}

}  // namespace

void BitArray::ReleaseWords() noexcept {
    if (!Pooled(words_.size()) || poolGone) {
        words_.clear();
        return;
    }
    try {
        // Words outside the range are zero already, so this leaves the whole array zero, which is
        // what ClearedWords promises without clearing again.
        std::fill(words_.begin() + low_, words_.begin() + high_, Word(0));
        poolInUse = true;
        // A full pool drops its oldest array to make room.
        if (pool.arrays.size() == kPoolArrays) pool.arrays.erase(pool.arrays.begin());
        pool.arrays.push_back(std::move(words_));
    } catch (...) {
        // Without room in the pool the storage is simply freed.
    }
    words_.clear();
    low_ = high_ = 0;
}

void BitArray::SetSize(int n, int keep) {
    if (n < 0) throw std::invalid_argument("BitArray::SetSize: negative size " + std::to_string(n));
    if (!keep) {
        // Only the words that may hold bits need clearing when the word count stays.
        if (words_.size() == size_t(WordsFor(n))) {
            std::fill(words_.begin() + low_, words_.begin() + high_, Word(0));
        } else {
            // The new array is obtained before the old one is given up, so a failed allocation
            // leaves the set as it was.
            std::vector<Word> fresh = ClearedWords(size_t(WordsFor(n)));
            ReleaseWords();
            words_ = std::move(fresh);
        }
        size_ = n;
        low_ = high_ = 0;
        return;
    }
    words_.resize(size_t(WordsFor(n)), 0);
    size_ = n;
    // Shrinking may cut off part or all of the range: with range [3, 5) and two words left, high_
    // becomes 2 and the range is reset to empty.
    high_ = std::min(high_, int(words_.size()));
    if (low_ >= high_) low_ = high_ = 0;
    TrimLastWord();
}

void BitArray::TrimLastWord() {
    int rem = size_ & 63;
    // At size 70, rem is 6 and the mask 63 keeps bits 64 to 69. With rem 0 the last word is fully
    // used, and the mask would come out as 0 and wipe it.
    if (rem != 0 && !words_.empty()) words_.back() &= (Word(1) << rem) - 1;
}

void BitArray::ThrowIndex(int i) const {
    throw std::out_of_range("BitArray: index " + std::to_string(i) + " out of range (size " +
                            std::to_string(size_) + ")");
}

void BitArray::SetRange(int from, int to, bool value) {
    from = std::max(from, 0);
    to = std::min(to, size_);
    if (from >= to) return;
    int fw = Index(from), lw = Index(to - 1);
    if (value) {
        // An empty range is stored as [0, 0), so its low_ must not enter the minimum. Clearing
        // bits needs no range change.
        low_ = low_ < high_ ? std::min(low_, fw) : fw;
        high_ = std::max(high_, lw + 1);
    }
    for (int w = fw; w <= lw; ++w) {
        Word mask = ~Word(0);
        if (w == fw) mask &= ~Word(0) << Offset(from);
        // `to` is exclusive: for [60, 70) word 0 gets bits 60 to 63 and word 1 bits 0 to 5. When
        // `to` is a multiple of 64 the last word is covered to its top, and the mask must stay
        // whole.
        if (w == lw && Offset(to) != 0) mask &= (Word(1) << Offset(to)) - 1;
        if (value)
            words_[size_t(w)] |= mask;
        else
            words_[size_t(w)] &= ~mask;
    }
}

void BitArray::SetAll() {
    std::fill(words_.begin(), words_.end(), ~Word(0));
    TrimLastWord();
    WholeRange();
}

void BitArray::ClearAll() {
    std::fill(words_.begin() + low_, words_.begin() + high_, Word(0));
    low_ = high_ = 0;
}

int BitArray::NumberSet() const {
    int n = 0;
    for (int w = low_; w < high_; ++w) n += std::popcount(words_[size_t(w)]);
    return n;
}

bool BitArray::AnyBitSet() const {
    for (int w = low_; w < high_; ++w)
        if (words_[size_t(w)] != 0) return true;
    return false;
}

bool BitArray::AtLeastNSet(int n) const {
    if (n <= 0) return true;
    int count = 0;
    for (int w = low_; w < high_; ++w) {
        count += std::popcount(words_[size_t(w)]);
        if (count >= n) return true;
    }
    return false;
}

int BitArray::NextSet(int from) const {
    if (from < 0) from = 0;
    if (from >= size_) return -1;
    int w = Index(from);
    // Also catches an empty range, where high_ is 0, before any word is read.
    if (w >= high_) return -1;
    Word bits;
    // `from` lies in a word before the range, so the first word of the range is searched from its
    // bit 0; otherwise the bits below `from` are masked off.
    if (w < low_) {
        w = low_;
        bits = words_[size_t(w)];
    } else {
        bits = words_[size_t(w)] & (~Word(0) << Offset(from));
    }
    while (true) {
        if (bits != 0) return w * kWordBits + std::countr_zero(bits);
        if (++w >= high_) return -1;
        bits = words_[size_t(w)];
    }
}

int BitArray::LastSet() const {
    // A word 1 holding just bit 2 has 61 leading zeros, giving 64 + 63 - 61 = 66.
    for (int w = high_ - 1; w >= low_; --w)
        if (words_[size_t(w)] != 0) return w * kWordBits + 63 - std::countl_zero(words_[size_t(w)]);
    return -1;
}

std::vector<int> BitArray::ToIndices() const {
    std::vector<int> out;
    out.reserve(size_t(NumberSet()));
    ForEachSet([&](int i) { out.push_back(i); });
    return out;
}

// The word ranges: a union or difference of sets spans the union of their ranges; an
// intersection the overlap of them; a subtraction keeps the range it had.
BitArray& BitArray::operator|=(const BitArray& b) {
    // Growing first makes b's range valid as an index into words_; a shorter b is never extended,
    // as its absent words count as zero.
    GrowTo(b.size_);
    for (int w = b.low_; w < b.high_; ++w) words_[size_t(w)] |= b.words_[size_t(w)];
    Widen(b.low_, b.high_);
    return *this;
}

BitArray& BitArray::operator&=(const BitArray& b) {
    GrowTo(b.size_);
    const int low = std::max(low_, b.low_), high = std::min(high_, b.high_);
    // With ranges [2, 6) and [4, 9), words 2 and 3 are zeroed, 4 and 5 are combined, and the range
    // becomes [4, 6). b is read just inside the overlap, so a shorter b is not overrun.
    for (int w = low_; w < high_; ++w)
        if (w < low || w >= high)
            words_[size_t(w)] = 0;
        else
            words_[size_t(w)] &= b.words_[size_t(w)];
    low_ = low;
    high_ = high;
    if (low_ >= high_) low_ = high_ = 0;
    return *this;
}

BitArray& BitArray::operator^=(const BitArray& b) {
    GrowTo(b.size_);
    for (int w = b.low_; w < b.high_; ++w) words_[size_t(w)] ^= b.words_[size_t(w)];
    // Bits that cancel out may leave zero words inside the range, which the invariant allows.
    Widen(b.low_, b.high_);
    return *this;
}

BitArray& BitArray::operator-=(const BitArray& b) {
    GrowTo(b.size_);
    const int low = std::max(low_, b.low_), high = std::min(high_, b.high_);
    for (int w = low; w < high; ++w) words_[size_t(w)] &= ~b.words_[size_t(w)];
    return *this;
}

void BitArray::Widen(int low, int high) {
    if (low >= high) return;
    // Taking the minimum with an empty [0, 0) would stretch [5, 7) to [0, 7), so an empty range is
    // replaced instead.
    if (low_ >= high_) {
        low_ = low;
        high_ = high;
        return;
    }
    low_ = std::min(low_, low);
    high_ = std::max(high_, high);
}

BitArray BitArray::operator~() const {
    BitArray r = *this;
    r.Flip();
    return r;
}

void BitArray::Flip() {
    // Runs over the whole array, not the range, because the zero words outside it turn into ones.
    for (Word& w : words_) w = ~w;
    TrimLastWord();
    WholeRange();
}

bool BitArray::SameBits(const BitArray& b) const {
    size_t n = std::max(words_.size(), b.words_.size());
    for (size_t w = 0; w < n; ++w) {
        Word x = w < words_.size() ? words_[w] : 0;
        // Words past the shorter array read as zero, so bit 3 alone matches in sets of 10 and 1000
        // bits.
        Word y = w < b.words_.size() ? b.words_[w] : 0;
        if (x != y) return false;
    }
    return true;
}

bool BitArray::Contains(const BitArray& b) const {
    for (size_t w = 0; w < b.words_.size(); ++w) {
        Word mine = w < words_.size() ? words_[w] : 0;
        // A word of b beyond this set's array is compared with 0, so a bit set there makes the
        // answer false.
        if ((b.words_[w] & ~mine) != 0) return false;
    }
    return true;
}

bool BitArray::Intersects(const BitArray& b) const {
    size_t n = std::min(words_.size(), b.words_.size());
    for (size_t w = 0; w < n; ++w)
        if ((words_[w] & b.words_[w]) != 0) return true;
    return false;
}

std::string BitArray::ToString() const {
    std::string s = "{";
    bool first = true;
    ForEachSet([&](int i) {
        if (!first) s += ", ";
        s += std::to_string(i);
        first = false;
    });
    s += "} of " + std::to_string(size_);
    return s;
}

// `a` is taken by value, so the compound operator changes the parameter and a named left operand
// keeps its bits and size.
BitArray operator|(BitArray a, const BitArray& b) {
    return a |= b;
}
BitArray operator&(BitArray a, const BitArray& b) {
    return a &= b;
}
BitArray operator^(BitArray a, const BitArray& b) {
    return a ^= b;
}
BitArray operator-(BitArray a, const BitArray& b) {
    return a -= b;
}

std::ostream& operator<<(std::ostream& os, const BitArray& b) {
    return os << b.ToString();
}
