// The host's polygon mesh: MNMesh with MNVert, MNEdge, MNFace, MNMap and MNMapFace.
//
// Conventions every user of the mesh may rely on:
//
// * Counts `numv`, `nume`, `numf` equal the sizes of the arrays `v`, `e`, `f` (and of
//   `vedg`, `vfac`, which have one list per vertex). Dead elements stay in the arrays with
//   MN_DEAD until CollapseDeadStructs removes them.
// * Faces list their corners `vtx` counter-clockwise seen from outside; `edg[k]` joins
//   corners k and k+1 (mod deg).
// * An edge runs from `v1` to `v2` in its first face `f1` (always a face); `f2` is the face
//   on the other side, in which it runs v2 -> v1, or -1 on an open border. `f1` is the
//   lower-numbered of the two faces.
// * Edge numbering after Build / FillInMesh: edges that already existed keep their index
//   and flags; new edges are numbered in order of first appearance while walking faces in
//   order and their corners in order.
// * `vedg[v]` and `vfac[v]` list the edges and faces around v in counter-clockwise order
//   seen from outside. For a vertex with one fan of faces, face vfac[v][k] lies between
//   edges vedg[v][k] and vedg[v][k+1]: vedg[v][k] is the edge leaving v in that face and
//   vedg[v][k+1] (k+1 wrapping round in a closed fan) the edge entering v in it. A closed fan
//   (interior vertex) has as many edges as faces and starts at its lowest-numbered face; an open
//   fan (border vertex) has one edge more than faces and starts at its border edge, so its first
//   and last edges are the two border edges. Where several fans meet at one vertex, the lists hold
//   the fans one after another: open fans first, ordered by the face they start with, then closed
//   fans, ordered by their lowest face (where each of them starts).
// * Dead faces take no part in the adjacency that Build / FillInMesh derive: they get no
//   edges, and no vertex lists them.
// * Invalid face lists (fewer than three corners, a corner out of range, a corner repeated
//   in a face, an edge used by three or more faces, two faces using an edge in the same
//   direction) are rejected with MeshBuildError naming the face; the mesh is left unchanged.
//
// CheckMesh (platform/mesh_check.h) verifies all of this.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bit_array.h"
#include "platform/int_list.h"
#include "platform/math.h"
#include "platform/mesh_array.h"
#include "platform/tab.h"

class Mesh;

// Element flags.
constexpr DWORD MN_SEL = 1u << 0;
constexpr DWORD MN_DEAD = 1u << 1;
constexpr DWORD MN_TARG = 1u << 2;  // scratch mark for operations
constexpr DWORD MN_BACKFACING = 1u << 3;
constexpr DWORD MN_HIDDEN = 1u << 4;          // hidden vertex or face
constexpr DWORD MN_EDGE_MAP_SEAM = 1u << 10;  // set by SetMapSeamFlags
constexpr DWORD MN_USER = 1u << 16;           // first flag free for tools

// Selection levels (`selLevel`).
constexpr int MNM_SL_OBJECT = 0;
constexpr int MNM_SL_VERTEX = 1;
constexpr int MNM_SL_EDGE = 2;
constexpr int MNM_SL_FACE = 3;

// Hidden map channels are numbered -1 and -2; regular ones 0 .. MNum()-1.
constexpr int NUM_HIDDENMAPS = 2;
// Regular map channels run from 0 to MAX_MESHMAPS - 1.
constexpr int MAX_MESHMAPS = 100;

// Thrown for face lists that do not make a valid mesh.
class MeshBuildError : public std::invalid_argument {
  public:
    MeshBuildError(int face, const std::string& what) : std::invalid_argument(what), face_(face) {}
    // The offending face, or -1 when the fault is not tied to a face.
    int Face() const { return face_; }

  private:
    int face_;
};

// The stamp of the selection sets MNMesh keeps (see "the selection as bit sets" in MNMesh),
// twice over, plus one while a change of an element's MN_SEL flag made outside the mesh's own
// selection operations is not yet accounted for. The next reader then moves the stamp on,
// which makes every kept set stale. The mark is tested before it is set, so that writers on
// many threads share the line instead of contending for it.
extern std::atomic<std::uint64_t> selectionFlagState;
inline void NoteSelectionFlagWrite() {
    if ((selectionFlagState.load(std::memory_order_relaxed) & 1) == 0)
        selectionFlagState.fetch_or(1, std::memory_order_release);
}
// The current stamp: a new one after every noted write.
std::uint64_t SelectionFlagEpoch();

