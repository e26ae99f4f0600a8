// Joining faces across edges: the elementary edit behind remove edge and remove vertex.
//
//   +-------+-------+          +-------+-------+
//   |       |       |          |               |
//   |   A   e   B   |    ->    |    min(A,B)   |
//   |       |       |          |               |
//   +-------+-------+          +-------+-------+
//
// Each Join(e) merges the regions on the two sides of e. A region is kept as a cyclic list
// of corners (one node per corner of its original faces), so joining is a splice of two
// lists at e, and the edges that A and B share next to e in an unbroken run (the spur that
// a two-edge vertex between them would leave) are cancelled with it. A join is refused,
// changing nothing, when e is dead or an open border, when both sides already are one region,
// or when the joined outline would not be one simple polygon of at least three corners
// (removing such an edge would make a face with a hole or a pinched corner).
//
// Checking a join walks the smaller region's outline only, so a long run of joins costs
// about the total size of the regions, not their product.
//
// Finish() writes each region as one face: the lowest-numbered face survives (its flags kept,
// selected if any face of the region was), its corner list starting at its own first corner
// that is still on the outline; the other faces, the joined and cancelled edges go. Map faces
// follow the corners. The mesh must be valid (vertex lists in order) when the merger starts,
// and must not be changed by anything else until Finish.
#pragma once

#include <vector>

#include "host/poly/mesh_edit.h"

namespace tarvex::host::poly {

class FaceMerger {
  public:
    explicit FaceMerger(MeshEdit& ed);
    // A merger that only checks joins (Finish is not available).
    explicit FaceMerger(const MNMesh& mesh);
    ~FaceMerger();
    FaceMerger(const FaceMerger&) = delete;
    FaceMerger& operator=(const FaceMerger&) = delete;

    // Whether Join(e) would join, given the joins made so far: the check Join applies.
    bool CanJoin(int e) { return Plan(e).ok; }
    bool Join(int e);
    // Room for about this many joins (an estimate; joins past it only cost reallocation).
    void Reserve(int joins);
    // Returns true when any join was made.
    bool Finish();

  private:
    struct JoinPlan {
        bool ok = false;
        int a = -1, b = -1;      // the two regions (roots)
        int chain = 0;           // edges of the shared run through e
        int atV1 = 0, atV2 = 0;  // of which before v1 and after v2
        int size = 0;            // corners of the joined outline
    };
    JoinPlan Plan(int e);

    // Twenty bytes: a large merge keeps some four million of them. The corner's position in
    // its original face is its offset from the slot's first node.
    struct Node {
        int vert, edge;  // the corner and the edge leaving it along the outline
        int next, prev;
        unsigned slot : 30;  // original face (as a slot)
        unsigned alive : 1;
        unsigned side : 1;  // the face is the edge's f2 (else its f1)
    };
    struct Slot {
        int face;
        int base;  // first node
        int deg;
        int parent;
        int size;     // outline corners (roots only)
        int minFace;  // lowest face of the region (roots only)
        int faces;    // faces in the region (roots only)
        bool selected;
        int head;  // a node on the outline (roots only)
    };

    int TouchFace(int f);
    int Find(int slot);
    // The node of vertex x in the face on side `side` (0: f1, 1: f2) of edge e, or -1.
    int NodeAt(int x, int e, int side) const;
    bool OnRegion(int x, int root);
    // Corners the outlines of regions a and b have in common.
    int SharedCorners(int a, int b);
    void Link(int from, int to) {
        nodes_[size_t(from)].next = to;
        nodes_[size_t(to)].prev = from;
    }

    // The buffers below, kept per thread between mergers so that their memory is reused: a
    // large merge writes a few hundred bytes per face, and in fresh memory most of its time
    // would go to page faults. The thread keeps the largest buffers it used.
    struct Buffers;
    static Buffers& SpareBuffers();
    void SwapBuffers(Buffers& other);

    MeshEdit* ed_;
    const MNMesh& m_;
    std::vector<int> slotOfFace_;  // face -> slot, -1 when untouched
    std::vector<int> nodeOfEdge_;  // 2e + side -> node whose outgoing edge is e
    std::vector<char> gone_;       // edges joined or cancelled
    std::vector<int> goneList_;
    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    bool joined_ = false;
};

// Whether one join of e's two faces would be made on a finished mesh (what JoinFacesAt does).
// It sets up a merger, which costs a pass the length of the face and edge counts: for many
// joins in a row ask one FaceMerger's CanJoin instead.
bool CanJoinFaces(const MNMesh& mesh, int e);

}  // namespace tarvex::host::poly
