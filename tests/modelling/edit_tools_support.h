// Helpers of the build-tool and edge-edit tests: what a mesh looks like (for undo walk-backs),
// which faces a call made or changed, and running a tool inside `undo on` on either path.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "modelling/loop_tools_support.h"

namespace tarvex::testing {

// Everything one `max undo` must give back: counts, positions, corner lists and selections.
struct MeshState {
    int numv = 0, nume = 0, numf = 0;
    std::vector<Point3> positions;
    std::vector<std::vector<int>> corners;
    std::vector<int> selected[3];

    static MeshState Of(const MNMesh& mesh) {
        MeshState s;
        s.numv = mesh.numv;
        s.nume = mesh.nume;
        s.numf = mesh.numf;
        s.positions = Positions(mesh);
        for (int f = 0; f < mesh.numf; ++f)
            s.corners.emplace_back(mesh.f[size_t(f)].vtx.begin(), mesh.f[size_t(f)].vtx.end());
        for (int level = 1; level <= 3; ++level) s.selected[level - 1] = Selected(mesh, level);
        return s;
    }
    bool operator==(const MeshState& o) const {
        return std::tie(numv, nume, numf, positions, corners, selected[0], selected[1],
                        selected[2]) == std::tie(o.numv, o.nume, o.numf, o.positions, o.corners,
                                                 o.selected[0], o.selected[1], o.selected[2]);
    }
};

// A face by the positions of its corners, rotated to start at the smallest: the same face
// before and after a call, whatever the numbering.
inline std::vector<std::tuple<float, float, float>> FaceKey(const MNMesh& mesh, int f) {
    std::vector<std::tuple<float, float, float>> key;
    for (int c : mesh.f[size_t(f)].vtx) key.emplace_back(mesh.P(c).x, mesh.P(c).y, mesh.P(c).z);
    std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
    return key;
}

// The faces of `after` that `before` did not have as they are: what a call made or touched.
inline std::vector<int> MadeOrTouchedFaces(const MNMesh& before, const MNMesh& after) {
    std::map<std::vector<std::tuple<float, float, float>>, int> old;
    for (int f = 0; f < before.numf; ++f) ++old[FaceKey(before, f)];
    std::vector<int> out;
    for (int f = 0; f < after.numf; ++f) {
        auto it = old.find(FaceKey(after, f));
        if (it == old.end() || it->second == 0)
            out.push_back(f);
        else
            --it->second;
    }
    return out;
}

// The degrees of the listed faces that are not quads ("face: degree").
inline std::vector<std::string> NonQuads(const MNMesh& mesh, const std::vector<int>& faces) {
    std::vector<std::string> out;
    for (int f : faces)
        if (mesh.f[size_t(f)].deg != 4)
            out.push_back(std::to_string(f) + ": " + std::to_string(mesh.f[size_t(f)].deg));
    return out;
}

// Sets the working mesh's selection level on the path of `c` (the modifier keeps a level of
// its own, which its output mesh follows).
inline void SetLevel(PathCase& c, int meshLevel) {
    if (c.mod)
        c.mod->SetEPolySelLevel(host::EPolyLevelOfMeshLevel(meshLevel));
    else
        c.poly->SetEPolySelLevel(host::EPolyLevelOfMeshLevel(meshLevel));
}

// The call text of a library function on the selected node, on the path of `c`:
// "Name $ <own> (Tarvex.isEP()) (modpanel.getcurrentobject())".
inline std::string OnSelection(const std::string& name, const std::string& own = "") {
    return name + " $ " + (own.empty() ? "" : own + " ") +
           "(Tarvex.isEP()) (modpanel.getcurrentobject())";
}

}  // namespace tarvex::testing