// Flag access shared by all mesh elements. Writes that change MN_SEL are noted (see
// NoteSelectionFlagWrite), and so is copying an element over one with another MN_SEL.
class MNFlagged {
  public:
    DWORD flags = 0;
    MNFlagged() = default;
    MNFlagged(const MNFlagged&) = default;
    MNFlagged& operator=(const MNFlagged& other) {
        CopyFlags(other.flags);
        return *this;
    }
    bool GetFlag(DWORD fl) const { return (flags & fl) != 0; }
    void SetFlag(DWORD fl, bool value = true) { CopyFlags(value ? flags | fl : flags & ~fl); }
    void ClearFlag(DWORD fl) { CopyFlags(flags & ~fl); }
    void ClearFlags() { CopyFlags(0); }
    void CopyFlags(DWORD fl) {
        const bool selectionChanges = ((flags ^ fl) & MN_SEL) != 0;
        flags = fl;
        if (selectionChanges) NoteSelectionFlagWrite();
    }
};

class MNVert : public MNFlagged {
  public:
    Point3 p;
    MNVert() = default;
    explicit MNVert(const Point3& pos) : p(pos) {}
};

class MNEdge : public MNFlagged {
  public:
    int v1 = -1, v2 = -1;
    int f1 = -1, f2 = -1;

    // The other end of the edge (v2 for v1 and v1 for anything else).
    int OtherVert(int vv) const { return vv == v1 ? v2 : v1; }
    // The other face (f2 for f1, f1 for anything else); -1 when there is none.
    int OtherFace(int ff) const { return ff == f1 ? f2 : f1; }
    bool IsBorder() const { return f2 < 0; }
    bool Uses(int vv) const { return vv == v1 || vv == v2; }
};

class MNFace : public MNFlagged {
  public:
    int deg = 0;
    DWORD smGroup = 0;  // smoothing-group mask
    unsigned short material = 0;
    IntList vtx;  // corners, counter-clockwise
    IntList edg;  // edg[k] joins vtx[k] and vtx[(k+1) % deg]

    // Sets the degree, resizing both lists (new entries are -1 until filled in).
    void SetDeg(int d);
    // Position of vertex vv in the corner list, or -1.
    int VertIndex(int vv) const { return vtx.IndexOf(vv); }
    // Position of edge ee in the edge list, or -1.
    int EdgeIndex(int ee) const { return edg.IndexOf(ee); }
    // Splits the face into deg-2 triangles as a fan from corner 0: three entries per
    // triangle, each an index into the corner list. Correct for convex faces; see
    // MNMesh::GetFaceTriangles for faces that may be concave.
    void GetTriangles(Tab<int>& tri) const;
};

class MNMapFace {
  public:
    int deg = 0;
    IntList tv;  // map-vertex index per corner of the matching face

    MNMapFace() = default;
    explicit MNMapFace(int d) { SetSize(d); }
    void SetSize(int d);
    void MakePoly(int d, const int* corners);
};

// One map channel: its own map vertices and one map face per face of the mesh.
class MNMap : public MNFlagged {
  public:
    int numv = 0, numf = 0;
    MeshArray<Point3> v;
    MeshArray<MNMapFace> f;

    int VNum() const { return numv; }
    int FNum() const { return numf; }
    Point3& V(int i) { return v[size_t(i)]; }
    const Point3& V(int i) const { return v[size_t(i)]; }
    MNMapFace* F(int i) { return i >= 0 && i < numf ? &f[size_t(i)] : nullptr; }
    const MNMapFace* F(int i) const { return i >= 0 && i < numf ? &f[size_t(i)] : nullptr; }
    int NewVert(const Point3& p);
    void setNumVerts(int n);
    void setNumFaces(int n);
    void Clear();
};

// Input for building a mesh: positions and flat polygon corner lists.
struct MNMapInput {
    int channel = 1;
    std::vector<Point3> verts;
    // One map-vertex index per face corner, in the same order as MNMeshInput::corners.
    std::vector<int> corners;
};

struct MNMeshInput {
    std::vector<Point3> verts;
    std::vector<int> faceDegrees;  // corner count of each face
    std::vector<int> corners;      // all faces' corners, face after face
    std::vector<DWORD> smGroups;   // empty, or one mask per face
    std::vector<MNMapInput> maps;

