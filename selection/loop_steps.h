// Steps shared by the selection tools: loops, rings, patterns, loop walks, element positions
// and normals, and regions.
//
// Every step reads the live mesh and returns a new set; none changes the mesh. Sets are
// sized to the element count of their level (vertices, edges or faces); an input set is read
// up to its own size, missing bits count as clear.
#pragma once

#include <vector>

#include "platform/bit_array.h"
#include "platform/math.h"
#include "platform/mesh_levels.h"
#include "platform/poly_mesh.h"

namespace tarvex {

// Extends an edge set in place to its loops: along the inner edges of n-gons as well when
// `extended`, otherwise with the mesh's own loop rule.
void ExtendLoops(const MNMesh& mesh, BitArray& edges, bool extended);

// True when edge x lies on face `face` (-1 stands for no face). The edges of a face are
// exactly those naming it as one of their two faces, so this reads two fields instead of
// the face's edge list.
inline bool EdgeOnFace(const MNEdge& x, int face) {
    return face >= 0 && (x.f1 == face || x.f2 == face);
}

// ---- Loop and ring steps --------------------------------------------------------------------

// The edges whose two faces are both in `faces`, without the open border.
BitArray InnerEdges(const MNMesh& mesh, const BitArray& faces);
// `faces` without every face that is not a quad.
BitArray KeepQuads(const MNMesh& mesh, BitArray faces);
// The quads beside the given edges.
BitArray QuadFacesOfEdges(const MNMesh& mesh, const BitArray& edges);
// One step of growth along the loops of an edge set: at every end vertex of valence 1 to 4,
// the edges that lie on neither face beside the edge are added. Every test reads `edges` as
// given, so the step grows by exactly one edge per open end in a quad grid.
BitArray LoopGrowthStep(const MNMesh& mesh, const BitArray& edges);

// ---- Pattern steps --------------------------------------------------------------------------
// Each takes a selection level (1 vertex, 2 edge, 3 face) and a set of that level and returns
// a new set of the same level; at any other level it returns the set unchanged.

// The outer rim of the set grown by one ring of neighbours.
BitArray RimStep(const MNMesh& mesh, int level, const BitArray& set);
// As RimStep, two elements wide.
BitArray WideRimStep(const MNMesh& mesh, int level, const BitArray& set);
// The elements diagonal to the set: sharing a face but no edge with it.
BitArray DiagonalStep(const MNMesh& mesh, int level, const BitArray& set);
// The direct (edge) neighbours of the set.
BitArray AdjacentStep(const MNMesh& mesh, int level, const BitArray& set);
// Every element touching the set, without the set.
BitArray AroundStep(const MNMesh& mesh, int level, const BitArray& set);

// ---- Loop walks -----------------------------------------------------------------------------

// Scratch marks over the edges of one mesh. Reset clears only the marks that were set, so one
// object serves many walks at the cost of the walks alone.
class EdgeMarks {
  public:
    explicit EdgeMarks(int edgeCount) : bits_(edgeCount) {}
    bool Test(int edge) const { return bits_[edge]; }
    void Mark(int edge);
    void Reset();

  private:
    BitArray bits_;
    std::vector<int> marked_;
};

// The two lists a walk fills, both beginning with its anchor, and whether each reached the
// walk's target (walks without a target never do).
struct WalkLists {
    std::vector<int> a;
    std::vector<int> b;
    bool reachedA = false;
    bool reachedB = false;
};

// Walks the vertices of the edge set `path` from vertex `anchor`: the first edge at the anchor
// that lies on the path feeds list A, every later one list B. A walk goes on through vertices
// of valence 3 or 4 and stops at `target` (-1: none), at the anchor and at visited edges.
// `visited` is reset before the walk.
WalkLists VertexLoopWalk(const MNMesh& mesh, int anchor, const BitArray& path, int target,
                         EdgeMarks& visited);
// Walks the edge loop through edge `anchor` from its v1 (list A) and its v2 (list B). With
// `targets` it stops on arriving at one of them. With `skipNgons` the faces of more than
// four corners beside an edge do not hold the walk back.
WalkLists EdgeLoopWalk(const MNMesh& mesh, int anchor, const BitArray* targets, bool skipNgons,
                       EdgeMarks& scratch);
// Walks the edge ring through edge `anchor` across its first face (list A) and its second
// face (list B), quad by quad to the opposite edge.
WalkLists EdgeRingWalk(const MNMesh& mesh, int anchor, EdgeMarks& scratch);
// Walks the faces of a ring from face `anchor` across its edges `start0` (list A) and `start1`
// (list B), keeping to the edges of `ring`, and stops at face `target` (-1: none).
// `visited` is reset before the walk.
WalkLists FaceRingWalk(const MNMesh& mesh, int anchor, int start0, int start1, const BitArray& ring,
                       int target, EdgeMarks& visited);

// ---- Element positions and normals ----------------------------------------------------------

// The plain average of a face's corners (their sum times 1/degree).
Point3 FaceCentroid(const MNMesh& mesh, int face);
// The midpoint of an edge's two ends.
Point3 EdgeMidpoint(const MNMesh& mesh, int edge);
// Where an element of a level lies: a vertex, an edge's midpoint or (at any other level) a
// face's centroid.
Point3 ElementPosition(const MNMesh& mesh, int level, int index);
// The unit vector of the mean of the unit normals of the faces around a vertex; zero for a
// vertex without faces.
Point3 MeanVertexNormal(const MNMesh& mesh, int vertex);
// The unit normal of an edge's face, or of the mean of its two faces' unit normals.
Point3 EdgeNormal(const MNMesh& mesh, int edge);
// The matrix that carries object-space normals to world space for an object-to-world
// transform: the inverse transpose of its rotation-and-scale part, up to a positive factor
// (so it exists for transforms that flatten the object too). Normals it carries need
// normalising again.
Matrix3 NormalTransform(const Matrix3& objectToWorld);

// ---- Regions --------------------------------------------------------------------------------

// Flood fill at a level: R = seeds, then R = GrowSelection(level, R) minus `barrier` until
// the number of elements in R stops changing. Walks the region once instead of growing it
// pass by pass.
BitArray FloodFill(const MNMesh& mesh, int level, const BitArray& seeds, const BitArray& barrier);
// The rim of a vertex or face set: the elements ShrinkSelection takes away, and those on the
// open border. Any other level gives the set unchanged.
BitArray RegionRim(const MNMesh& mesh, int level, const BitArray& set);
// The outline edges of a face set: its edges that are not inside it, and its border edges.
BitArray OutlineEdges(const MNMesh& mesh, const BitArray& faces);

}  // namespace tarvex
