// IntList: a compact list of ints for the per-element lists of the poly mesh (corner and
// edge lists of faces, edge and face lists of vertices, corner lists of map faces).
//
// Up to four entries live inside the object; longer lists move to the heap. The object is
// 20 bytes, which keeps a million-face mesh with all its adjacency small. It offers the
// std::vector spellings (size, push_back, ...) and the Tab ones (Count, Append, ...).
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

class IntList {
  public:
    static constexpr int kInline = 4;

    IntList() = default;
    IntList(std::initializer_list<int> items) { assign(items.begin(), int(items.size())); }
    IntList(const int* items, int n) { assign(items, n); }
    IntList(const IntList& o) {
        if (o.OnHeap()) {
            assign(o.data(), o.n_);
        } else {  // the common short list: one fixed-size copy
            n_ = o.n_;
            std::memcpy(buf_, o.buf_, sizeof buf_);
        }
    }
    IntList(IntList&& o) noexcept { Steal(o); }
    IntList& operator=(const IntList& o) {
        if (this != &o) {
            if (!o.OnHeap()) {  // a short list: the copy is short too, as a new one would be
                FreeHeap();
                n_ = o.n_;
                std::memcpy(buf_, o.buf_, sizeof buf_);
            } else {
                assign(o.data(), o.n_);
            }
        }
        return *this;
    }
    IntList& operator=(IntList&& o) noexcept {
        if (this != &o) {
            FreeHeap();
            Steal(o);
        }
        return *this;
    }
    ~IntList() { FreeHeap(); }

    int size() const { return n_; }
    int Count() const { return n_; }
    bool empty() const { return n_ == 0; }
    int capacity() const { return OnHeap() ? Heap()[0] : kInline; }

    int* data() { return OnHeap() ? Heap() + 1 : buf_; }
    const int* data() const { return OnHeap() ? Heap() + 1 : buf_; }
    int& operator[](int i) {
#ifdef TARVEX_CHECKED
        if (i < 0 || i >= n_) ThrowIndex(i);
#endif
        return data()[i];
    }
    int operator[](int i) const {
#ifdef TARVEX_CHECKED
        if (i < 0 || i >= n_) ThrowIndex(i);
#endif
        return data()[i];
    }
    int at(int i) const {
        if (i < 0 || i >= n_) ThrowIndex(i);
        return data()[i];
    }
    int& back() {
        return data()[n_ - 1];
    }
    int back() const {
        return data()[n_ - 1];
    }
    int* begin() {
        return data();
    }
    int* end() {
        return data() + n_;
    }
    const int* begin() const {
        return data();
    }
    const int* end() const {
        return data() + n_;
    }

    // Sets the size; new entries are zero.
    void resize(int n) {
        if (n < 0) throw std::invalid_argument("IntList: negative size " + std::to_string(n));
        if (n > capacity()) Grow(n);
        int* d = data();
        for (int i = n_; i < n; ++i) d[i] = 0;
        n_ = n;
    }
    void SetCount(int n) {
        resize(n);
    }
    void reserve(int n) {
        if (n > capacity()) Grow(n);
    }
    void clear() {
        n_ = 0;
    }
    void ZeroCount() {
        n_ = 0;
    }
    // Releases heap room when the list fits inline again.
    void shrink_to_fit() {
        if (OnHeap() && n_ <= kInline) {
            int* h = Heap();
            std::memcpy(buf_, h + 1, sizeof(int) * size_t(n_));
            delete[] h;
            heap_ = 0;
        }
    }
    void assign(const int* items, int n) {
        if (n < 0) n = 0;
        if (n > capacity()) {
            // items may point into this list: copy before freeing.
            IntList tmp;
            tmp.Grow(n);
            std::memcpy(tmp.data(), items, sizeof(int) * size_t(n));
            tmp.n_ = n;
            *this = std::move(tmp);
            return;
        }
        std::memmove(data(), items, sizeof(int) * size_t(n));
        n_ = n;
    }

    void push_back(int x) {
        if (n_ == capacity()) Grow(n_ < 8 ? 8 : n_ * 2);
        data()[n_++] = x;
    }
    int Append(int x) {
        push_back(x);
        return n_ - 1;
    }
    void pop_back() {
        if (n_ > 0) --n_;
    }
    // Inserts x before position at (0..size()).
    void insert(int at, int x) {
        if (at < 0 || at > n_) ThrowIndex(at);
        push_back(0);
        int* d = data();
        std::memmove(d + at + 1, d + at, sizeof(int) * size_t(n_ - 1 - at));
        d[at] = x;
    }
    // Removes num entries from position start (clamped).
    void erase(int start, int num = 1) {
        if (start < 0 || start > n_) ThrowIndex(start);
        int end = std::min(n_, start + std::max(num, 0));
        int* d = data();
        std::memmove(d + start, d + end, sizeof(int) * size_t(n_ - end));
        n_ -= end - start;
    }
    void Delete(int start, int num) {
        erase(start, num);
    }

    // Position of the first entry equal to x, or -1.
    int IndexOf(int x) const {
        const int* d = data();
        for (int i = 0; i < n_; ++i)
            if (d[i] == x) return i;
        return -1;
    }
    bool Contains(int x) const {
        return IndexOf(x) >= 0;
    }

    bool operator==(const IntList& o) const {
        return n_ == o.n_ && std::equal(begin(), end(), o.begin());
    }
    bool operator!=(const IntList& o) const {
        return !(*this == o);
    }

    // Bytes held on the heap (0 while the entries fit inline).
    size_t HeapBytes() const {
        return OnHeap() ? sizeof(int) * size_t(Heap()[0] + 1) : 0;
    }

  private:
    // Heap block layout: [capacity][entries...]. The block pointer is kept in buf_ (copied
    // with memcpy, so the 4-byte alignment of the object is enough).
    bool OnHeap() const {
        return heap_ != 0;
    }
    int* Heap() const {
        int* h;
        std::memcpy(&h, buf_, sizeof h);
        return h;
    }
    void SetHeap(int* h) {
        std::memcpy(buf_, &h, sizeof h);
    }
    void Grow(int cap) {
        int* h = new int[size_t(cap) + 1];
        h[0] = cap;
        std::memcpy(h + 1, data(), sizeof(int) * size_t(n_));
        FreeHeap();
        SetHeap(h);
        heap_ = 1;
    }
    void FreeHeap() {
        if (OnHeap()) {
            delete[] Heap();
            heap_ = 0;
        }
    }
    [[noreturn]] void ThrowIndex(int i) const {
        throw std::out_of_range("IntList: index " + std::to_string(i) + " out of range (size " +
                                std::to_string(n_) + ")");
    }

    void Steal(IntList& o) {
        n_ = o.n_;
        heap_ = o.heap_;
        std::memcpy(buf_, o.buf_, sizeof buf_);
        o.n_ = 0;
        o.heap_ = 0;
    }

    int n_ : 31 = 0;
    unsigned heap_ : 1 = 0;
    int buf_[kInline] = {0, 0, 0, 0};
};

static_assert(sizeof(IntList) == 20, "IntList is meant to stay compact");