    // Appends a face (corners counter-clockwise).
    void AddFace(std::initializer_list<int> vv, DWORD smGroup = 0);
    void AddFace(std::span<const int> vv, DWORD smGroup = 0);
};

// A fresh geometry revision: never handed out before in this process (see MNMesh::Revision).
std::uint64_t NewMeshRevision();

class MNMesh {
  public:
    int numv = 0, nume = 0, numf = 0;
    MeshArray<MNVert> v;  // arrays with room to grow (see platform/mesh_array.h)
    MeshArray<MNEdge> e;
    MeshArray<MNFace> f;
    MeshArray<IntList> vedg;  // per vertex: edges around it (see the top of this file)
    MeshArray<IntList> vfac;  // per vertex: faces around it
    int selLevel = MNM_SL_OBJECT;

    MNMesh() = default;

    // ---- construction -----------------------------------------------------------------
    // Replaces the whole mesh by the given one and derives all adjacency. Throws
    // MeshBuildError (mesh unchanged) for invalid face lists or map corner lists.
    void Build(const MNMeshInput& in);
    static MNMesh FromInput(const MNMeshInput& in) {
        MNMesh m;
        m.Build(in);
        return m;
    }
    static MNMesh FromPolygons(const std::vector<Point3>& verts,
                               const std::vector<std::vector<int>>& faces);
    void Clear();

    // ---- geometry revision -----------------------------------------------------------
    // A stamp of the mesh's geometry (positions and faces), unique in the process: a new mesh
    // and every change through the mesh's own operations (Build, Clear, FillInMesh,
    // CollapseDeadStructs, NewVert, NewFace, KillVert, KillFace) take a fresh one, and so do
    // the host's change signals and its undo and redo. A copy carries the stamp of the content
    // it copied, so equal stamps always mean equal geometry. Code that writes positions
    // straight into `v` calls BumpRevision (the host's geometry-changed signals do it), so
    // that caches keyed by the stamp (the ray index) never answer from a stale mesh.
    std::uint64_t Revision() const { return revision_; }
    void BumpRevision() { revision_ = NewMeshRevision(); }
    // Gives back a stamp the mesh carried before, for an edit rolled back to exactly the
    // content that had it.
    void RestoreRevision(std::uint64_t revision) { revision_ = revision; }

    // ---- element access ---------------------------------------------------------------
    int VNum() const { return numv; }
    int ENum() const { return nume; }
    int FNum() const { return numf; }
    MNVert* V(int i) { return &v[size_t(i)]; }
    const MNVert* V(int i) const { return &v[size_t(i)]; }
    MNEdge* E(int i) { return &e[size_t(i)]; }
    const MNEdge* E(int i) const { return &e[size_t(i)]; }
    MNFace* F(int i) { return &f[size_t(i)]; }
    const MNFace* F(int i) const { return &f[size_t(i)]; }
    Point3& P(int i) { return v[size_t(i)].p; }
    const Point3& P(int i) const { return v[size_t(i)].p; }

    // ---- flags and selection ----------------------------------------------------------
    // Sets `set` (sized to the level's count) to the elements whose flags, masked by
    // `mask` (or by `flags` when mask is 0), equal `flags`. Returns true when any is set.
    // Asked for MN_SEL alone, they copy the kept selection set (see below).
    bool getVerticesByFlag(BitArray& set, DWORD flags, DWORD mask = 0) const;
    bool getEdgesByFlag(BitArray& set, DWORD flags, DWORD mask = 0) const;
    bool getFacesByFlag(BitArray& set, DWORD flags, DWORD mask = 0) const;
    // Sets MN_SEL exactly on the elements in `set` (bits beyond the count are ignored,
    // missing bits count as clear), writing only the flags that change. Returns true.
    bool VertexSelect(const BitArray& set);
    bool EdgeSelect(const BitArray& set);
    bool FaceSelect(const BitArray& set);
    void ClearVFlags(DWORD fl);
    void ClearEFlags(DWORD fl);
    void ClearFFlags(DWORD fl);

