// Tables of selection-tool calls and the runner that checks them on both paths.
//
// A case names a mesh, the mesh's selection level, the elements selected before the call, the
// function's own arguments and the selection expected afterwards. The runner checks, on the
// Editable Poly path and on the Edit Poly modifier path alike, that the call gives the
// expected selection and result, leaves the mesh valid, and undoes (inside a hold) to exactly
// the selection of every level before it.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace seltest {

using tarvex::testing::HostFixture;
using tarvex::testing::PathCase;

// Short forms of the argument values the case tables pass.
inline const Value kTrue = Value::True();
inline const Value kFalse = Value::False();
inline Value I(int i) {
    return Value::Integer(i);
}
inline Value F(float f) {
    return Value::Float(f);
}
inline Value P(float x, float y, float z) {
    return Value::Point3(Point3(x, y, z));
}

// Grid numbering by position (see fixtures::MakeGrid).
struct Grid {
    int nx, ny;
    MNMesh mesh;
    Grid(int nx_, int ny_) : nx(nx_), ny(ny_), mesh(fixtures::MakeGrid(nx_, ny_)) {}
    int V(int i, int j) const { return fixtures::GridVert(nx, i, j); }
    int F(int i, int j) const { return fixtures::GridFace(nx, i, j); }
    int E(int i0, int j0, int i1, int j1) const {
        return mesh.FindEdgeFromVertToVert(V(i0, j0), V(i1, j1));
    }
    // The edge from (i, j) to (i+1, j), and from (i, j) to (i, j+1).
    int H(int i, int j) const { return E(i, j, i + 1, j); }
    int Up(int i, int j) const { return E(i, j, i, j + 1); }
};

// A grid whose last face (the corner cell at (nx-1, ny-1)) is cut along its diagonal into two
// triangles: T1 = (nx-1, ny-1), (nx, ny-1), (nx, ny) is face numf-2 of the result and
// T2 = (nx-1, ny-1), (nx, ny), (nx-1, ny) is face numf-1. All other faces keep their numbers.
inline MNMesh MakeGridWithSplitCorner(int nx, int ny) {
    MNMeshInput in = fixtures::GridInput(nx, ny, 1.0f, false);
    in.faceDegrees.pop_back();
    in.corners.resize(in.corners.size() - 4);
    const int a = fixtures::GridVert(nx, nx - 1, ny - 1), b = fixtures::GridVert(nx, nx, ny - 1);
    const int c = fixtures::GridVert(nx, nx, ny), d = fixtures::GridVert(nx, nx - 1, ny);
    in.AddFace({a, b, c});
    in.AddFace({a, c, d});
    return MNMesh::FromInput(in);
}

// An interior pole of valence 5 ringed by quads: vertex 0 at the centre; ring vertices 1..10
// at radius 1 (odd numbers are the five spokes' outer ends, called S0..S4 = 1, 3, 5, 7, 9;
// even numbers lie between them); outer vertices 11..20 at radius 2, outer vertex 11 + k
// beyond ring vertex 1 + k. Faces 0..4 are the quads around the centre, faces 5..14 the outer
// ring of quads. The spokes' outer ends have valence 4; the ring vertices between them are
// interior poles of valence 3; the outer vertices lie on the border.
inline MNMesh MakePole5() {
    MNMeshInput in;
    in.verts.emplace_back(0.0f, 0.0f, 0.0f);
    for (float radius : {1.0f, 2.0f})
        for (int k = 0; k < 10; ++k) {
            const double angle = 2.0 * 3.14159265358979323846 * k / 10.0;
            in.verts.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0.0);
        }
    auto ring = [](int k) { return 1 + (k % 10); };
    auto outer = [](int k) { return 11 + (k % 10); };
    for (int s = 0; s < 5; ++s) in.AddFace({0, ring(2 * s), ring(2 * s + 1), ring(2 * s + 2)});
    for (int k = 0; k < 10; ++k) in.AddFace({ring(k), outer(k), outer(k + 1), ring(k + 1)});
    return MNMesh::FromInput(in);
}

inline int Edge(const MNMesh& mesh, int a, int b) {
    return mesh.FindEdgeFromVertToVert(a, b);
}

// The edges joining consecutive vertices of a chain.
inline std::vector<int> ChainEdges(const MNMesh& mesh, const std::vector<int>& verts) {
    std::vector<int> edges;
    for (size_t k = 1; k < verts.size(); ++k) edges.push_back(Edge(mesh, verts[k - 1], verts[k]));
    return edges;
}

// Elements of one level.
struct Picked {
    int level = 0;
    std::vector<int> items;
};

struct SelectionCase {
    std::string name;
    MNMesh mesh;
    int meshLevel = 0;                            // the mesh's selection level during the call
    std::vector<Picked> before;                   // selected before the call (any levels)
    std::vector<Value> own;                       // the function's own arguments
    Picked after;                                 // the selection expected afterwards at its level
    std::optional<Value> returns = std::nullopt;  // the expected result, when checked
};

