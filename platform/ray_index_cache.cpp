/*
 * Holds a small list of ray indices, ordered from least to most recently used, and hands them out
 * by the address of the mesh or node plus its revision. A lookup goes through Find; on a miss the
 * caller builds an index and passes it to Keep, which evicts old entries from the front to make
 * room. The index of a node whose revision is 0 cannot be checked for change, so it never enters
 * the list.
 */
#include "platform/ray_index_cache.h"

#include <algorithm>

#include "platform/poly_mesh.h"
#include "platform/tri_mesh.h"

std::shared_ptr<const RayIndex> RayIndexCache::Find(const void* key, std::uint64_t revision) {
    if (!entries_.empty() && entries_.back().key == key && entries_.back().revision == revision)
        return entries_.back().index;  // the most recently used already
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [key](const Entry& e) { return e.key == key; });
    if (it == entries_.end()) return nullptr;
    if (it->revision != revision) {
        // The key is known but its geometry changed, so the entry is dropped here; Keep can then
        // append a fresh one without leaving two entries for one key.
        entries_.erase(it);
        return nullptr;
    }
    std::rotate(it, it + 1, entries_.end());  // now the most recently used
    return entries_.back().index;
}

void RayIndexCache::Keep(const void* key, std::uint64_t revision,
                         std::shared_ptr<const RayIndex> index) {
    long long triangles = index->TriangleCount();
    for (const Entry& e : entries_) triangles += e.index->TriangleCount();
    // An index of 9 million triangles exceeds the budget alone: the loop empties the list and the
    // index is still kept, as the single entry.
    while (!entries_.empty() && (entries_.size() >= kCapacity || triangles > kTriangleBudget)) {
        triangles -= entries_.front().index->TriangleCount();
        entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry{key, revision, std::move(index)});
}

std::shared_ptr<const RayIndex> RayIndexCache::ForPolyMesh(const MNMesh& mesh) {
    if (auto found = Find(&mesh, mesh.Revision())) return found;
    auto index = std::make_shared<const RayIndex>(RayIndex::FromPolyMesh(mesh));
    ++builds_;
    Keep(&mesh, mesh.Revision(), index);
    return index;
}

std::shared_ptr<const RayIndex> RayIndexCache::ForNode(INode& node, TimeValue t) {
    const std::uint64_t revision = node.EvalRevision(t);
    if (revision != 0)
        if (auto found = Find(&node, revision)) return found;
    Mesh mesh;
    if (!node.EvalTriMesh(t, mesh)) return nullptr;
    auto index = std::make_shared<const RayIndex>(RayIndex::FromMesh(mesh));
    ++builds_;
    if (revision != 0) Keep(&node, revision, index);
    return index;
}

const RayIndex* RayIndexCache::NodeIndex(INode& node, TimeValue t) {
    const std::uint64_t revision = node.EvalRevision(t);
    if (revision != 0 && !entries_.empty() && entries_.back().key == &node &&
        entries_.back().revision == revision)
        return entries_.back().index.get();
    // A new or changed mesh: ForNode keeps an index of a node with a revision among the
    // entries, the last one used; one without a revision is held here until the next call.
    std::shared_ptr<const RayIndex> index = ForNode(node, t);
    unkept_ = revision == 0 ? index : nullptr;
    return index.get();
}
