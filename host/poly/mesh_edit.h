// The kernel's editing session and its elementary edits.
//
// Every operation of the kernel opens one MeshEdit, changes the mesh through the elementary edits
// below and ends with Finish(), which brings the mesh back to every invariant of
// platform/poly_mesh.h and compacts it.
//
// While a session is open the mesh is in a relaxed state:
//   - faces (corner and edge lists) and map faces are always exact;
//   - every live edge has correct v1/v2/f1/f2 with v1 -> v2 in f1 and v2 -> v1 in f2, but
//     f1 may be the higher face or -1 (touched edges are normalised by Finish);
//   - vedg[v] holds exactly the live edges at v, in no particular order for touched
//     vertices; vfac[v] is stale for touched vertices (use FacesAround);
//   - dead elements keep their slots until Finish compacts them away.
// Edits that leave a vertex's rotation unchanged replace list entries in place and do
// not touch the vertex, so that an edit costs only what it changes.
//
// Every write inside a session goes through the session's accessors (Vert, Edge, Face, the
// map channels' MapEdit), which save the element's original in the session's journal the
// first time. Should the operation throw while the session is open (before Finish compacts),
// the session's destructor rolls the mesh back to exactly what it was when it opened.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "host/poly/array_growth.h"
#include "host/poly/edit_journal.h"
#include "platform/math.h"
#include "platform/poly_mesh.h"

namespace tarvex::host::poly {

// Calls fn(MNMap&) for every map channel in use, hidden channels included.
template <class Fn>
void ForEachMap(MNMesh& mesh, Fn&& fn) {
    for (int ch = -NUM_HIDDENMAPS; ch < mesh.MNum(); ++ch)
        if (MNMap* map = mesh.M(ch)) fn(*map);
}

inline bool VertLive(const MNMesh& m, int v) {
    return v >= 0 && v < m.numv && !m.v[size_t(v)].GetFlag(MN_DEAD);
}
inline bool EdgeLive(const MNMesh& m, int e) {
    return e >= 0 && e < m.nume && !m.e[size_t(e)].GetFlag(MN_DEAD);
}
inline bool FaceLive(const MNMesh& m, int f) {
    return f >= 0 && f < m.numf && !m.f[size_t(f)].GetFlag(MN_DEAD);
}

// One map channel inside a session: reads through `map`, writes through F, V and NewVert.
class MapEdit {
  public:
    MapEdit(EditJournal& journal, MNMap& map, int ch)
        : map(map), journal_(journal), map_(map), ch_(ch) {}

    const MNMap& map;
    MNMapFace& F(int f) {
        journal_.SaveMapFace(ch_, f);
        return map_.f[size_t(f)];
    }
    Point3& V(int t) {
        journal_.SaveMapVert(ch_, t);
        return map_.v[size_t(t)];
    }
    int NewVert(const Point3& p) {
        EditJournal::Step();
        RoomFor(map_.v, 1);
        return map_.NewVert(p);
    }

  private:
    EditJournal& journal_;
    MNMap& map_;
    int ch_;
};

class MeshEdit {
  public:
    explicit MeshEdit(MNMesh& mesh);
    // A session left open (its operation threw, or returned before Finish) is rolled back.
    ~MeshEdit();
    MeshEdit(const MeshEdit&) = delete;
    MeshEdit& operator=(const MeshEdit&) = delete;

    // For reading; writes go through the accessors below.
    MNMesh& mesh;

    // ---- writes ---------------------------------------------------------------------------
    // The element to be written, its original saved first.
    MNVert& Vert(int v) {
        journal_.SaveVert(v);
        return mesh.v[size_t(v)];
    }
    Point3& P(int v) { return Vert(v).p; }
    IntList& VertEdges(int v) {
        journal_.SaveVert(v);
        return mesh.vedg[size_t(v)];
    }
    MNEdge& Edge(int e) {
        journal_.SaveEdge(e);
        return mesh.e[size_t(e)];
    }
    MNFace& Face(int f) {
        journal_.SaveFace(f);
        return mesh.f[size_t(f)];
    }
    // The map channels in use, hidden channels included (valid while no channel is added or
    // removed): for loops that write map faces of many faces.
    std::vector<MapEdit> MapEdits() {
        std::vector<MapEdit> edits;
        for (int ch = -NUM_HIDDENMAPS; ch < mesh.MNum(); ++ch)
            if (MNMap* map = mesh.M(ch)) edits.emplace_back(journal_, *map, ch);
        return edits;
    }
    // Calls fn(MapEdit&) for every map channel in use, hidden channels included.
    template <class Fn>
    void ForEachMapEdit(Fn&& fn) {
        for (int ch = -NUM_HIDDENMAPS; ch < mesh.MNum(); ++ch)
            if (MNMap* map = mesh.M(ch)) {
                MapEdit edit(journal_, *map, ch);
                fn(edit);
            }
    }