inline int LevelCount(const MNMesh& mesh, int level) {
    return level == 1 ? mesh.numv : level == 2 ? mesh.nume : level == 3 ? mesh.numf : 0;
}

inline BitArray SetOf(int size, const std::vector<int>& items) {
    BitArray set(size);
    for (int i : items) set.Set(i);
    return set;
}

// Sets the selection level and the selected flags of the levels named in `picks` (others
// are cleared) on the live mesh of a path.
inline void Prepare(MNMesh& mesh, int meshLevel, const std::vector<Picked>& picks) {
    mesh.ClearVFlags(MN_SEL);
    mesh.ClearEFlags(MN_SEL);
    mesh.ClearFFlags(MN_SEL);
    for (const Picked& pick : picks) {
        const BitArray set = SetOf(LevelCount(mesh, pick.level), pick.items);
        if (pick.level == 1) mesh.VertexSelect(set);
        if (pick.level == 2) mesh.EdgeSelect(set);
        if (pick.level == 3) mesh.FaceSelect(set);
    }
    mesh.selLevel = meshLevel;
}

struct AllSelections {
    std::vector<int> verts, edges, faces;
    friend bool operator==(const AllSelections&, const AllSelections&) = default;
};

inline AllSelections SelectionsOf(const MNMesh& mesh) {
    using tarvex::testing::Selected;
    return {Selected(mesh, 1), Selected(mesh, 2), Selected(mesh, 3)};
}

inline std::vector<Point3> PositionsOf(const MNMesh& mesh) {
    std::vector<Point3> out;
    for (int v = 0; v < mesh.numv; ++v) out.push_back(mesh.P(v));
    return out;
}

inline std::vector<Value> CallArgs(const PathCase& path, const std::vector<Value>& own) {
    std::vector<Value> args{tarvex::testing::NodeArg(path.node)};
    args.insert(args.end(), own.begin(), own.end());
    args.push_back(path.UseModifierArg());
    args.push_back(path.ModifierArg());
    return args;
}

inline std::vector<int> Sorted(std::vector<int> items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

class SelectionToolTest : public HostFixture {
  protected:
    // Checks one case of `function` on both paths (see the top of this file).
    void Check(const char* function, const SelectionCase& c) {
        SCOPED_TRACE(std::string(function) + ": " + c.name);
        ForBothPaths(c.mesh, [&](PathCase& path) {
            MNMesh& mesh = *path.mesh;
            Prepare(mesh, c.meshLevel, c.before);
            const AllSelections before = SelectionsOf(mesh);
            Hold().Begin();
            const Value result = tarvex::testing::Call(function, CallArgs(path, c.own));
            Hold().Accept(function);
            EXPECT_EQ(tarvex::testing::Selected(mesh, c.after.level), Sorted(c.after.items));
            if (c.returns) {
                EXPECT_TRUE(result == *c.returns) << result.ToString();
            }
            EXPECT_MESH_VALID(mesh);
            if (Hold().CanUndo()) Hold().Undo();
            EXPECT_EQ(SelectionsOf(mesh), before) << "undo";
        });
    }

    void CheckAll(const char* function, const std::vector<SelectionCase>& cases) {
        for (const SelectionCase& c : cases) Check(function, c);
    }

    // Calls `function` `times` times in one hold on each path and checks that both paths end
    // with the same selections and positions, keep the mesh valid, and undo to the state
    // before the calls.
    void CheckPathsAgree(const char* function, const MNMesh& start, int meshLevel,
                         const std::vector<Picked>& picks, const std::vector<Value>& own,
                         int times = 1) {
        std::vector<AllSelections> results;
        std::vector<std::vector<Point3>> positions;
        ForBothPaths(start, [&](PathCase& path) {
            MNMesh& mesh = *path.mesh;
            Prepare(mesh, meshLevel, picks);
            const AllSelections before = SelectionsOf(mesh);
            const std::vector<Point3> placedBefore = PositionsOf(mesh);
            Hold().Begin();
            for (int k = 0; k < times; ++k) tarvex::testing::Call(function, CallArgs(path, own));
            Hold().Accept(function);
            results.push_back(SelectionsOf(mesh));
            positions.push_back(PositionsOf(mesh));
            EXPECT_MESH_VALID(mesh);
            if (Hold().CanUndo()) Hold().Undo();
            EXPECT_EQ(SelectionsOf(mesh), before) << "undo";
            EXPECT_TRUE(PositionsOf(mesh) == placedBefore) << "undo of positions";
        });
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0], results[1]) << "the two paths disagree";
        EXPECT_TRUE(positions[0] == positions[1]) << "the two paths disagree on positions";
    }
};

// Printing for EXPECT_EQ on AllSelections.
inline std::ostream& operator<<(std::ostream& out, const AllSelections& s) {
    auto list = [&](const std::vector<int>& items) {
        out << "{";
        for (size_t k = 0; k < items.size(); ++k) out << (k ? ", " : "") << items[k];
        out << "}";
    };
    out << "verts ";
    list(s.verts);
    out << " edges ";
    list(s.edges);
    out << " faces ";
    list(s.faces);
    return out;
}

}  // namespace seltest
