// The selection tools that split their passes over threads give the same selection on one
// thread as on many, on a mesh large enough to be split.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "random_meshes.h"
#include "selection_cases.h"

namespace seltest {
namespace {

using tarvex::testing::Call;

class SelectionThreadsTest : public SelectionToolTest {};

TEST_F(SelectionThreadsTest, OneThreadAndManyAgree) {
    const MNMesh start = RandomSymmetricMesh(40, 60, 21);
    struct Run {
        const char* function;
        int level;
        std::vector<Value> own;
        int everyNth;  // selects every n-th element before the call
    };
    const Value on = Value::Integer(1), off = Value::Integer(0);
    const std::vector<Run> runs{
        {"TarvSimilarSelect", 1, {on, on, on, on, on}, 997},  // a few groups: one pass
        {"TarvSimilarSelect", 2, {on, on, off, on, off}, 7},  // many groups: the indexes
        {"TarvSimilarSelect", 3, {off, on, on, on, off}, 5},
        {"TarvSymmetrySelect", 2, {Value::Integer(0)}, 9},
        {"TarvConvexConcave", 1, {Value::Float(0.05f), Value::Integer(3)}, 1000000},
        {"TarvDistanceSelect",
         3,
         {Value::Float(40), Value::Point3(0, 0, 0), Value::Point3(0, 60, 0)},
         1000000},
    };
    PathCase path = SetupPath(tarvex::testing::Path::EditablePoly, start);
    MNMesh& mesh = *path.mesh;
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.function) + " at level " + std::to_string(run.level));
        std::vector<int> picked;
        for (int i = 0; i < LevelCount(mesh, run.level); i += run.everyNth) picked.push_back(i);
        std::vector<std::vector<int>> results;
        for (int threads : {1, 8}) {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                      size_t(threads));
            Prepare(mesh, run.level, {{run.level, picked}});
            Call(run.function, CallArgs(path, run.own));
            results.push_back(tarvex::testing::Selected(mesh, run.level));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_GT(results[0].size(), picked.size() / 2);
    }
}

}  // namespace
}  // namespace seltest
