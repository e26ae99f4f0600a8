// TarvTopoEdgeDir against its steps taken literally with the kernel's operations: the
// candidate faces tessellated by face, then the edges of the faces at the new vertices that do
// not end at one of them removed (the sets made by the whole-mesh conversions).
#include <gtest/gtest.h>

#include "frame/topology_ops.h"
#include "host/poly/poly_ops.h"
#include "platform/mesh_levels.h"
#include "support/host_fixture.h"
#include "topology/topology_frame.h"
#include "topology_reference.h"

namespace tarvex::testing {
namespace {

namespace ref = reference;

MNMesh EdgeDirectionByItsSteps(MNMesh m, bool selectedOnly) {
    const BitArray faces =
        topology::CandidateSet(m, MNM_SL_FACE, selectedOnly, topology::AtObjectLevel::Everything);
    const int first = m.numv;
    host::poly::Tessellate(m, faces, host::poly::TessellateMode::ByFace);
    BitArray added(m.numv);
    if (m.numv > first) added.SetRange(first, m.numv);
    host::poly::RemoveEdges(m,
                            FacesToEdges(m, VerticesToFaces(m, added)) - VerticesToEdges(m, added));
    return m;
}

bool SameShape(const MNMesh& a, const MNMesh& b) {
    if (a.numv != b.numv || a.numf != b.numf) return false;
    for (int v = 0; v < a.numv; ++v)
        if (!(a.P(v) == b.P(v))) return false;
    for (int f = 0; f < a.numf; ++f)
        if (a.f[size_t(f)].vtx != b.f[size_t(f)].vtx) return false;
    return true;
}

class EdgeDirection : public BothPathsTest {
  protected:
    EdgeDirection() { Engine(); }  // the Editable Poly path runs script commands
    // The modifier shows its own sub-object level on its output: set it to the mesh's.
    PathCase Setup(MNMesh mesh) {
        const int level = mesh.selLevel;
        PathCase c = BothPathsTest::Setup(std::move(mesh));
        if (c.OnModifier()) c.mod->SetEPolySelLevel(host::EPolyLevelOfMeshLevel(level));
        return c;
    }
};

TEST_P(EdgeDirection, RemovesTheOldEdgesOfTheTessellatedFaces) {
    unsigned seed = 0;
    for (const MNMesh& start : ref::ComparisonMeshes()) {
        for (bool selectedOnly : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "mesh " << seed / 2 << ", selectedOnly " << selectedOnly);
            MNMesh m = start;
            // The tool works at edge level (or on everything at object level).
            SelectElements(m, MNM_SL_EDGE, ref::RandomSubset(m.nume, ++seed));
            m.selLevel = seed % 3 == 0 ? MNM_SL_OBJECT : MNM_SL_EDGE;
            const MNMesh expected = EdgeDirectionByItsSteps(m, selectedOnly);
            PathCase c = Setup(m);
            ASSERT_EQ(Call("TarvTopoEdgeDir", c.Args({Value::Bool(selectedOnly)})), Value::Ok());
            EXPECT_MESH_VALID(*c.mesh);
            EXPECT_TRUE(SameShape(*c.mesh, expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EdgeDirection, AllPaths, PathTestName);

}  // namespace
}  // namespace tarvex::testing
