// Growing the mesh arrays as an edit appends to them.
//
// Appending to an array at its capacity moves the whole array into a new block. For the
// large arrays of a big mesh that move is nearly all the cost of a small edit (a thousand
// cuts on a million faces), and most of the move is the kernel's page faults on the new
// block, one every 4 KiB, taken one after another by the moving thread. So a large new
// block has its pages faulted in by several threads first, and the move then only copies.
// (Asking for large pages instead was faster on a quiet machine but stalled for tens of
// milliseconds where memory was short, as the system compacts memory to find them.) The
// array still doubles, as it would have, so appends stay amortised constant; only the
// capacity differs from a plain push_back, never the content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace tarvex::host::poly {

// From this many bytes on a new block's pages are faulted in in parallel (below, the cost of
// starting the threads would outweigh it).
inline constexpr std::size_t kLargeArrayBytes = std::size_t(16) << 20;

// Touches every page of [p, p + bytes), memory not yet holding objects, on several threads.
void PrefaultPages(void* p, std::size_t bytes);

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
    grown.reserve(capacity);  // allocated, not yet written
    PrefaultPages(grown.data(), items.size() * sizeof(T));
    grown.insert(grown.end(), std::make_move_iterator(items.begin()),
                 std::make_move_iterator(items.end()));
    items.swap(grown);
}

// Room for n elements in an array about to be filled from empty (its content is dropped):
// a new large block is faulted in on several threads.
template <class T>
void ReserveEmpty(std::vector<T>& items, std::size_t n) {
    items.clear();
    if (n <= items.capacity()) return;
    items.reserve(n);
    if (n * sizeof(T) >= kLargeArrayBytes) PrefaultPages(items.data(), n * sizeof(T));
}

}  // namespace tarvex::host::poly
