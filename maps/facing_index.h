// A spatial index over a mesh's vertices that also knows their normals, for the thickness of
// the subsurface map: the k nearest vertices whose normal faces away from a given one.
//
// A search with a plain distance index and a normal filter would have to look at every
// vertex nearer than the answer, and most of them face the same way (on a flat or gently
// curved part, all of them): it would be quadratic. Here every node of the tree also bounds
// the normals below it, so that whole subtrees facing the same way are skipped.
//
// The answer is the one a plain loop over all vertices gives: the k smallest distances
// (p - P(j)).Length() below `limit` among the vertices j with N(j) % n < 0, in ascending
// (distance, vertex) order. Skipping a subtree needs a safe margin over the rounding of
// both tests; the margins are far larger than that rounding.
#pragma once

#include <span>
#include <vector>

#include "platform/math.h"

namespace tarvex {

class FacingVertexIndex {
  public:
    struct Found {
        float distance;
        int vertex;
    };

    // positions and normals: one per vertex. Vertices whose position or normal is not
    // finite, or whose normal is zero, can never be found and are left out.
    FacingVertexIndex(std::span<const Point3> positions, std::span<const Point3> normals);

    // Replaces `out` with the answer described at the top of this file. Safe to call from
    // several threads at once.
    void OppositeNearest(const Point3& p, const Point3& n, int k, float limit,
                         std::vector<Found>& out) const;

    // The vertices that can be found, in the tree's order: neighbours in space are near each
    // other in it, so queries made in this order share their paths through the tree. A vertex
    // that is not among them can find none either (its normal is zero or not finite, or its
    // distances are not finite), so its answer is always empty.
    const std::vector<int>& Order() const { return order_; }

  private:
    struct Node {
        Point3 lo, hi;             // positions
        Point3 nlo, nhi;           // normals
        int first = 0, count = 0;  // items order_[first .. first+count)
        int right = -1;            // inner node: left child is the next node, right child here
    };

    void Build(int node, int first, int count);
    static int NodeCount(int count);

    std::span<const Point3> positions_;
    std::span<const Point3> normals_;
    std::vector<int> order_;
    std::vector<Node> nodes_;
};

}  // namespace tarvex
