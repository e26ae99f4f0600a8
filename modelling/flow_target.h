// The cross-section rule of the set flow tools: where a vertex between two neighbouring loops
// should sit so that the cross-section through it follows the surrounding surface. Used by the
// set flow and spinner tools and by the paint-flow pick of the loop placement tools.
#pragma once

#include <optional>
#include <span>

#include "platform/bit_array.h"
#include "platform/math.h"
#include "platform/poly_mesh.h"

namespace tarvex {

// Which faces count as "fewer than five sides" when a far vertex has exactly three edges.
enum class FlowFaceRule {
    NearFaces,  // only the faces beside the cross-section's two edges
    AllFaces,   // every face of the mesh
};

// The faces on either side of the cross-section's edges (at most four, no repeats).
struct FlowFaces {
    int faces[4] = {-1, -1, -1, -1};
    int count = 0;

    void Add(int face);
    bool Has(int face) const;
    std::span<const int> View() const { return {faces, static_cast<size_t>(count)}; }
};

// The continuation point C(f) of the far vertex f (o being the other far vertex, M the
// middle of the cross-section and h half its chord): where a straight continuation of the
// surface from f places the cross-section's middle.
Point3 FlowContinuation(const MNMesh& mesh, int f, int o, const Point3& M, float h,
                        const FlowFaces& F, FlowFaceRule rule);

// M + 0.35 (A - M), A being the mean of the two continuation points.
Point3 FlowPoint(const Point3& M, const Point3& Ca, const Point3& Cb);

struct FlowResult {
    Point3 target;
    Point3 middle;  // M: the midpoint of the two far vertices
};

// FlowTarget(k): vertex k with exactly two edges off the loop edges `loopEdges` gets the
// cross-section target through its two far vertices; any other vertex has none.
std::optional<FlowResult> FlowTarget(const MNMesh& mesh, int k, const BitArray& loopEdges,
                                     FlowFaceRule rule);

// VertexFlowTarget(k): the target of a single vertex from its one-ring and the edges leaving
// the ring outwards. A vertex without faces, or without such outgoing edges, has none.
std::optional<Point3> VertexFlowTarget(const MNMesh& mesh, int k);

}  // namespace tarvex
