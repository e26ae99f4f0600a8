// Random meshes and random operations for the kernel's randomised tests.
#pragma once

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "host/poly/poly_ops.h"
#include "platform/mesh_check.h"
#include "support/mesh_fixtures.h"

namespace kernel_test {

// CheckMesh, plus: no two edges join the same two vertices.
inline std::string Validity(const MNMesh& m) {
    // CheckMesh goes first because the loop below uses the edge numbers in vedg as indices without
    // checking them.
    std::string fault = CheckMesh(m);
    if (!fault.empty()) return fault;
    for (int v = 0; v < m.numv; ++v) {
        // Sorting puts equal neighbours side by side: 5, 2, 5 becomes 2, 5, 5, and adjacent_find
        // stops at the pair.
        std::vector<int> others;
        for (int e : m.vedg[size_t(v)]) others.push_back(m.e[size_t(e)].OtherVert(v));
        std::sort(others.begin(), others.end());
        if (std::adjacent_find(others.begin(), others.end()) != others.end())
            return "vertex " + std::to_string(v) + " has two edges to one neighbour";
    }
    return {};
}

// All draws come from the one generator, so a seed repeats its run as long as the draws keep their
// order; an added or dropped draw changes what follows it.
class RandomEditor {
  public:
    explicit RandomEditor(unsigned seed) : rng_(seed) {}

    // Both ends are included and lo must not exceed hi, so a caller picking an index passes n - 1
    // and first makes sure that n is above 0.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    MNMesh RandomMesh() {
        switch (Int(0, 5)) {
            case 0:
                return fixtures::MakeGrid(Int(1, 6), Int(1, 5));
            case 1:
                return fixtures::MakeCylinder(Int(3, 7), Int(1, 3), Chance(0.7));
            case 2:
                return fixtures::MakeTriangleFan(Int(3, 8));
            case 3:
                return fixtures::MakeSeamStrip();
            case 4:
                return fixtures::MakeBox();
            default: {
                MNMesh m = fixtures::MakeGrid(Int(2, 5), Int(2, 5));
                m.f[0].smGroup = 3;
                m.f[0].SetFlag(MN_SEL);
                return m;
            }
        }
    }

    // A random set of about `fraction` of n elements (at least one when n > 0).
    BitArray RandomSet(int n, double fraction) {
        BitArray set(n);
        for (int i = 0; i < n; ++i)
            if (Chance(fraction)) set.Set(i);
        // In small meshes the draws often all miss: 10 elements at 0.08 stay unset in about 43% of
        // calls (0.92 to the tenth), and one is then picked outright. For n = 0 the set stays
        // empty.
        if (n > 0 && set.IsEmpty()) set.Set(Int(0, n - 1));
        return set;
    }
    double Fraction() { return Chance(0.5) ? 0.08 : Real(0.0f, 0.6f); }

    // Applies one random operation; returns its description.
    std::string ApplyRandom(MNMesh& m) {
        using namespace tarvex::host::poly;
        // Deletions are rarer than the rest, so that sequences keep a mesh to work on.
        static constexpr int kWeights[] = {3, 1, 2, 3, 3, 3, 3, 2, 1, 1, 1, 1, 1, 1};
        // The position drawn from kWeights is the case number below, with the last one, 13, going
        // to default, so the table and the cases must change together. The weights add up to 26:
        // dividing an edge has 3 chances in 26, the three deletions together as many.
        const int op =
            std::discrete_distribution<int>(std::begin(kWeights), std::end(kWeights))(rng_);
        switch (op) {
            case 0:
                if (m.nume == 0) break;
                DivideEdge(m, Int(0, m.nume - 1), Real(0.0f, 1.0f), Chance(0.5));
                return "divide edge";
            case 1:
                CreateVertex(m, {Real(-1, 1), Real(-1, 1), Real(-1, 1)}, Chance(0.5));
                return "create vertex";
            case 2: {
                // A triangle on a border edge, or a random corner list (mostly refused).
                std::vector<int> corners;
                // Each border edge is taken with a chance of 0.3 until one is. The triangle lists
                // its ends as v2, v1, against the edge's stored direction, and its new vertex
                // stays in the mesh even if the face is refused.
                for (int e = 0; e < m.nume && corners.empty(); ++e)
                    if (m.e[size_t(e)].f2 < 0 && Chance(0.3)) {
                        const int v = CreateVertex(m, {Real(-1, 1), Real(-1, 1), 2.0f}, false);
                        corners = {m.e[size_t(e)].v2, m.e[size_t(e)].v1, v};
                    }
                // These corners are drawn independently and may repeat. With fewer than three
                // vertices the list stays empty and the step changes nothing.
                if (corners.empty() && m.numv >= 3)
                    for (int k = Int(3, 5); k > 0; --k) corners.push_back(Int(0, m.numv - 1));
                if (!corners.empty())
                    CreateFace(m, corners.data(), int(corners.size()), Chance(0.5));
                return "create face";
            }
            case 3:
                ConnectVertices(m, RandomSet(m.numv, Fraction()));
                return "connect vertices";
            case 4: {
                // The second and third settings are each left at 0 in about 70% of draws, so both
                // are 0 in about half (0.7 * 0.7).
                ConnectSettings s{Int(1, 3), Chance(0.3) ? Int(-100, 100) : 0,
                                  Chance(0.3) ? Int(-100, 100) : 0};
                ConnectEdges(m, RandomSet(m.nume, Fraction()), s);
                return "connect edges";
            }
            case 5:
                RemoveEdges(m, RandomSet(m.nume, Fraction()));
                return "remove edges";
            case 6:
                RemoveVertices(m, RandomSet(m.numv, Fraction()));
                return "remove vertices";
            case 7:
                CollapseEdges(m, RandomSet(m.nume, Chance(0.5) ? 0.05 : 0.2));
                return "collapse edges";
            case 8:
                DeleteFaces(m, RandomSet(m.numf, 0.1), Chance(0.5));
                return "delete faces";
            case 9:
                DeleteVertices(m, RandomSet(m.numv, 0.05), Chance(0.5));
                return "delete vertices";
            case 10:
                DeleteEdges(m, RandomSet(m.nume, 0.05), Chance(0.5));
                return "delete edges";
            case 11:
                RemoveIsolatedVertices(m);
                return "remove isolated vertices";
            case 12:
                // The low rate holds down growth over a long sequence, since each chosen quad
                // becomes four faces.
                Tessellate(m, RandomSet(m.numf, 0.15), TessellateMode::ByFace);
                return "tessellate by face";
            default:
                Tessellate(m, RandomSet(m.numf, 0.15), TessellateMode::ByEdge);
                return "tessellate by edge";
        }
        // Reached only from the edge division, when the mesh has no edges left.
        return "nothing";
    }

  private:
    std::mt19937 rng_;
};

}  // namespace kernel_test
