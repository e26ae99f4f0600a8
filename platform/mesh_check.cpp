/*
 * Checks that the tables of a mesh agree with each other and reports the first disagreement as a
 * readable message, an empty string meaning none was found. For a polygon mesh the checks run in a
 * fixed order: array sizes, dead flags, faces against edges, edges against faces, the edge and
 * face lists of the vertices, then the map channels. The order matters because the later checks
 * index arrays with values that the earlier ones have proved to be in range. A triangle mesh gets
 * a shorter pass that covers array sizes and index ranges. Neither pass changes the mesh.
 */
#include "platform/mesh_check.h"

#include <algorithm>
#include <vector>

#include "platform/poly_mesh.h"
#include "platform/tri_mesh.h"

using std::to_string;

namespace {

// Each check returns an empty string or the first fault it finds.
class PolyChecker {
  public:
    // Keeps a reference, not a copy, so the mesh must outlive the checker and stay unchanged while
    // it runs.
    PolyChecker(const MNMesh& m, bool allowDead) : m_(m), allowDead_(allowDead) {}

    // Stops at the first check that returns text. Counts has to come first, since the others loop
    // up to numv, nume and numf and index the arrays with them; VertexLists has to follow Faces
    // and Edges, since it uses corner counts and edge ends without testing them again.
    std::string Run() {
        std::string r;
        if (!(r = Counts()).empty()) return r;
        if (!(r = Dead()).empty()) return r;
        if (!(r = Faces()).empty()) return r;
        if (!(r = Edges()).empty()) return r;
        if (!(r = VertexLists()).empty()) return r;
        return Maps();
    }

  private:
    // The range test comes before the flag lookup, so any int may be passed: -1 or an index past
    // the end simply counts as not live.
    bool VLive(int i) const { return i >= 0 && i < m_.numv && !m_.v[size_t(i)].GetFlag(MN_DEAD); }
    bool ELive(int i) const { return i >= 0 && i < m_.nume && !m_.e[size_t(i)].GetFlag(MN_DEAD); }
    bool FLive(int i) const { return i >= 0 && i < m_.numf && !m_.f[size_t(i)].GetFlag(MN_DEAD); }

    std::string Counts() const {
        if (m_.numv != int(m_.v.size()))
            return "numv is " + to_string(m_.numv) + " but v holds " + to_string(m_.v.size());
        if (m_.nume != int(m_.e.size()))
            return "nume is " + to_string(m_.nume) + " but e holds " + to_string(m_.e.size());
        if (m_.numf != int(m_.f.size()))
            return "numf is " + to_string(m_.numf) + " but f holds " + to_string(m_.f.size());
        // The per-vertex lists are parallel to v, so there must be one for each vertex, dead ones
        // included.
        if (int(m_.vedg.size()) != m_.numv)
            return "vedg has " + to_string(m_.vedg.size()) + " lists for " + to_string(m_.numv) +
                   " vertices";
        if (int(m_.vfac.size()) != m_.numv)
            return "vfac has " + to_string(m_.vfac.size()) + " lists for " + to_string(m_.numv) +
                   " vertices";
        if (m_.selLevel < 0 || m_.selLevel > 3) return "selLevel is " + to_string(m_.selLevel);
        return {};
    }

    std::string Dead() const {
        // When dead elements are allowed, the later checks skip them but still refuse a live
        // element that refers to a dead one.
        if (allowDead_) return {};
        for (int i = 0; i < m_.numv; ++i)
            if (m_.v[size_t(i)].GetFlag(MN_DEAD)) return "vertex " + to_string(i) + " is dead";
        for (int i = 0; i < m_.nume; ++i)
            if (m_.e[size_t(i)].GetFlag(MN_DEAD)) return "edge " + to_string(i) + " is dead";
        for (int i = 0; i < m_.numf; ++i)
            if (m_.f[size_t(i)].GetFlag(MN_DEAD)) return "face " + to_string(i) + " is dead";
        return {};
    }