    // ---- the selection as bit sets -----------------------------------------------------
    // Beside the MN_SEL flags the mesh keeps the selected elements of each level as a bit
    // set, so that reading a selection costs a copy of its words and changing k flags costs
    // k writes and one pass over the words, not a pass over the elements. The sets follow
    // the mesh's own operations: the selection operations above and below read and write
    // through them, the topology operations (Build, FillInMesh, CollapseDeadStructs, NewVert,
    // NewFace, ...) keep or drop them, and a copy of the mesh carries them along. Any other
    // change of an MN_SEL flag (MNFlagged's setters, copying an element over another) marks
    // every kept set stale, and so does a change of a level's element count; a stale set is
    // rebuilt from the flags, in one pass over the level, when it is next read. So code that
    // writes the flags directly stays correct and only pays that pass.
    //
    // Levels are MNM_SL_VERTEX, MNM_SL_EDGE and MNM_SL_FACE; for any other level the set is
    // empty (size 0) and the writes do nothing.

    // The selected elements of the level, one bit per element. The reference stays valid
    // until the mesh changes.
    const BitArray& SelectedSet(int level) const;
    // Sets or clears MN_SEL of element i of the level (i in range).
    void SetSelected(int level, int i, bool selected);
    // Makes `set` the selection of the level, as VertexSelect does, and appends to `flipped`
    // (when given) the elements whose flag it changed, in ascending order.
    void ChangeSelection(int level, const BitArray& set, std::vector<int>* flipped = nullptr);
    // Drops the kept set of one level (0: of every level), for code that replaces a level's
    // elements wholesale (moving or swapping another array in) while keeping their count:
    // that is the one change of the flags the mesh cannot see.
    void ForgetSelection(int level = 0);

    // Extends an edge set in place with the whole loop through each of its edges. A loop
    // goes on through an interior vertex of four edges (one closed fan) to the opposite
    // edge, and along an open border through a border vertex of three edges (one open fan)
    // to the other border edge; it stops at every other vertex. The set is resized to at
    // least nume; its other bits are kept. Cost: linear in the loops' lengths.
    void SelectEdgeLoop(BitArray& edgeSet) const;
    // Extends an edge set in place with the whole ring through each of its edges. A ring
    // crosses a four-sided face to the opposite edge and stops at other faces and at border
    // edges. Resizing and cost as SelectEdgeLoop.
    void SelectEdgeRing(BitArray& edgeSet) const;
    // The single steps of those walks: the edge that continues the loop of `edge` through its
    // end `vertex`, and the edge opposite `edge` across `face` when that is a live quad; -1
    // where the walk stops. Both relations are symmetric, so loops and rings are the
    // components of the edges they link.
    int LoopEdgeAfter(int edge, int vertex) const;
    int RingEdgeAcross(int edge, int face) const;

    // ---- queries ----------------------------------------------------------------------
    // The edge joining vertices a and b, or -1 (also for indices out of range).
    int FindEdgeFromVertToVert(int a, int b) const;
    // Adds to `faceSet` (resized to at least numf) the faces of the element containing
    // face ff: the faces reachable from it through shared vertices.
    void ElementFromFace(int ff, BitArray& faceSet) const;
    // Adds to `edgeSet` (resized to at least nume) the open-border edges of the border
    // loop containing edge ee; adds nothing when ee is not a border edge.
    void BorderFromEdge(int ee, BitArray& edgeSet) const;
    // The same border loop as a list: its edges in ascending order (empty when ee is not a
    // border edge). Costs the loop's length only.
    void BorderLoopFromEdge(int ee, std::vector<int>& loop) const;
    // The face normal: unit length when `normalise`, otherwise of length twice the face's
    // area (the vector area of the polygon). Zero for degenerate faces.
    Point3 GetFaceNormal(int ff, bool normalise = false) const;
    // The vertex normal: the normalised sum of the unit normals of the faces around it.
    Point3 GetVertexNormal(int vv) const;
    // The average of the face's corners.
    Point3 GetFaceCenter(int ff) const;
    // Splits a face into deg-2 triangles (three corner-list indices each) that cover the
    // polygon without overlap, also when it is concave (ear clipping in the face plane).
    // For convex faces this is the fan of MNFace::GetTriangles.
    void GetFaceTriangles(int ff, Tab<int>& tri) const;
    // Number of edges around a vertex (its valence).
    int Valence(int vv) const { return vedg[size_t(vv)].size(); }
    bool IsBorderVert(int vv) const;

