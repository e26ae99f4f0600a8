// Long random sequences of the kernel's operations on random meshes: every step must leave a
// valid mesh.
#include "kernel_random.h"

#include <gtest/gtest.h>

namespace {

TEST(KernelRandom, LongSequencesKeepEveryInvariant) {
    for (int seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        kernel_test::RandomEditor editor(seed);
        MNMesh m = editor.RandomMesh();
        ASSERT_EQ(kernel_test::Validity(m), "");
        for (int step = 0; step < 40; ++step) {
            const std::string op = editor.ApplyRandom(m);
            ASSERT_EQ(kernel_test::Validity(m), "") << "after step " << step << ": " << op;
        }
    }
}

}  // namespace
