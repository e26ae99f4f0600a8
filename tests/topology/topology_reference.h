// The topology steps written out one whole-mesh set operation at a time, exactly as they are
// defined: the reference the library's local computations are checked against. Slow on
// purpose (a list that is erased from, whole-mesh grows per round, whole-mesh loops and rings
// per piece); for small meshes only.
#pragma once

#include <random>
#include <vector>

#include "frame/topology_ops.h"
#include "host/poly/poly_ops.h"
#include "platform/bit_array.h"
#include "platform/poly_mesh.h"
#include "platform/random.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing::reference {

// Builds reference edge and vertex selections from whole-mesh bit arrays, along with the meshes
// and random subsets to compare on. Small helpers wrap the loop, ring and conversion operations as
// functions that return new sets. Many of the patterns visit elements one by one, add a piece to a
// result T and mark its surroundings in U, VE, VF or VV, so that later pieces keep clear of it.
// Where a Random is passed, the visit order decides which pieces win, so a comparison needs the
// same generator state and the same sequence of draws.
inline BitArray One(int size, int i) {
    BitArray s(size);
    s.Set(i);
    return s;
}
// The set is taken by value because SelectEdgeLoop changes its argument in place; the caller's set
// stays as it was.
inline BitArray LoopOf(const MNMesh& m, BitArray s) {
    m.SelectEdgeLoop(s);
    return s;
}
inline BitArray RingOf(const MNMesh& m, BitArray s) {
    m.SelectEdgeRing(s);
    return s;
}
// The result holds the given edges as well as the others of their faces, so callers subtract the
// start edge when they want neighbours alone.
inline BitArray EdgesAround(const MNMesh& m, const BitArray& edges) {
    return FacesToEdges(m, EdgesToFaces(m, edges));
}
inline BitArray Lowest(int size, const BitArray& s) {
    BitArray out(size);
    if (s.FirstSet() >= 0) out.Set(s.FirstSet());
    return out;
}

// Draws one index per listed element, even when fn then skips it, so the number of draws depends
// on the set alone. Erasing keeps the order of the rest: from {3, 5, 8} a draw of 1 visits 5 and
// leaves {3, 8}.
template <class Fn>
void RandomVisit(Random& random, const BitArray& set, int count, Fn&& fn) {
    std::vector<int> list;
    for (int i : set.SetBits())
        if (i < count) list.push_back(i);
    while (!list.empty()) {
        const int k = random.rand() % int(list.size());
        fn(list[size_t(k)]);
        list.erase(list.begin() + k);
    }
}

inline BitArray AlternateEdges(const MNMesh& m, const BitArray& E, bool ring) {
    BitArray R(m.nume);
    for (int i : E.SetBits()) {
        const BitArray L = ring ? RingOf(m, One(m.nume, i)) : LoopOf(m, One(m.nume, i));
        const int n = L.NumberSet();
        BitArray S = One(m.nume, i);
        // X is S with its direct neighbours, so B - X holds the loop edges two steps away: from
        // edge 3 of an open loop 0 to 6, the first round adds 1 and 5. Each round that changes S
        // adds an edge of L, so n rounds are enough. On a closed loop of five the two fronts end
        // on adjacent edges: 0, then 2 and 3.
        for (int k = 0; k < n; ++k) {
            const BitArray S0 = S;
            BitArray X = GrowSelection(2, m, S);
            // Neighbouring edges of a quad ring share no vertex, and the side edge between them
            // costs one more grow.
            if (ring) X = GrowSelection(2, m, X);
            const BitArray B = GrowSelection(2, m, X) & L;
            S = S | (((B - X) | S0) & L);
        }
        R |= S;
    }
    return R;
}

inline BitArray Brick(const MNMesh& m, const BitArray& drawn) {
    BitArray T(m.nume), U(m.nume);
    for (int i : drawn.SetBits()) {
        if (U[i]) continue;
        const BitArray E = FacesToEdges(m, EdgeFaces(m, i));
        // Two quads sharing an edge have 4 + 4 - 1 = 7 edges. The f2 test keeps out a border edge
        // whose single face happens to have seven.
        if (E.NumberSet() == 7 && m.e[size_t(i)].f2 >= 0) {
            T.Set(i);
            U |= E;
        }
    }
    return T;
}

inline BitArray Brick2(const MNMesh& m, const BitArray& drawn) {
    BitArray T(m.numv), U(m.numv);
    for (int v : drawn.SetBits()) {
        if (U[v]) continue;
        const BitArray E = FacesToEdges(m, VertexFaces(m, v));
        // Four quads around a vertex have 4 * 4 edges, less the 4 spokes counted twice, which
        // makes 12.
        if (E.NumberSet() == 12) {
            T.Set(v);
            U |= EdgesToVertices(m, E);
        }
    }
    return T;
}