    // ---- map channels -----------------------------------------------------------------
    // Number of regular channels (0 .. MNum()-1); channels -1 and -2 are hidden channels.
    int MNum() const { return int(maps_.size()) - NUM_HIDDENMAPS; }
    // Sets the number of regular channels; new channels start unused, removed ones vanish.
    void SetMapNum(int n);
    // The channel, or nullptr when it is out of range or not in use.
    MNMap* M(int ch);
    const MNMap* M(int ch) const;
    // A face of a channel, or nullptr.
    MNMapFace* MF(int ch, int ff);
    const MNMapFace* MF(int ch, int ff) const;
    // Puts a channel in use (growing MNum as needed) with one map vertex per vertex at the
    // vertex's position and map faces equal to the faces. Returns it.
    MNMap& InitMap(int ch);
    // Takes a channel out of use.
    void ClearMap(int ch);
    // Sets MN_EDGE_MAP_SEAM on every edge with two faces whose map vertices differ on its
    // two sides in some channel in use (or only in channel `ch` when given); clears it on
    // every other edge. Open-border edges are never seams.
    void SetMapSeamFlags(int ch = kAllMaps);
    static constexpr int kAllMaps = -1000;

    // ---- editing (for the modelling kernel) --------------------------------------------
    // Appends a vertex; returns its index.
    int NewVert(const Point3& p);
    // Appends a face with the given corners (counter-clockwise) and returns its index. Its
    // edge list stays -1 until FillInMesh. Every map channel in use gets a map face of new
    // map vertices at the origin, which the caller may overwrite.
    int NewFace(std::span<const int> corners, DWORD smGroup = 0);
    int NewFace(std::initializer_list<int> corners, DWORD smGroup = 0) {
        return NewFace(std::span<const int>(corners.begin(), corners.size()), smGroup);
    }
    void KillVert(int vv) {
        v[size_t(vv)].SetFlag(MN_DEAD);
        BumpRevision();
    }
    void KillFace(int ff) {
        f[size_t(ff)].SetFlag(MN_DEAD);
        BumpRevision();
    }
    // Rebuilds edges, face edge lists and vedg/vfac from the faces' corner lists. Edges
    // that still join two consecutive corners keep their index and flags; edges no face
    // uses any more become dead (and are removed by CollapseDeadStructs); new edges follow.
    // Throws MeshBuildError (mesh unchanged) for invalid face lists.
    void FillInMesh();
    // Removes dead faces, vertices and edges, renumbering every reference; survivors keep
    // their relative order. A face using a dead vertex is removed too. Edges no face uses
    // are removed, and all adjacency is rebuilt.
    void CollapseDeadStructs();

    // ---- conversion and bookkeeping ----------------------------------------------------
    // Converts to the triangle mesh: same vertices, each live face split with
    // GetFaceTriangles, map channels and smoothing groups carried over. When `triToFace`
    // is given it receives the source face of each triangle.
    void OutToTri(Mesh& out, std::vector<int>* triToFace = nullptr) const;
    // Bytes the mesh's content takes (its elements, their lists and the map channels). Spare
    // capacity of the element arrays is left out: a large array's room to grow is address
    // space that nothing has touched (see platform/mesh_array.h).
    size_t MemoryBytes() const;

  private:
    // One level's kept selection: valid while `epoch` equals SelectionFlagEpoch() and the set
    // has one bit per element (epoch 0: never valid).
    struct KeptSelection {
        BitArray bits;
        std::atomic<std::uint64_t> epoch{0};
        KeptSelection() = default;
        KeptSelection(const KeptSelection& o) : bits(o.bits), epoch(o.epoch.load()) {}
        KeptSelection(KeptSelection&& o) noexcept
            : bits(std::move(o.bits)), epoch(o.epoch.exchange(0)) {}
        KeptSelection& operator=(const KeptSelection& o) {
            bits = o.bits;
            epoch.store(o.epoch.load());
            return *this;
        }
        KeptSelection& operator=(KeptSelection&& o) noexcept {
            bits = std::move(o.bits);
            epoch.store(o.epoch.exchange(0));
            return *this;
        }
    };
    // The kept set of a level (1 to 3), rebuilt first when stale; nullptr for other levels.
    BitArray* KeptSet(int level) const;
    // True when the level's kept set is valid.
    bool Kept(int level) const;

    static std::vector<MNMap> UnusedHiddenMaps() {
        std::vector<MNMap> maps(NUM_HIDDENMAPS);
        for (MNMap& map : maps) map.SetFlag(MN_DEAD);
        return maps;
    }
    std::vector<MNMap> maps_ = UnusedHiddenMaps();  // index = ch + 2; unused ones carry MN_DEAD
    std::uint64_t revision_ = NewMeshRevision();
    mutable KeptSelection kept_[3];  // vertices, edges, faces
};
