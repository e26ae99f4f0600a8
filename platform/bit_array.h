// BitArray: a sized set of bits, bit k standing for element k of one mesh level.
//
// Storage is one uint64_t word per 64 bits; bits at or beyond the size are always kept
// clear inside the last word, so whole-set operations work a word at a time (O(n/64)).
// The set also keeps a range of words outside which every word is zero: single-bit writes
// narrow or widen it, so the scans of a sparse set (NextSet, ForEachSet, counting, ClearAll)
// cost the words in the range, not the size. Writing through Words() widens it to the whole.
// Large sets take their storage from a small per-thread pool of cleared word arrays and give
// it back clearing only that range, so making and dropping a large set with few bits (the
// per-element queries' results) costs the bits, not the size.
//
// Reading a bit beyond the size (or a negative index) gives false. Writing one throws
// std::out_of_range: sets are sized by their owner and silently growing them would hide
// sizing faults.
//
// Binary operations on two sets of different sizes first bring both to the larger size
// (the missing bits of the shorter one count as clear); the result has the larger size.
// Equality (==) compares size and bits; SameBits compares the set bits only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class BitArrayOwningRange;

class BitArray {
  public:
    using Word = std::uint64_t;
    static constexpr int kWordBits = 64;

    BitArray() = default;
    ~BitArray() { ReleaseWords(); }
    BitArray(const BitArray&) = default;
    BitArray& operator=(const BitArray&) = default;
    // A set moved from is left empty, of size 0.
    BitArray(BitArray&& o) noexcept
        : words_(std::move(o.words_)), size_(o.size_), low_(o.low_), high_(o.high_) {
        o.Reset();
    }
    BitArray& operator=(BitArray&& o) noexcept {
        if (this == &o) return *this;
        ReleaseWords();
        words_ = std::move(o.words_);
        size_ = o.size_;
        low_ = o.low_;
        high_ = o.high_;
        o.Reset();
        return *this;
    }
    explicit BitArray(int n) { SetSize(n); }
    BitArray(int n, bool value) {
        SetSize(n);
        if (value) SetAll();
    }

    int GetSize() const { return size_; }
    // Resizes to n bits. With keep nonzero the bits below min(old size, n) are kept (new bits
    // are clear); otherwise every bit is cleared. Negative n throws std::invalid_argument.
    void SetSize(int n, int keep = 0);

    bool operator[](int i) const {
        return i >= 0 && i < size_ && ((words_[Index(i)] >> Offset(i)) & 1u) != 0;
    }
    bool Test(int i) const { return (*this)[i]; }

    void Set(int i) {
        CheckIndex(i);
        const int w = Index(i);
        words_[w] |= Bit(i);
        if (low_ >= high_) {
            low_ = w;
            high_ = w + 1;
        } else {
            low_ = std::min(low_, w);
            high_ = std::max(high_, w + 1);
        }
    }
    // Any number converts: Set(i, flags & MN_SEL) sets the bit when the flag is there.
    void Set(int i, bool value) { value ? Set(i) : Clear(i); }
    void Clear(int i) {
        CheckIndex(i);
        const int w = Index(i);
        words_[w] &= ~Bit(i);
        // A word emptied at an end of the range leaves it (one step, so that a clear stays
        // constant time).
        if (words_[w] != 0) return;
        if (w == low_) ++low_;
        if (w == high_ - 1 && high_ > low_) --high_;
        if (low_ >= high_) low_ = high_ = 0;
    }
    // Sets or clears bits [from, to) (clamped to the size).
    void SetRange(int from, int to, bool value = true);

    void SetAll();
    void ClearAll();

    // Number of set bits.
    int NumberSet() const;
    bool AnyBitSet() const;
    // True when no bit is set (whatever the size).
    bool IsEmpty() const { return !AnyBitSet(); }
    // True when at least n bits are set; stops counting as soon as it knows.
    bool AtLeastNSet(int n) const;
    // True when exactly n bits are set.
    bool ExactlyNSet(int n) const { return n >= 0 && NumberSet() == n; }

    // First set bit at index >= from, or -1 when there is none.
    int NextSet(int from) const;
    int FirstSet() const { return NextSet(0); }
    // Last set bit, or -1 when there is none.
    int LastSet() const;

    // Calls fn(int index) for every set bit in ascending order.
    template <class Fn>
    void ForEachSet(Fn&& fn) const {
        for (int w = low_; w < high_; ++w) {
            Word bits = words_[w];
            while (bits != 0) {
                int b = std::countr_zero(bits);
                bits &= bits - 1;
                fn(w * kWordBits + b);
            }
        }
    }

