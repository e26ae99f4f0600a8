// Helpers of the loop-tool tests: selecting edges and vertices on the working mesh, reading
// positions, watching the undo system's suspend calls, the modifier's vertex writes and the
// listener.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/host_fixture.h"
#include "support/mesh_fixtures.h"

namespace tarvex::testing {

inline int EdgeOf(const MNMesh& mesh, int a, int b) {
    const int e = mesh.FindEdgeFromVertToVert(a, b);
    EXPECT_GE(e, 0) << "no edge " << a << "-" << b;
    return e;
}

// Selects exactly these edges (all others cleared) by writing the flags.
inline void SelectEdges(MNMesh& mesh, const std::vector<int>& edges) {
    BitArray set(mesh.nume);
    for (int e : edges) set.Set(e);
    mesh.EdgeSelect(set);
}

// The edges joining consecutive vertices of a path.
inline std::vector<int> PathEdges(const MNMesh& mesh, const std::vector<int>& path,
                                  bool closed = false) {
    std::vector<int> edges;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        edges.push_back(EdgeOf(mesh, path[i], path[i + 1]));
    if (closed && path.size() > 2) edges.push_back(EdgeOf(mesh, path.back(), path.front()));
    return edges;
}

inline void SelectVertices(MNMesh& mesh, const std::vector<int>& vertices) {
    BitArray set(mesh.numv);
    for (int v : vertices) set.Set(v);
    mesh.VertexSelect(set);
}

inline std::vector<Point3> Positions(const MNMesh& mesh) {
    std::vector<Point3> out;
    for (int v = 0; v < mesh.numv; ++v) out.push_back(mesh.P(v));
    return out;
}

inline bool AllFinite(const MNMesh& mesh) {
    for (int v = 0; v < mesh.numv; ++v) {
        const Point3& p = mesh.P(v);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    }
    return true;
}

inline ::testing::AssertionResult Near(const Point3& got, const Point3& want, float tol = 1e-5f) {
    if (Distance(got, want) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x << ", "
           << want.y << ", " << want.z << ")";
}

// Positions equal to a snapshot everywhere except at the listed vertices.
inline ::testing::AssertionResult UnchangedExcept(const MNMesh& mesh,
                                                  const std::vector<Point3>& before,
                                                  const std::vector<int>& except = {}) {
    for (int v = 0; v < mesh.numv; ++v) {
        if (std::find(except.begin(), except.end(), v) != except.end()) continue;
        // Bit for bit, so that a coordinate that is not a number counts as unchanged too.
        if (std::memcmp(&mesh.P(v), &before[size_t(v)], sizeof(Point3)) != 0)
            return ::testing::AssertionFailure() << "vertex " << v << " moved";
    }
    return ::testing::AssertionSuccess();
}

// Forwards to the host's undo system and counts the library's suspend and resume calls.
class CountingHold : public Hold {
  public:
    int Holding() override { return host::undo::TheUndo().Holding(); }
    void Put(std::unique_ptr<RestoreObj> rec) override {
        host::undo::TheUndo().Put(std::move(rec));
    }
    void Begin() override { host::undo::TheUndo().Begin(); }
    void Accept(const std::string& name) override { host::undo::TheUndo().Accept(name); }
    void Cancel() override { host::undo::TheUndo().Cancel(); }
    void Suspend() override {
        ++suspends;
        host::undo::TheUndo().Suspend();
    }
    void Resume() override {
        ++resumes;
        host::undo::TheUndo().Resume();
    }
    int suspends = 0, resumes = 0;
};

// Installs a CountingHold for its lifetime.
class HoldCounter {
  public:
    HoldCounter() { SetTheHold(&hold); }
    ~HoldCounter() { SetTheHold(&host::undo::TheUndo()); }
    CountingHold hold;
};

// An Edit Poly modifier that records every vertex-position write and can be told to fail.
class RecordingModifier : public EditPolyModifier {
  public:
    struct Write {
        std::vector<int> vertices;
        Point3 position;
        bool suspended;
    };
    void EpSetVertexPositions(const BitArray& verts, Point3 p, INode* node = nullptr) override {
        if (failAt >= 0 && int(writes.size()) == failAt) throw std::runtime_error("write refused");
        writes.push_back({verts.ToIndices(), p, host::undo::TheUndo().Suspended()});
        EditPolyModifier::EpSetVertexPositions(verts, p, node);
    }
    void EpModCommit(TimeValue t) override {
        editModeAtCommit = GetCOREInterface()->GetEditMode();
        EditPolyModifier::EpModCommit(t);
    }
    std::vector<Write> writes;
    int failAt = -1;
    int editModeAtCommit = -1;
};

// The loop tools' tests: both paths, listener capture, the recording modifier.
class LoopToolTest : public HostFixture {
  protected:
    LoopToolTest() {
        Engine().SetOutput([this](std::string_view text) { listener += text; });
    }
    ~LoopToolTest() override { Engine().SetOutput({}); }

    // A scene whose node carries a RecordingModifier (the modifier path).
    PathCase SetupRecording(MNMesh mesh) {
        PathCase c = SetupPath(Path::EditablePoly, std::move(mesh));
        auto* mod = static_cast<RecordingModifier*>(
            TheScene().AddModifier(c.node, std::make_unique<RecordingModifier>()));
        TheScene().modPanelCurrent = mod;
        c.path = Path::Modifier;
        c.mod = mod;
        c.mesh = &mod->output();
        Engine().SetOutput([this](std::string_view text) { listener += text; });
        return c;
    }
    static RecordingModifier& Recorder(PathCase& c) {
        return *static_cast<RecordingModifier*>(c.mod);
    }

    std::string listener;
};

}  // namespace tarvex::testing