inline BitArray Brick3(const MNMesh& m, const BitArray& drawn) {
    BitArray T(m.nume), U(m.nume);
    for (int i : drawn.SetBits()) {
        if (U[i]) continue;
        const BitArray self = One(m.nume, i);
        const BitArray loopN = (VerticesToEdges(m, EdgeVertices(m, i)) & LoopOf(m, self)) - self;
        const BitArray ringN = (RingOf(m, self) & FacesToEdges(m, EdgeFaces(m, i))) - self;
        // The neighbours are chosen, not edge i itself: up to two along the loop and two across
        // the ring in a regular quad area. Edges claimed in U drop out one by one without stopping
        // the others.
        const BitArray Y = (loopN | ringN) - U;
        T |= Y;
        U |= FacesToEdges(m, EdgesToFaces(m, Y));
    }
    return T;
}

// Empty (size 0) when the seed has no loop neighbour.
inline BitArray BrickCourses(const MNMesh& m, int seed) {
    const BitArray S = One(m.nume, seed);
    const BitArray L = LoopOf(m, S);
    const BitArray P = (VerticesToEdges(m, EdgesToVertices(m, S)) & L) - S;
    if (!P.AnyBitSet()) return BitArray();
    const BitArray N = Lowest(m.nume, P);
    // From the seed, one step along the loop gives N and one step across the ring gives M, so M
    // lies diagonally to the seed and starts the shifted course. If Q is empty, M is empty too and
    // the seed is spread alone.
    const BitArray Q = (RingOf(m, N) & EdgesAround(m, N)) - N;
    const BitArray M = Lowest(m.nume, Q);
    // With the seed at course 0, position 0 and M at (1, 1), the ring pass fills every second
    // course and the loop pass every second position, giving even positions in even courses and
    // odd ones in odd courses.
    return AlternateEdges(m, AlternateEdges(m, S | M, true), false);
}

// The face-based pieces: `piece(f)` gives the edge set w of face f.
template <class Piece>
BitArray FacePieces(const MNMesh& m, const BitArray& cand, Random& random, Piece&& piece) {
    const BitArray EA = FacesToEdges(m, cand);
    BitArray T(m.nume), VE(m.nume), VF(m.numf);
    RandomVisit(random, cand, m.numf, [&](int f) {
        if (VF[f]) return;
        // A piece can come out partial or empty, because edges of faces touched earlier and edges
        // outside the candidate faces are removed. An empty X marks nothing.
        const BitArray X = (piece(f) - VE) & EA;
        T |= X;
        const BitArray F = EdgesToFaces(m, X);
        VE |= FacesToEdges(m, F);
        VF |= F;
    });
    return T;
}

inline BitArray Cross(const MNMesh& m, const BitArray& cand, Random& random) {
    return FacePieces(m, cand, random, [&](int f) { return FaceEdges(m, f); });
}

inline BitArray Star(const MNMesh& m, const BitArray& cand, Random& random) {
    return FacePieces(m, cand, random, [&](int f) {
        const BitArray w = FaceEdges(m, f);
        // Inside a regular quad grid this gives the 4 edges of f and the 4 opposite edges of its
        // neighbours, 8 in all; the neighbours' side edges belong to other rings.
        return RingOf(m, w) & EdgesAround(m, w);
    });
}

inline BitArray Planks3(const MNMesh& m, const BitArray& cand, Random& random) {
    return FacePieces(m, cand, random, [&](int f) {
        BitArray v = FaceEdges(m, f);
        // Each round reaches one face further both ways, so in a large quad grid each of the two
        // ring directions grows from 2 edges to 2 + 4 * 2 = 10.
        for (int k = 0; k < 4; ++k) v = RingOf(m, v) & EdgesAround(m, v);
        return v;
    });
}

// The edge-based pieces: `piece(e)` gives the edge set of edge e before the candidate rule.
template <class Piece>
BitArray EdgePieces(const MNMesh& m, const BitArray& cand, Random& random, Piece&& piece) {
    BitArray T(m.nume), VE(m.nume);
    RandomVisit(random, cand, m.nume, [&](int e) {
        if (VE[e]) return;
        const BitArray D = (piece(e) - VE) & cand;
        T |= D;
        // Marking all edges of the faces around D, not just D, stops two pieces from meeting in
        // one face.
        VE |= EdgesAround(m, D);
    });
    return T;
}

inline BitArray Planks1(const MNMesh& m, const BitArray& cand, Random& random) {
    return EdgePieces(m, cand, random, [&](int e) {
        BitArray B = One(m.nume, e);
        for (int k = 0; k < 4; ++k) B = RingOf(m, B) & EdgesAround(m, B);
        return B;
    });
}