    // Iteration over the indices of the set bits: `for (int i : set.SetBits())`.
    class SetBitIterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = const int*;
        using reference = int;
        SetBitIterator() = default;
        SetBitIterator(const BitArray* a, int i) : a_(a), i_(i) {}
        int operator*() const { return i_; }
        SetBitIterator& operator++() {
            i_ = a_->NextSet(i_ + 1);
            return *this;
        }
        SetBitIterator operator++(int) {
            SetBitIterator t = *this;
            ++*this;
            return t;
        }
        bool operator==(const SetBitIterator& o) const { return i_ == o.i_; }
        bool operator!=(const SetBitIterator& o) const { return i_ != o.i_; }

      private:
        const BitArray* a_ = nullptr;
        int i_ = -1;
    };
    class SetBitRange {
      public:
        explicit SetBitRange(const BitArray* a) : a_(a) {}
        SetBitIterator begin() const { return {a_, a_->NextSet(0)}; }
        SetBitIterator end() const { return {a_, -1}; }

      private:
        const BitArray* a_;
    };
    SetBitRange SetBits() const& { return SetBitRange(this); }
    // A range over a temporary set owns it, so `for (int i : MakeSet().SetBits())` is safe.
    BitArrayOwningRange SetBits() &&;
    // The indices of the set bits, ascending.
    std::vector<int> ToIndices() const;

    // Whole-set operations (see the size rule at the top of this file).
    BitArray& operator|=(const BitArray& b);
    BitArray& operator&=(const BitArray& b);
    BitArray& operator^=(const BitArray& b);
    // Difference: clears every bit that is set in b.
    BitArray& operator-=(const BitArray& b);
    // Complement within the size.
    BitArray operator~() const;
    // Complements in place, within the size.
    void Flip();

    bool operator==(const BitArray& b) const { return size_ == b.size_ && words_ == b.words_; }
    bool operator!=(const BitArray& b) const { return !(*this == b); }
    // True when both have the same set bits, whatever their sizes.
    bool SameBits(const BitArray& b) const;
    // True when every bit set in b is also set here.
    bool Contains(const BitArray& b) const;
    // True when some bit is set in both.
    bool Intersects(const BitArray& b) const;

    // Word storage, for code that combines sets a word at a time. Bits beyond the size in
    // the last word are clear and must stay clear.
    const Word* Words() const { return words_.data(); }
    Word* Words() {
        WholeRange();
        return words_.data();
    }
    int NumWords() const { return int(words_.size()); }
    static constexpr int WordsFor(int n) { return (n + kWordBits - 1) / kWordBits; }

    // For test messages: "{1, 4, 7} of 10".
    std::string ToString() const;

  private:
    static constexpr int Index(int i) { return i >> 6; }
    static constexpr int Offset(int i) { return i & 63; }
    static constexpr Word Bit(int i) { return Word(1) << Offset(i); }
    void CheckIndex(int i) const {
        if (i < 0 || i >= size_) ThrowIndex(i);
    }
    [[noreturn]] void ThrowIndex(int i) const;
    // Clears the unused bits of the last word.
    void TrimLastWord();
    // Grows (keeping bits) to at least n bits.
    void GrowTo(int n) {
        if (n > size_) SetSize(n, 1);
    }
    // Gives large storage back to the pool (see the top of this file); leaves words_ empty.
    void ReleaseWords() noexcept;
    void Reset() {
        words_.clear();
        size_ = low_ = high_ = 0;
    }
    // The range of words that may hold set bits takes in [low, high).
    void Widen(int low, int high);
    // The range of words that may hold set bits becomes all of them.
    void WholeRange() {
        low_ = 0;
        high_ = int(words_.size());
    }

    std::vector<Word> words_;
    int size_ = 0;
    // Every word outside [low_, high_) is zero (low_ == high_: no bit is set).
    int low_ = 0, high_ = 0;
};

class BitArrayOwningRange {
  public:
    explicit BitArrayOwningRange(BitArray&& a) : a_(std::move(a)) {}
    BitArray::SetBitIterator begin() const { return {&a_, a_.NextSet(0)}; }
    BitArray::SetBitIterator end() const { return {&a_, -1}; }

  private:
    BitArray a_;
};

inline BitArrayOwningRange BitArray::SetBits() && {
    return BitArrayOwningRange(std::move(*this));
}

BitArray operator|(BitArray a, const BitArray& b);
BitArray operator&(BitArray a, const BitArray& b);
BitArray operator^(BitArray a, const BitArray& b);
BitArray operator-(BitArray a, const BitArray& b);

// Prints ToString(), for test messages.
std::ostream& operator<<(std::ostream& os, const BitArray& b);