    // ---- bookkeeping ----------------------------------------------------------------------
    // The vertex's lists are rebuilt by Finish.
    void TouchVert(int v) { touchedVerts_.push_back(v); }
    // The edge's face order (f1 < f2, f1 a face) is restored by Finish.
    void TouchEdge(int e) { touchedEdges_.push_back(e); }
    void LinkEdge(int v, int e);
    void UnlinkEdge(int v, int e);
    // Replaces `from` by `to` in v's edge list, keeping its place in the rotation.
    void ReplaceVertEdge(int v, int from, int to);
    // Replaces face `from` by `to` in the face slot of edge e that holds it.
    void ReplaceEdgeFace(int e, int from, int to);

    // ---- elements -------------------------------------------------------------------------
    // Room for this many more vertices, edges and faces (map channels included, as many map
    // vertices as vertices), so that an operation adding many elements grows each array once
    // and the large arrays all at the same time.
    void Reserve(int verts, int edges, int faces);
    int AddVert(const Point3& p, DWORD flags = 0);
    // Appends an edge and links it to both ends (touched).
    int AddEdge(int v1, int v2, int f1, int f2, DWORD flags = 0);
    // Appends an edge as given, linked to neither end (touched): for edits that put it in
    // the vertex lists themselves, at the place they choose.
    int AppendEdge(const MNEdge& edge) {
        EditJournal::Step();
        RoomFor(mesh.e, 1);
        mesh.e.push_back(edge);
        TouchEdge(mesh.nume);
        return mesh.nume++;
    }
    // Appends a face with the corner and edge lists given and one map face per channel in use
    // (corner lists to be filled by the caller, sized `deg`). Copies flags, smoothing groups
    // and material from `like` when it is a face. Corners are not touched.
    int AddFace(const IntList& vtx, const IntList& edg, int like);
    // Faces around v, from its edges (valid at any time in a session), ascending.
    std::vector<int> FacesAround(int v) const;

    // Kills a face: its edges lose it (an edge left without faces dies), its corners are
    // touched. Map faces go with the face at compaction.
    void KillFace(int f);
    // Kills an edge and unlinks it from its ends (touched). Its faces must not use it any more.
    void KillEdge(int e);
    // KillEdge for each of `edges` in turn, their ends' lists cut in one parallel pass after.
    void KillEdges(const std::vector<int>& edges);
    // Kills a vertex that has no edges left (std::logic_error otherwise: see CanKillVert).
    void KillVert(int v);
    // Kills every touched vertex left without edges (the isolated vertices the edit made).
    void KillEdgelessTouched();

    bool AnyKilled() const { return killed_; }
    // For edits that set MN_DEAD themselves (after unlinking what needs it): the element
    // they killed, so that compaction knows where the dead begin.
    // Some element died without saying which: compaction then looks at every element.
    void NoteKilled() {
        killed_ = true;
        firstDeadVert_ = firstDeadEdge_ = firstDeadFace_ = 0;
    }
    // Compacts at Finish even when nothing died (unused map vertices are dropped then too).
    void RequestCompaction() { killed_ = true; }
    void NoteKilledVert(int v) { NoteDead(firstDeadVert_, v); }
    void NoteKilledFace(int f) { NoteDead(firstDeadFace_, f); }
    void NoteKilledEdge(int e) { NoteDead(firstDeadEdge_, e); }

    // Ends the session: normalises touched edges, rebuilds the vertex lists of touched
    // vertices in rotational order, compacts dead elements away (survivors keep their order)
    // and, in checked builds, verifies every invariant (std::logic_error on a fault).
    void Finish();

    // Deduplicated, ascending copy of the touched vertices (for operations that post-process
    // them before Finish).
    std::vector<int> TouchedVerts() const;

  private:
    void NormaliseEdge(int e);
    void RebuildVertLists(int v);
    void Compact();

    void NoteDead(int& first, int index) {
        killed_ = true;
        first = std::min(first, index);
    }

