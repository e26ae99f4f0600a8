// The similar, spatial, region, random, numeric and rotate tools refuse a value of the wrong
// kind in any of their own arguments with a script error, before changing anything, on both
// paths.
#include <gtest/gtest.h>

#include "selection_cases.h"

namespace seltest {
namespace {

using tarvex::testing::Call;

struct Signature {
    const char* function;
    std::vector<Value> own;  // valid values
    size_t read = 99;        // how many of them the call reads at face level
};

class SelectionArgumentsTest : public SelectionToolTest {};

TEST_F(SelectionArgumentsTest, AWrongKindChangesNothing) {
    const Value i = Value::Integer(1), f = Value::Float(30.0f), b = Value::True();
    const Value p = Value::Point3(Point3(0, 0, 1));
    const std::vector<Signature> signatures{
        {"TarvSimilarSelect", {i, i, i, i, i}, 4},  // p5 is not read at face level
        {"TarvPerspectiveSelect", {f, p, b, b}},
        {"TarvPerspectiveGrow", {f, p}},
        {"TarvDistanceSelect", {f, p, p}},
        {"TarvNormalSelect", {i, f, b}},
        {"TarvSelectHalf", {i, b, b}},
        {"TarvSymmetrySelect", {i}},
        {"TarvOutline", {b}},
        {"TarvSelectTops", {b}},
        {"TarvConvexConcave", {f, i}},
        {"TarvGetHardEdges", {b}},
        {"TarvRandomGrowShrink", {b}},
        {"TarvRandomSelect", {i, i, i, b}},
        {"TarvEvenOdd", {i, i, b}},
        {"TarvNthselect", {i, b, b}},
        {"TarvNumericFaces", {i, i, b}},
        {"TarvNumericVerts", {i, i, b}},
        {"TarvNumericEdges", {b}},
        {"TarvRotateSel", {f, i, p}},
    };
    const Value junk = Value::String("junk");
    for (const Signature& s : signatures) {
        ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& path) {
            Prepare(*path.mesh, 3, {{3, {4}}});
            EXPECT_NO_THROW(Call(s.function, CallArgs(path, s.own)))
                << s.function << " with valid arguments";
        });
        for (size_t k = 0; k < std::min(s.own.size(), s.read); ++k)
            ForBothPaths(fixtures::MakeGrid(3, 3), [&](PathCase& path) {
                SCOPED_TRACE(std::string(s.function) + " argument " + std::to_string(k + 2));
                MNMesh& mesh = *path.mesh;
                Prepare(mesh, 3, {{1, {0, 5}}, {2, {3}}, {3, {4}}});
                const AllSelections before = SelectionsOf(mesh);
                const std::vector<Point3> placed = PositionsOf(mesh);
                std::vector<Value> own = s.own;
                own[k] = junk;
                EXPECT_THROW(Call(s.function, CallArgs(path, own)), ScriptError);
                EXPECT_EQ(SelectionsOf(mesh), before);
                EXPECT_TRUE(PositionsOf(mesh) == placed);
                EXPECT_EQ(mesh.selLevel, 3);
            });
    }
}

}  // namespace
}  // namespace seltest