    std::string Faces() {
        // Holds the last face seen at each vertex, which finds repeated corners without clearing
        // the array between faces. For face 7 with corners 2, 5, 2, the third corner finds
        // stamp[2] == 7 and is reported. The initial -1 matches no face index.
        std::vector<int> stamp(size_t(m_.numv), -1);
        for (int fi = 0; fi < m_.numf; ++fi) {
            if (!FLive(fi)) continue;
            const MNFace& face = m_.f[size_t(fi)];
            const std::string name = "face " + to_string(fi);
            const int d = face.deg;
            if (d < 3) return name + " has degree " + to_string(d);
            // Both lists must match the degree before the loops below index them up to d.
            if (face.vtx.size() != d || face.edg.size() != d)
                return name + " has degree " + to_string(d) + " but " + to_string(face.vtx.size()) +
                       " corners and " + to_string(face.edg.size()) + " edges";
            for (int k = 0; k < d; ++k) {
                int vv = face.vtx[k];
                if (!VLive(vv))
                    return name + " corner " + to_string(k) + " is vertex " + to_string(vv) +
                           ", not a live vertex";
                if (stamp[size_t(vv)] == fi)
                    return name + " uses vertex " + to_string(vv) + " twice";
                stamp[size_t(vv)] = fi;
            }
            // A separate loop, because the edge test reads corner k + 1, which is known to be live
            // only once all the corners have been checked.
            for (int k = 0; k < d; ++k) {
                int ei = face.edg[k];
                if (!ELive(ei))
                    return name + " edge " + to_string(k) + " is " + to_string(ei) +
                           ", not a live edge";
                const MNEdge& ed = m_.e[size_t(ei)];
                // Edge k joins corner k to the next one, and the modulo closes the loop: with d =
                // 4, edge 3 runs from corner 3 to corner 0.
                int a = face.vtx[k], b = face.vtx[(k + 1) % d];
                // An edge is stored once with a direction. Its f1 walks it v1->v2 and its f2 walks
                // it v2->v1, so two faces sharing an edge must run along it in opposite
                // directions. An edge 4-9 with faces 1/6 fits corners 4->9 in face 1 and 9->4 in
                // face 6, but not 4->9 in both.
                bool forward = ed.v1 == a && ed.v2 == b && ed.f1 == fi;
                bool backward = ed.v1 == b && ed.v2 == a && ed.f2 == fi;
                if (!forward && !backward)
                    return name + " edge " + to_string(k) + " (edge " + to_string(ei) + ": " +
                           to_string(ed.v1) + "-" + to_string(ed.v2) + ", faces " +
                           to_string(ed.f1) + "/" + to_string(ed.f2) + ") does not join corners " +
                           to_string(a) + "->" + to_string(b) + " of this face";
            }
        }
        return {};
    }

    // The reverse of Faces: an edge may name a face that does not contain it, which a walk over
    // the faces alone would not notice.
    std::string Edges() const {
        for (int ei = 0; ei < m_.nume; ++ei) {
            if (!ELive(ei)) continue;
            const MNEdge& ed = m_.e[size_t(ei)];
            const std::string name = "edge " + to_string(ei);
            if (!VLive(ed.v1) || !VLive(ed.v2) || ed.v1 == ed.v2)
                return name + " joins " + to_string(ed.v1) + " and " + to_string(ed.v2);
            // f1 is required, so a live edge without a face is a fault; only f2 may be absent.
            if (!FLive(ed.f1)) return name + " has f1 " + to_string(ed.f1) + ", not a live face";
            if (!Runs(ed.f1, ei, ed.v1, ed.v2))
                return name + " does not run " + to_string(ed.v1) + "->" + to_string(ed.v2) +
                       " in its f1 " + to_string(ed.f1);
            if (ed.f2 >= 0) {
                if (!FLive(ed.f2))
                    return name + " has f2 " + to_string(ed.f2) + ", not a live face";
                // The lower face index has to be f1. This also rules out one face on both sides of
                // an edge.
                if (ed.f2 <= ed.f1)
                    return name + " has f2 " + to_string(ed.f2) + " not above f1 " +
                           to_string(ed.f1);
                if (!Runs(ed.f2, ei, ed.v2, ed.v1))
                    return name + " does not run " + to_string(ed.v2) + "->" + to_string(ed.v1) +
                           " in its f2 " + to_string(ed.f2);
            } else if (ed.f2 != -1) {
                // -1 is the one accepted mark for a border edge; other negative values are
                // refused, although the fan walk tests only for f2 < 0.
                return name + " has f2 " + to_string(ed.f2);
            }
        }
        return {};
    }

