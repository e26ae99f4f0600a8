// Steps of the loop placement and slide tools that have a plain but slow form, exposed so that
// the tests can hold them against that form.
#pragma once

#include <utility>
#include <vector>

#include "platform/bit_array.h"
#include "platform/poly_mesh.h"

namespace tarvex {

// The sides of a slide. S and U hold the seeds (the first loop vertex's first and second cross
// edge); the sides then spread along the chain: a cross edge of a loop vertex (an edge at it
// outside `grownLoop`) takes the side of the lowest side edge on one of the chain faces beside
// it, S tested first at that edge. Passes over the unsettled loop vertices, in ascending
// order, repeat until every loop vertex is settled (it got a side for one of its cross edges,
// or it has none) or a pass settles none; the sides are then as far as they got.
void PropagateSlideSides(const MNMesh& mesh, const std::vector<int>& loopVertices,
                         const BitArray& grownLoop, const BitArray& chainFaces, BitArray& S,
                         BitArray& U);

// The edges TarvPlaceLoop divides for edge e picked on a's side, ascending, each with its end
// on that side. The ring of e is walked outwards through the faces beside the edges reached so
// far, one layer per pass; within a layer, in ascending order, an edge is placed by the first
// of its ends (v1, then v2) that is on a's side or joined to it by an edge, and that end joins
// the side. An edge for which neither end qualifies is not divided.
std::vector<std::pair<int, int>> LoopPlacementEdges(const MNMesh& mesh, int e, int a);

}  // namespace tarvex
