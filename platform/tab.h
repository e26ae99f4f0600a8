// Tab<T>: the host's growable array with a count, backed by std::vector.
//
// Indexing with operator[] is unchecked in release builds and checked (std::out_of_range)
// in checked builds (TARVEX_CHECKED); Addr, Insert and Delete are always checked.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

template <class T>
class Tab {
  public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    Tab() = default;
    Tab(std::initializer_list<T> items) : v_(items) {}
    explicit Tab(std::vector<T> items) : v_(std::move(items)) {}

    int Count() const { return int(v_.size()); }
    int Length() const { return Count(); }
    bool IsEmpty() const { return v_.empty(); }

    // Sets the count; new items are value-initialised (zero for numbers and points).
    void SetCount(int n) {
        if (n < 0)
            throw std::invalid_argument("Tab::SetCount: negative count " + std::to_string(n));
        v_.resize(size_t(n));
    }
    void ZeroCount() { v_.clear(); }
    // Reserves room for n items without changing the count.
    void Resize(int n) {
        if (n > 0) v_.reserve(size_t(n));
    }
    // Frees unused room.
    void Shrink() { v_.shrink_to_fit(); }

    // Appends num items copied from `items`; returns the index of the first one.
    int Append(int num, const T* items, int allocExtra = 0) {
        int at = Count();
        if (num <= 0) return at;
        if (allocExtra > 0 && v_.capacity() < v_.size() + size_t(num))
            v_.reserve(v_.size() + size_t(num) + size_t(allocExtra));
        v_.insert(v_.end(), items, items + num);
        return at;
    }
    int Append(const T& item) {
        v_.push_back(item);
        return Count() - 1;
    }
    int Append(T&& item) {
        v_.push_back(std::move(item));
        return Count() - 1;
    }
    // Inserts num items before index `at` (0..Count()); returns `at`.
    int Insert(int at, int num, const T* items) {
        if (at < 0 || at > Count()) ThrowIndex("Insert", at);
        if (num > 0) v_.insert(v_.begin() + at, items, items + num);
        return at;
    }
    int Insert(int at, const T& item) { return Insert(at, 1, &item); }
    // Deletes num items from `start` (clamped to the count); returns the new count.
    int Delete(int start, int num) {
        if (start < 0 || start > Count()) ThrowIndex("Delete", start);
        int end = std::min(Count(), start + std::max(num, 0));
        v_.erase(v_.begin() + start, v_.begin() + end);
        return Count();
    }
    // Removes the last item into `out`; returns false when empty.
    bool Pop(T& out) {
        if (v_.empty()) return false;
        out = std::move(v_.back());
        v_.pop_back();
        return true;
    }

    T& operator[](int i) {
#ifdef TARVEX_CHECKED
        if (i < 0 || i >= Count()) ThrowIndex("[]", i);
#endif
        return v_[size_t(i)];
    }
    const T& operator[](int i) const {
#ifdef TARVEX_CHECKED
        if (i < 0 || i >= Count()) ThrowIndex("[]", i);
#endif
        return v_[size_t(i)];
    }
    T* Addr(int i) {
        if (i < 0 || i >= Count()) ThrowIndex("Addr", i);
        return &v_[size_t(i)];
    }
    const T* Addr(int i) const {
        if (i < 0 || i >= Count()) ThrowIndex("Addr", i);
        return &v_[size_t(i)];
    }
    T* data() {
        return v_.data();
    }
    const T* data() const {
        return v_.data();
    }

    // Sorts with a strict-weak-order comparator (a < b).
    template <class Less>
    void Sort(Less less) {
        std::sort(v_.begin(), v_.end(), less);
    }
    void Sort() {
        std::sort(v_.begin(), v_.end());
    }

    iterator begin() {
        return v_.begin();
    }
    iterator end() {
        return v_.end();
    }
    const_iterator begin() const {
        return v_.begin();
    }
    const_iterator end() const {
        return v_.end();
    }
    int size() const {
        return Count();
    }

    std::vector<T>& Vector() {
        return v_;
    }
    const std::vector<T>& Vector() const {
        return v_;
    }

    bool operator==(const Tab& o) const {
        return v_ == o.v_;
    }
    bool operator!=(const Tab& o) const {
        return v_ != o.v_;
    }

  private:
    [[noreturn]] void ThrowIndex(const char* what, int i) const {
        throw std::out_of_range(std::string("Tab::") + what + ": index " + std::to_string(i) +
                                " out of range (count " + std::to_string(Count()) + ")");
    }
    std::vector<T> v_;
};