inline BitArray Planks2(const MNMesh& m, const BitArray& cand, Random& random) {
    return EdgePieces(m, cand, random, [&](int a) {
        const BitArray L = LoopOf(m, One(m.nume, a));
        const BitArray E = VerticesToEdges(m, EdgeVertices(m, a)) & L;
        // The loop run grows from edge a to 3 edges in E and to 5 here, provided the loop is long
        // enough.
        const BitArray X = VerticesToEdges(m, EdgesToVertices(m, E)) & LoopOf(m, E);
        return GrowSelection(2, m, X);
    });
}

inline BitArray Planks4(const MNMesh& m, const BitArray& cand, Random& random) {
    return EdgePieces(m, cand, random, [&](int w) {
        const BitArray R = RingOf(m, One(m.nume, w));
        // The level numbers are 1 for vertices, 2 for edges and 3 for faces, matching the sizes of
        // the bit arrays passed.
        const BitArray S = ConvertSelection(1, 3, m, EdgesToVertices(m, R));
        return ConvertSelection(3, 2, m, S);
    });
}

// Each chosen edge claims its faces with all their edges, so no two chosen edges share a face.
inline BitArray Pairs(const MNMesh& m, const BitArray& K, Random& random) {
    BitArray T(m.nume), VE(m.nume);
    RandomVisit(random, K, m.nume, [&](int e) {
        if (VE[e]) return;
        T.Set(e);
        VE |= FacesToEdges(m, EdgeFaces(m, e));
    });
    return T;
}

inline BitArray Tatter(const MNMesh& m, const BitArray& A, int baseSize, int sizeSpread,
                       Random& random) {
    BitArray T(m.nume), VE(m.nume), VV(m.numv);
    int i = 0;
    RandomVisit(random, A, m.numv, [&](int p) {
        if (!VV[p]) {
            BitArray G = One(m.numv, p);
            // Cutting back to A after each step, not once at the end, keeps the patch from growing
            // across vertices outside A.
            for (int k = 0; k < baseSize - 1 + i; ++k) G = GrowSelection(1, m, G) & A;
            // The extra ring of faces around the patch is marked as used too, which leaves a gap
            // before the next patch.
            const BitArray K = GrowSelection(3, m, VerticesToFaces(m, G));
            T |= VerticesToEdges(m, G) - VE;
            VE |= FacesToEdges(m, K);
            VV |= FacesToVertices(m, K);
        }
        // The size advances on skipped vertices as well. With baseSize 2 and sizeSpread 3 the grow
        // counts run 1, 2, 3, 1 and so on over all visits; sizeSpread must be at least 1 for the
        // wrap to happen.
        i = i == sizeSpread - 1 ? 0 : i + 1;
    });
    return T;
}

// ---- meshes -------------------------------------------------------------------------------

// A grid made irregular: some faces merged into n-gons, some poked into triangles, the
// vertices jittered; different for every seed.
inline MNMesh IrregularMesh(unsigned seed) {
    std::mt19937 gen(seed);
    const int n = 6 + int(seed % 5);
    MNMesh m = fixtures::MakeGrid(n, n + int(seed % 3));
    BitArray merged(m.nume);
    for (int e = 0; e < m.nume; ++e)
        if (gen() % 8 == 0) merged.Set(e);
    host::poly::RemoveEdges(m, merged);
    // Sized only now, because removing edges merges faces and changes numf.
    BitArray poked(m.numf);
    for (int f = 0; f < m.numf; ++f)
        if (gen() % 9 == 0) poked.Set(f);
    host::poly::Tessellate(
        m, poked,
        seed % 2 ? host::poly::TessellateMode::ByFace : host::poly::TessellateMode::ByEdge);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    for (int v = 0; v < m.numv; ++v) m.P(v) += Point3(jitter(gen), jitter(gen), jitter(gen));
    return m;
}

// The meshes the comparisons run on: regular ones (a grid, a closed tube with caps, a box)
// and irregular ones.
inline std::vector<MNMesh> ComparisonMeshes() {
    std::vector<MNMesh> meshes;
    meshes.push_back(fixtures::MakeGrid(7, 5));
    meshes.push_back(fixtures::MakeCylinder(7, 4, true));
    meshes.push_back(fixtures::MakeBox());
    // Seeds 1 to 6 take both tessellation modes, odd ones ByFace and even ones ByEdge.
    for (unsigned seed = 1; seed <= 6; ++seed) meshes.push_back(IrregularMesh(seed));
    return meshes;
}

// A random subset of about half the elements.
inline BitArray RandomSubset(int size, unsigned seed) {
    std::mt19937 gen(seed);
    BitArray s(size);
    for (int i = 0; i < size; ++i)
        if (gen() % 2) s.Set(i);
    return s;
}

}  // namespace tarvex::testing::reference
