// The choice of edges (or centre vertices) each pattern tool removes, apart from the removal
// itself: what the tools compute on the mesh as it is before they edit it. Kept apart so that
// the choices can be compared with the step-by-step definitions they implement.
#pragma once

#include <optional>

#include "platform/bit_array.h"
#include "platform/poly_mesh.h"
#include "platform/random.h"
#include "topology/topology_frame.h"

namespace tarvex::topology {

// TarvTopoBrick: from the drawn edges in ascending order, each unvisited inner edge whose two
// faces have seven edges in all; the edges of its faces become visited.
BitArray ChooseBrickEdges(const MNMesh& mesh, const BitArray& drawnEdges);
// TarvTopoBrick2: from the drawn vertices, each unvisited one whose faces have twelve edges in
// all; the corners of its faces become visited. Returns the centre vertices.
BitArray ChooseBrickBlockCentres(const MNMesh& mesh, const BitArray& drawnVertices);
// TarvTopoBrick3: for each unvisited drawn edge, its loop and ring neighbours not yet
// visited; the edges of their faces become visited.
BitArray ChooseBrickNeighbourEdges(const MNMesh& mesh, const BitArray& drawnEdges);
// TarvTopoBrickTile and TarvTopoHive: the running-bond courses grown from one seed edge, or
// nothing when the seed has no neighbour along its loop.
std::optional<BitArray> BrickCourseEdges(const MNMesh& mesh, int seedEdge);

// The steps TarvTopoBrickTile and TarvTopoHive share after resolving the target: check that
// the selection is one edge at edge level, put the start records, remove the courses and
// clear the edge selection.
enum class BrickTileOutcome { NotOneEdge, NoLoopNeighbour, Laid };
BrickTileOutcome LayBrickCourses(const TargetMesh& target, StartRecords records);

// The face-based pieces (candidate faces in random order; EA the candidates' edges).
BitArray ChooseCrossEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random);
BitArray ChooseStarEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random);
BitArray ChoosePlankCrossEdges(const MNMesh& mesh, const BitArray& candidateFaces, Random& random);
// The edge-based plank pieces (candidate edges in random order).
BitArray ChooseRingRunEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random);
BitArray ChooseLoopSegmentEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random);
BitArray ChooseStripEdges(const MNMesh& mesh, const BitArray& candidateEdges, Random& random);

// The pair tools: inner candidate edges in random order, each unvisited one merging its faces.
BitArray ChoosePairEdges(const MNMesh& mesh, const BitArray& innerCandidates, Random& random);
// TarvTopoTatter: regions grown from random candidate vertices.
BitArray ChooseTatterEdges(const MNMesh& mesh, const BitArray& candidateVertices, int baseSize,
                           int sizeSpread, Random& random);

}  // namespace tarvex::topology
