// Growing the mesh arrays as an edit appends to them.
//
// Appending to an array at its capacity moves the whole array into a new block. For the
// large arrays of a big mesh that move is nearly all the cost of a small edit (a thousand
// cuts on a million faces), and most of the move is the kernel's page faults on the new
// block, one every 4 KiB. So a large new block is asked to live in large pages before
// anything is moved into it; it still doubles, as the array would have, so appends stay
// amortised constant. Only the capacity differs from a plain push_back: never the content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace tarvex::host::poly {

// Advises the whole large pages inside [p, p + bytes) (only advice: without it the pages
// stay small).
void AdviseLargePages(const void* p, std::size_t bytes);

// From this many bytes on a grown array asks for large pages.
inline constexpr std::size_t kLargeArrayBytes = std::size_t(4) << 20;

// Makes room in `items` for `extra` more elements.
template <class T>
void RoomFor(std::vector<T>& items, std::size_t extra) {
    const std::size_t need = items.size() + extra;
    if (need <= items.capacity()) return;
    const std::size_t capacity = std::max(need, items.capacity() * 2);
    if (capacity * sizeof(T) < kLargeArrayBytes) {
        items.reserve(capacity);
        return;
    }
    std::vector<T> grown;
    grown.reserve(capacity);  // not written yet: the advice comes before the first fault
    AdviseLargePages(grown.data(), capacity * sizeof(T));
    grown.insert(grown.end(), std::make_move_iterator(items.begin()),
                 std::make_move_iterator(items.end()));
    items.swap(grown);
}

}  // namespace tarvex::host::poly
