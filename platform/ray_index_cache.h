// Ray indices kept between queries: one per mesh or node, rebuilt only when the geometry
// changed. The key is the geometry revision (MNMesh::Revision, INode::EvalRevision), which
// every change takes afresh, so an index is never used for a mesh that moved on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/ray_index.h"

class RayIndexCache {
  public:
    // The index of the poly mesh (RayIndex::FromPolyMesh), built on first use and again
    // whenever the mesh's revision changed.
    std::shared_ptr<const RayIndex> ForPolyMesh(const MNMesh& mesh);
    // The index of the node's evaluated triangle mesh at time t (RayIndex::FromMesh, object
    // space: a transform change needs no rebuild), or null when the node does not evaluate
    // to a triangle mesh. Rebuilt when the node's evaluation revision changed; a node that
    // gives no revision is evaluated and indexed on every call.
    std::shared_ptr<const RayIndex> ForNode(INode& node, TimeValue t);

    // ForNode without a share of the index, for a caller done with it before it next uses
    // the cache: the index stays alive until then. Saves the shared count's two atomic
    // updates on every ray a tool casts.
    const RayIndex* NodeIndex(INode& node, TimeValue t);

    // How many indices the cache has built (for tests and benchmarks).
    int Builds() const { return builds_; }
    void Clear() {
        entries_.clear();
        unkept_.reset();
    }

    // Indices kept at once, and the triangles they may hold together (an index of 2M
    // triangles takes about 250 MB); the least recently used one goes first.
    static constexpr size_t kCapacity = 8;
    static constexpr long long kTriangleBudget = 8'000'000;

  private:
    struct Entry {
        const void* key = nullptr;
        std::uint64_t revision = 0;
        std::shared_ptr<const RayIndex> index;
    };
    std::shared_ptr<const RayIndex> Find(const void* key, std::uint64_t revision);
    void Keep(const void* key, std::uint64_t revision, std::shared_ptr<const RayIndex> index);

    std::vector<Entry> entries_;              // most recently used last
    std::shared_ptr<const RayIndex> unkept_;  // NodeIndex's last index of a node without revision
    int builds_ = 0;
};