    // True when face ff has edge ei from corner a to corner b.
    bool Runs(int ff, int ei, int a, int b) const {
        const MNFace& face = m_.f[size_t(ff)];
        // The first slot that holds ei decides the result. The size tests keep k inside both lists
        // even if they are shorter than the degree.
        for (int k = 0; k < face.deg && k < face.edg.size() && k < face.vtx.size(); ++k)
            if (face.edg[k] == ei) return face.vtx[k] == a && face.vtx[(k + 1) % face.deg] == b;
        return false;
    }

    // Corner position of vv in face ff, or -1.
    int Corner(int ff, int vv) const { return m_.f[size_t(ff)].VertIndex(vv); }

    std::string VertexLists() const {
        // These totals prove completeness. The loop below shows that each listed entry is valid
        // and not repeated, so equal totals mean that none is missing. A lone triangle has 3 edges
        // and so 6 edge ends, matched by three vertices listing 2 edges each, and 3 corners,
        // matched by one face per vertex.
        long long edgeRefs = 0, faceRefs = 0, liveEdgeEnds = 0, liveCorners = 0;
        for (int ei = 0; ei < m_.nume; ++ei)
            if (ELive(ei)) liveEdgeEnds += 2;
        for (int fi = 0; fi < m_.numf; ++fi)
            if (FLive(fi)) liveCorners += m_.f[size_t(fi)].deg;
        // Stamped with the vertex being examined, in the same way as in Faces, so nothing needs
        // resetting from one vertex to the next.
        std::vector<int> stampE(size_t(m_.nume), -1), stampF(size_t(m_.numf), -1),
            otherEnd(size_t(m_.numv), -1);
        for (int vv = 0; vv < m_.numv; ++vv) {
            const IntList& ve = m_.vedg[size_t(vv)];
            const IntList& vf = m_.vfac[size_t(vv)];
            const std::string name = "vertex " + to_string(vv);
            if (!VLive(vv)) {
                // A dead vertex must have empty lists; its entries would otherwise escape the
                // totals, because the loop moves on before adding them.
                if (!ve.empty() || !vf.empty()) return name + " is dead but has edge or face lists";
                continue;
            }
            for (int ei : ve) {
                if (!ELive(ei) || !m_.e[size_t(ei)].Uses(vv))
                    return name + " lists edge " + to_string(ei) + ", which does not use it";
                if (stampE[size_t(ei)] == vv)
                    return name + " lists edge " + to_string(ei) + " twice";
                stampE[size_t(ei)] = vv;
                int o = m_.e[size_t(ei)].OtherVert(vv);
                // Two different edges may not join the same pair of vertices, even when each is
                // valid on its own.
                if (otherEnd[size_t(o)] == vv)
                    return name + " has two edges to vertex " + to_string(o);
                otherEnd[size_t(o)] = vv;
            }
            for (int fi : vf) {
                if (!FLive(fi) || Corner(fi, vv) < 0)
                    return name + " lists face " + to_string(fi) + ", which does not use it";
                if (stampF[size_t(fi)] == vv)
                    return name + " lists face " + to_string(fi) + " twice";
                stampF[size_t(fi)] = vv;
            }
            edgeRefs += ve.size();
            faceRefs += vf.size();
            // Called only after the entries of this vertex have passed, because Fans looks up
            // edges, faces and corners without testing them.
            std::string r = Fans(vv);
            if (!r.empty()) return r;
        }
        if (edgeRefs != liveEdgeEnds)
            return "vertex edge lists hold " + to_string(edgeRefs) + " entries for " +
                   to_string(liveEdgeEnds) + " edge ends";
        if (faceRefs != liveCorners)
            return "vertex face lists hold " + to_string(faceRefs) + " entries for " +
                   to_string(liveCorners) + " face corners";
        return {};
    }

