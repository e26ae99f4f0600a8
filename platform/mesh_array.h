// The element arrays of a mesh: std::vector, except that a large array keeps room to grow.
//
// A mesh edit appends a few elements to arrays that may hold millions. An array at its
// capacity then moves into a new block, and for a freshly built or copied mesh of a million
// faces that move (some 190 MB, and the page faults of the new block) is nearly all the cost
// of a small edit such as cutting a ring of a thousand edges. So building or copying a large
// array asks for an eighth more capacity than it fills. The room is address space only: the
// pages behind it are not touched until an edit appends to them, so it costs no resident
// memory (the system maps untouched pages of a large block on first use). Content, sizes and
// indices are those of a plain vector; only the capacity differs.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// From this many bytes on an array is built and copied with room to grow (below, a move is
// cheap and the room would be resident heap).
inline constexpr std::size_t kMeshArrayRoomFromBytes = std::size_t(1) << 20;

// The capacity to give an array of n elements that is being built or copied.
template <class T>
constexpr std::size_t CapacityWithRoom(std::size_t n) {
    return n * sizeof(T) < kMeshArrayRoomFromBytes ? n : n + n / 8;
}

template <class T>
class MeshArray : public std::vector<T> {
    using Base = std::vector<T>;

  public:
    using Base::Base;
    MeshArray() = default;
    MeshArray(const MeshArray& o) : MeshArray(static_cast<const Base&>(o)) {}
    MeshArray(const Base& o) {  // NOLINT: converts like a vector copy
        Base::reserve(CapacityWithRoom<T>(o.size()));
        Base::insert(Base::end(), o.begin(), o.end());
    }
    MeshArray(MeshArray&&) noexcept = default;
    MeshArray(Base&& o) noexcept : Base(std::move(o)) {}  // NOLINT: takes the vector's block

    MeshArray& operator=(const MeshArray& o) { return *this = static_cast<const Base&>(o); }
    MeshArray& operator=(const Base& o) {
        if (this == &o) return *this;
        if (o.size() > Base::capacity()) {  // a new block anyway: give it room
            Base::clear();
            Base::reserve(CapacityWithRoom<T>(o.size()));
        }
        Base::operator=(o);
        return *this;
    }
    MeshArray& operator=(MeshArray&&) noexcept = default;
    MeshArray& operator=(Base&& o) noexcept {
        Base::operator=(std::move(o));
        return *this;
    }

    // Sizes the array for n elements about to be written, with room beyond them.
    void ResizeWithRoom(std::size_t n) {
        if (n > Base::capacity()) Base::reserve(CapacityWithRoom<T>(n));
        Base::resize(n);
    }
};
