// Topology changes handed to the host's own modelling operations, on both paths. After any of
// them the mesh's topology has changed: callers re-read counts and adjacency.
#pragma once

#include "frame/target_mesh.h"

namespace tarvex {

// Divides an edge at `fraction` from its v1; returns the new vertex (the last one).
int DivideEdgeOp(int edge, float fraction, const TargetMesh& target);
// Connects the given vertices; returns the set of new edges.
BitArray ConnectVerticesOp(BitArray vertices, const TargetMesh& target);
// Connects the given edges with one segment; returns the set of new vertices.
BitArray ConnectEdgesOp(BitArray edges, const TargetMesh& target);
void RemoveEdgesOp(BitArray edges, const TargetMesh& target);
void RemoveVerticesOp(BitArray vertices, const TargetMesh& target);

}  // namespace tarvex