    // The lists of one vertex, read as fans: counter-clockwise, open fans (starting at their
    // border edge) before closed ones, open fans by start face, closed fans by lowest face,
    // starting there.
    std::string Fans(int vv) const {
        const IntList& ve = m_.vedg[size_t(vv)];
        const IntList& vf = m_.vfac[size_t(vv)];
        const std::string name = "vertex " + to_string(vv);
        // i walks the edge list and j the face list. A closed fan uses as many edges as faces and
        // an open fan one more, so the two drift apart by one for each open fan.
        int i = 0, j = 0;
        bool seenClosed = false;
        int lastOpenStart = -1, lastClosedStart = -1;
        while (j < vf.size()) {
            if (i >= ve.size()) return name + ": edge list ends before face " + to_string(vf[j]);
            const int startEdge = ve[i];
            const int startFace = vf[j];
            // The first edge of a fan decides its kind: a border edge opens an open fan, an edge
            // with two faces a closed one.
            const bool open = m_.e[size_t(startEdge)].f2 < 0;
            if (open) {
                if (seenClosed) return name + ": an open fan follows a closed one";
                if (startFace < lastOpenStart) return name + ": open fans out of order";
                lastOpenStart = startFace;
            } else {
                seenClosed = true;
            }
            int minFace = startFace;
            // Each step takes one face, which must leave the vertex along the current edge; the
            // edge by which it comes back to the vertex must be the next in the list. Two faces in
            // an open fan over edges A, B, C go: first face leaves by A and returns by B, second
            // leaves by B and returns by C, a border edge, which ends the fan. j grows on each
            // pass, so the loop ends even on bad lists.
            while (true) {
                if (j >= vf.size()) return name + ": face list ends inside a fan";
                const int fi = vf[j];
                const MNFace& face = m_.f[size_t(fi)];
                const int k = face.VertIndex(vv);
                if (face.edg[k] != ve[i])
                    return name + ": face " + to_string(fi) + " at position " + to_string(j) +
                           " does not leave the vertex along edge " + to_string(ve[i]);
                minFace = std::min(minFace, fi);
                // The edge before corner k, which arrives at the vertex. Adding deg avoids a
                // negative index: for k = 0 and deg = 4 it gives 3.
                const int in = face.edg[(k + face.deg - 1) % face.deg];
                ++i;
                ++j;
                if (open && m_.e[size_t(in)].f2 < 0) {
                    if (i >= ve.size() || ve[i] != in)
                        return name + ": open fan does not end with its border edge " +
                               to_string(in);
                    // Steps over the closing border edge, which has no face of its own in the
                    // list.
                    ++i;
                    break;
                }
                // Back at the starting edge, so the ring is complete. That edge is already counted
                // and is not listed again.
                if (!open && in == startEdge) break;
                if (i >= ve.size() || ve[i] != in)
                    return name + ": edge after face " + to_string(fi) + " should be " +
                           to_string(in) + " (counter-clockwise order)";
            }
            if (!open) {
                if (minFace != startFace)
                    return name + ": closed fan does not start at its lowest face";
                if (startFace < lastClosedStart) return name + ": closed fans out of order";
                lastClosedStart = startFace;
            }
        }
        // Also catches a vertex that lists edges but no faces, as the loop above then never runs.
        // A vertex with both lists empty passes.
        if (i != ve.size()) return name + ": edge list has entries beyond its fans";
        return {};
    }

