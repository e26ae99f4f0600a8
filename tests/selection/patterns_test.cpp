// Pattern selection on both paths: TarvPattern1 to TarvPattern8, TarvPatternDots,
// TarvPatternChecker, TarvPatternGrowline and TarvPatternOnering.
#include <gtest/gtest.h>

#include "selection_cases.h"

namespace seltest {
namespace {

using Cases = std::vector<SelectionCase>;

// Runs selection patterns from small seeds on quad grids and compares the outcome with index
// lists. The first two tests pass tables to Check and CheckAll. A case holds a name, a mesh, the
// working level, the starting selections, the tool's arguments, the expected level with its
// indices, and sometimes an expected return value. The expected level may differ from the working
// level, so that a case can look at a selection the call has to leave alone. The last test has no
// expected lists: it runs the twelve patterns through CheckPathsAgree, which holds the two paths
// against each other.
class PatternTest : public SelectionToolTest {};

TEST_F(PatternTest, CheckerDotsGrowline) {
    const Grid g(5, 5);
    // The eight neighbours of V(2,2), diagonal ones included; V(2,2) itself is left out because
    // the pattern drops the vertex it starts from.
    const std::vector<int> block3x3{g.V(1, 1), g.V(2, 1), g.V(3, 1), g.V(1, 2),
                                    g.V(3, 2), g.V(1, 3), g.V(2, 3), g.V(3, 3)};
    std::vector<int> facesAround;
    // Columns and rows 1 to 3 give nine faces, and the condition drops the middle one, F(2,2),
    // which leaves eight. Four of them touch F(2,2) at a corner only, so growth across edges alone
    // would not match.
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i)
            if (i != 2 || j != 2) facesAround.push_back(g.F(i, j));
    // Around edge H(2,2): GrowSelection reaches the six edges at its ends; the faces beside
    // those edges (a 3 x 2 block) hold ten more edges.
    const std::vector<int> edgeDots{g.H(2, 2),  g.H(1, 1),  g.H(2, 1), g.H(3, 1),
                                    g.H(1, 3),  g.H(2, 3),  g.H(3, 3), g.Up(1, 1),
                                    g.Up(1, 2), g.Up(4, 1), g.Up(4, 2)};
    // On vertices, this pattern and TarvPatternDots divide the eight neighbours of V(2,2) between
    // them: the four reached along an edge here, the four diagonal ones there. Together they make
    // up block3x3.
    Check("TarvPatternChecker", {"vertex: an interior vertex gives its four edge neighbours",
                                 g.mesh,
                                 1,
                                 {{1, {g.V(2, 2)}}},
                                 {},
                                 {1, {g.V(1, 2), g.V(3, 2), g.V(2, 1), g.V(2, 3)}},
                                 Value::Ok()});
    // The count behind edgeDots: the 3 x 2 block has 9 horizontal and 8 upright edges, 17 in all.
    // Taking away the six grown edges and H(2,2) leaves the ten on the block's rim, and H(2,2) is
    // then put back, which makes 11.
    CheckAll("TarvPatternDots",
             Cases{
                 {"vertex: an interior vertex gives its four diagonal vertices",
                  g.mesh,
                  1,
                  {{1, {g.V(2, 2)}}},
                  {},
                  {1, {g.V(1, 1), g.V(3, 1), g.V(1, 3), g.V(3, 3)}},
                  Value::Ok()},
                 {"edge: the edge stays, the edges of the faces around its growth are added",
                  g.mesh,
                  2,
                  {{2, {g.H(2, 2)}}},
                  {},
                  {2, edgeDots}},
                 {"an empty selection stays empty", g.mesh, 3, {}, {}, {3, {}}},
             });
    CheckAll("TarvPatternGrowline", Cases{
                                        {"vertex: the 3 x 3 block around a vertex without it",
                                         g.mesh,
                                         1,
                                         {{1, {g.V(2, 2)}}},
                                         {},
                                         {1, block3x3}},
                                        {"face: every face sharing a vertex, without the face",
                                         g.mesh,
                                         3,
                                         {{3, {g.F(2, 2)}}},
                                         {},
                                         {3, facesAround}},
                                    });
}

TEST_F(PatternTest, Onering) {
    const Grid g(5, 5);
    std::vector<int> facesAround;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i)
            if (i != 2 || j != 2) facesAround.push_back(g.F(i, j));
    // F(0,0) has only three neighbours, F(1,0), F(0,1) and F(1,1), and unlike F(2,2) it stays in
    // the result. The last two cases also select F(2,2) at face level; the edge case expects level
    // 3, to show that the face selection is not consumed while working on edges.
    CheckAll("TarvPatternOnering", Cases{
                                       {"face: the ring of faces around a face",
                                        g.mesh,
                                        3,
                                        {{3, {g.F(2, 2)}}},
                                        {},
                                        {3, facesAround},
                                        Value::Ok()},
                                       {"face: selected faces on the border stay",
                                        g.mesh,
                                        3,
                                        {{3, {g.F(0, 0)}}},
                                        {},
                                        {3, {g.F(0, 0), g.F(1, 0), g.F(0, 1), g.F(1, 1)}}},
                                       {"vertex level changes nothing",
                                        g.mesh,
                                        1,
                                        {{1, {g.V(2, 2)}}, {3, {g.F(2, 2)}}},
                                        {},
                                        {1, {g.V(2, 2)}},
                                        Value::Ok()},
                                       {"edge level changes nothing",
                                        g.mesh,
                                        2,
                                        {{2, {g.H(2, 2)}}, {3, {g.F(2, 2)}}},
                                        {},
                                        {3, {g.F(2, 2)}},
                                        Value::Ok()},
                                   });
}

// Every chained pattern gives the same selection on both paths, at every level, leaves the
// mesh valid and undoes; repeating a pattern transforms its own result.
TEST_F(PatternTest, ChainsAgreeOnBothPaths) {
    const Grid g(9, 9);
    // One seed for each level, placed near the middle so that patterns have room to spread. The
    // edge seed mixes a horizontal and an upright edge, and the face seed joins two neighbouring
    // faces with a separate one, F(1,1), a single row away from the border.
    const std::vector<Picked> seeds{{1, {g.V(4, 4), g.V(5, 4)}},
                                    {2, {g.H(4, 4), g.Up(2, 6)}},
                                    {3, {g.F(4, 4), g.F(5, 4), g.F(1, 1)}}};
    for (const char* function :
         {"TarvPattern1", "TarvPattern2", "TarvPattern3", "TarvPattern4", "TarvPattern5",
          "TarvPattern6", "TarvPattern7", "TarvPattern8", "TarvPatternDots", "TarvPatternChecker",
          "TarvPatternGrowline", "TarvPatternOnering"})
        for (const Picked& seed : seeds) {
            SCOPED_TRACE(std::string(function) + " at level " + std::to_string(seed.level));
            // The last argument is the number of times the pattern is applied. The second check
            // starts again from the seed instead of continuing from the first, so a failure there
            // alone points to the repeat.
            CheckPathsAgree(function, g.mesh, seed.level, {seed}, {}, 1);
            CheckPathsAgree(function, g.mesh, seed.level, {seed}, {}, 2);
        }
}

}  // namespace
}  // namespace seltest