    std::vector<int> touchedVerts_;
    // The size touchedVerts_ had when last made ascending without repeats (touches only
    // append, so while it has that size it still is).
    size_t vertsSortedAt_ = std::numeric_limits<size_t>::max();
    void SortTouchedVerts();
    std::vector<int> touchedEdges_;
    bool killed_ = false;
    EditJournal journal_;
    int startCounts_[3];  // numv, nume, numf when the session began
    bool open_ = true;
    // The lowest index killed at each level in this session (INT_MAX: none). Meshes enter a
    // session without dead elements, so everything below keeps its index at compaction.
    int firstDeadVert_ = std::numeric_limits<int>::max();
    int firstDeadEdge_ = std::numeric_limits<int>::max();
    int firstDeadFace_ = std::numeric_limits<int>::max();
};

// A live vertex without edges: what KillVert may kill.
inline bool CanKillVert(const MNMesh& m, int v) {
    return VertLive(m, v) && m.vedg[size_t(v)].empty();
}

// Rebuilds vedg[v] / vfac[v] in the mesh's rotational order from the edges at v, which
// must be oriented (v1 -> v2 in f1). Exposed for tests.
void OrderVertexLists(MNMesh& mesh, int v);

// ---- Elementary edits -----------------------------------------------------------------------
// Each works inside a session and comes with the check of its preconditions, Can<Edit>, which
// callers may ask first (it holds inside a session as well as on a finished mesh) and which
// the edit itself applies: SplitEdge, SplitFace and PokeFace throw std::logic_error against
// it (a fault of the calling operation, whose session then rolls back); JoinEdges refuses,
// returning false and changing nothing, since a refused join is an ordinary outcome.

// Split an edge at a point.
//
//        f1                          f1
//   v1 ------e------ v2    ->   v1 --e-- n --e'-- v2
//        f2                          f2
//
// The new vertex n at (1 - t)·P(v1) + t·P(v2) is appended; e keeps its index and flags as
// the half from v1, the half to v2 is appended with e's flags. Both faces gain the corner.
// Every map channel gets an interpolated map vertex, one shared by both faces when they share
// the edge's map vertices, one per side on a seam. Returns n.
bool CanSplitEdge(const MNMesh& mesh, int e, float t);  // live, a face on f1, 0 <= t <= 1
int SplitEdge(MeshEdit& ed, int e, float t);

// Split a face by a new edge between two of its corners.
//
//   c0 ---- ci                  c0 ---- ci
//   |        \                  |   f   | \  g
//   |   f     cj       ->       |       |  cj
//   |        /                  |       | /
//   c(d-1) --                   c(d-1) --
//
// i < j are positions in f's corner list, not neighbours (j - i >= 2, and not 0 and deg-1).
// The new face g (appended) takes corners i..j; f keeps 0..i and j..deg-1, so it keeps its
// first corner. The new edge (appended) runs ci -> cj in f. g inherits f's flags, smoothing
// groups and material; map faces split to match. Returns g.
// Also refused when an edge already joins ci and cj.
bool CanSplitFace(const MNMesh& mesh, int f, int i, int j);
int SplitFace(MeshEdit& ed, int f, int i, int j);

// Split a face into a fan about a new vertex at the average of its corners.
//   everyOther false: deg triangles [c(k), c(k+1), n] (tessellate by face);
//   everyOther true (even degree): deg/2 quads [c(2k), c(2k+1), n, c(2k-1)] whose spokes go
//     to the odd corners (tessellate by edge, after the edges were split); the centre is the
//     average of the even corners.
// The first piece keeps f's index, the others are appended in order, each inheriting f's
// flags; spokes are appended in corner order; map channels get a centre map vertex at the
// average of the same corners' map vertices. Returns the new vertex.
bool CanPokeFace(const MNMesh& mesh, int f, bool everyOther);  // live; even degree for everyOther
int PokeFace(MeshEdit& ed, int f, bool everyOther);

// Join the two edges of a two-edge vertex.
//
//   u --a-- v --b-- w    ->    u -----min(a,b)----- w
//
// v leaves its faces (one or two) and dies; the lower-numbered edge survives with its flags.
// Refused (false, nothing changed) when v is dead, does not have exactly two edges, a face
// would be left with fewer than three corners, or u and w are already joined by an edge.
bool CanJoinEdges(const MNMesh& mesh, int v);
bool JoinEdges(MeshEdit& ed, int v);

}  // namespace tarvex::host::poly