    std::string Maps() const {
        // Hidden channels have negative numbers, so the loop starts below zero. A channel without
        // a map is skipped.
        for (int ch = -NUM_HIDDENMAPS; ch < m_.MNum(); ++ch) {
            const MNMap* map = m_.M(ch);
            if (!map) continue;
            const std::string name = "map channel " + to_string(ch);
            if (map->numv != int(map->v.size()))
                return name + ": numv " + to_string(map->numv) + " but " +
                       to_string(map->v.size()) + " map vertices";
            if (map->numf != int(map->f.size()))
                return name + ": numf " + to_string(map->numf) + " but " +
                       to_string(map->f.size()) + " map faces";
            // Map faces are matched to mesh faces by index, so the count includes dead faces,
            // although their contents are not examined below.
            if (map->numf != m_.numf)
                return name + " has " + to_string(map->numf) + " map faces for " +
                       to_string(m_.numf) + " faces";
            for (int fi = 0; fi < m_.numf; ++fi) {
                if (!FLive(fi)) continue;
                const MNMapFace& mf = map->f[size_t(fi)];
                if (mf.deg != m_.f[size_t(fi)].deg || mf.tv.size() != mf.deg)
                    return name + " face " + to_string(fi) + " has degree " + to_string(mf.deg) +
                           " (" + to_string(mf.tv.size()) + " corners) for a face of degree " +
                           to_string(m_.f[size_t(fi)].deg);
                for (int k = 0; k < mf.deg; ++k)
                    if (mf.tv[k] < 0 || mf.tv[k] >= map->numv)
                        return name + " face " + to_string(fi) + " corner " + to_string(k) +
                               " is map vertex " + to_string(mf.tv[k]) + ", out of range";
            }
        }
        return {};
    }

    const MNMesh& m_;
    bool allowDead_;
};

}  // namespace

// Returns an empty string when no check fails. With allowDead false, a single dead vertex, edge or
// face is itself a fault.
std::string CheckMesh(const MNMesh& mesh, bool allowDead) {
    return PolyChecker(mesh, allowDead).Run();
}

// Corners are tested for range only, so a triangle that repeats a vertex passes. The size tests
// come first because the loops index faces up to numFaces.
std::string CheckMesh(const Mesh& mesh) {
    if (mesh.numVerts != int(mesh.verts.size()))
        return "numVerts is " + to_string(mesh.numVerts) + " but verts holds " +
               to_string(mesh.verts.size());
    if (mesh.numFaces != int(mesh.faces.size()))
        return "numFaces is " + to_string(mesh.numFaces) + " but faces holds " +
               to_string(mesh.faces.size());
    for (int i = 0; i < mesh.numFaces; ++i)
        for (int k = 0; k < 3; ++k)
            if (mesh.faces[size_t(i)].v[k] < 0 || mesh.faces[size_t(i)].v[k] >= mesh.numVerts)
                return "face " + to_string(i) + " corner " + to_string(k) + " is vertex " +
                       to_string(mesh.faces[size_t(i)].v[k]) + ", out of range";
    for (int ch = -2; ch < mesh.getNumMaps(); ++ch) {
        const MeshMap* map = mesh.Map(ch);
        if (!map) continue;
        // Tested before the loop below, which reads tf at each mesh face index.
        if (int(map->tf.size()) != mesh.numFaces)
            return "map channel " + to_string(ch) + " has " + to_string(map->tf.size()) +
                   " map faces for " + to_string(mesh.numFaces) + " faces";
        for (int i = 0; i < mesh.numFaces; ++i)
            for (int k = 0; k < 3; ++k)
                if (map->tf[size_t(i)].t[k] < 0 || map->tf[size_t(i)].t[k] >= map->getNumVerts())
                    return "map channel " + to_string(ch) + " face " + to_string(i) + " corner " +
                           to_string(k) + " is out of range";
    }
    return {};
}
