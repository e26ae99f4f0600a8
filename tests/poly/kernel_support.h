// Helpers for the modelling-kernel tests: exact mesh comparison and compact readers.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/bit_array.h"
#include "platform/mesh_check.h"
#include "platform/poly_mesh.h"

namespace kernel_test {

// The copy keeps the face's stored order, so comparing it with a literal list also checks the
// starting corner and the direction.
inline std::vector<int> Corners(const MNMesh& m, int f) {
    const IntList& l = m.f[size_t(f)].vtx;
    return {l.begin(), l.end()};
}
inline std::vector<int> FaceEdges(const MNMesh& m, int f) {
    const IntList& l = m.f[size_t(f)].edg;
    return {l.begin(), l.end()};
}
// MF's result is dereferenced unchecked, so ch must be a channel in use and f one of its faces.
inline std::vector<int> MapCorners(const MNMesh& m, int ch, int f) {
    const IntList& l = m.MF(ch, f)->tv;
    return {l.begin(), l.end()};
}
inline std::vector<std::vector<int>> AllCorners(const MNMesh& m) {
    std::vector<std::vector<int>> out;
    for (int f = 0; f < m.numf; ++f) out.push_back(Corners(m, f));
    return out;
}

// The indices are counted from 0 and must be below size; their order in the list does not matter.
inline BitArray Bits(int size, std::initializer_list<int> on) {
    BitArray b(size);
    for (int i : on) b.Set(i);
    return b;
}

// Level 1 reads vertices, 2 edges and 3 faces. It goes by the elements' MN_SEL flags, whatever the
// mesh's selLevel is; for another level the set stays as constructed.
inline std::vector<int> Selected(const MNMesh& m, int level) {
    BitArray set;
    if (level == 1) m.getVerticesByFlag(set, MN_SEL);
    if (level == 2) m.getEdgesByFlag(set, MN_SEL);
    if (level == 3) m.getFacesByFlag(set, MN_SEL);
    return set.ToIndices();
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while a NaN matches another with the
// same bits.
inline bool SameBits(const Point3& a, const Point3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Empty when the two meshes are the same bit for bit (positions, flags, topology, adjacency
// lists, smoothing groups, materials, map channels); else the first difference.
inline std::string MeshDiff(const MNMesh& a, const MNMesh& b) {
    using std::to_string;
    // The counts must agree before anything else, as the loops below run to a's counts and index b
    // with them. Array entries beyond the counts are not looked at.
    if (a.numv != b.numv || a.nume != b.nume || a.numf != b.numf)
        return "counts " + to_string(a.numv) + "/" + to_string(a.nume) + "/" + to_string(a.numf) +
               " vs " + to_string(b.numv) + "/" + to_string(b.nume) + "/" + to_string(b.numf);
    if (a.selLevel != b.selLevel) return "selLevel";
    for (int i = 0; i < a.numv; ++i) {
        if (!SameBits(a.v[size_t(i)].p, b.v[size_t(i)].p))
            return "position of vertex " + to_string(i);
        if (a.v[size_t(i)].flags != b.v[size_t(i)].flags) return "flags of vertex " + to_string(i);
        if (a.vedg[size_t(i)] != b.vedg[size_t(i)]) return "vedg of vertex " + to_string(i);
        if (a.vfac[size_t(i)] != b.vfac[size_t(i)]) return "vfac of vertex " + to_string(i);
    }
    for (int i = 0; i < a.nume; ++i) {
        const MNEdge &x = a.e[size_t(i)], &y = b.e[size_t(i)];
        if (x.v1 != y.v1 || x.v2 != y.v2 || x.f1 != y.f1 || x.f2 != y.f2 || x.flags != y.flags)
            return "edge " + to_string(i);
    }
    for (int i = 0; i < a.numf; ++i) {
        const MNFace &x = a.f[size_t(i)], &y = b.f[size_t(i)];
        if (x.deg != y.deg || x.vtx != y.vtx || x.edg != y.edg || x.flags != y.flags ||
            x.smGroup != y.smGroup || x.material != y.material)
            return "face " + to_string(i);
    }
    // Checked before the loop because b is asked for each of a's channels. The loop starts below
    // zero to take in the hidden channels.
    if (a.MNum() != b.MNum()) return "map channel count";
    for (int ch = -NUM_HIDDENMAPS; ch < a.MNum(); ++ch) {
        const MNMap *x = a.M(ch), *y = b.M(ch);
        // A channel not in use gives a null pointer. The two negations differ when exactly one
        // side is null; if both are, the next line skips the channel.
        if (!x != !y) return "map channel " + to_string(ch) + " in use on one side only";
        if (!x) continue;
        // As with the mesh itself, equal counts make it valid to index y with x's ranges below.
        if (x->numv != y->numv || x->numf != y->numf)
            return "map channel " + to_string(ch) + " counts";
        for (int t = 0; t < x->numv; ++t)
            if (!SameBits(x->v[size_t(t)], y->v[size_t(t)]))
                return "map channel " + to_string(ch) + " vertex " + to_string(t);
        for (int f = 0; f < x->numf; ++f)
            if (x->f[size_t(f)].tv != y->f[size_t(f)].tv ||
                x->f[size_t(f)].deg != y->f[size_t(f)].deg)
                return "map channel " + to_string(ch) + " face " + to_string(f);
    }
    return {};
}

}  // namespace kernel_test
