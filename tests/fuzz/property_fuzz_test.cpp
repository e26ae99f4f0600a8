// The bounded pass of the property fuzzer: every registered function with a signature, fixed
// seeds, a few thousand calls, every invariant of fuzz/property/property_fuzzer.h checked
// after each call. Long runs are tarvex-fuzz's (scripts/fuzz).
#include <gtest/gtest.h>

#include <string>

#include "fuzz/property/fuzz_meshes.h"
#include "fuzz/property/property_fuzzer.h"
#include "platform/function_signature.h"
#include "platform/mesh_check.h"
#include "platform/primitive.h"

namespace {

using namespace tarvex::fuzz;

Options Bounded(std::uint64_t seed) {
    Options o;
    o.seed = seed;
    o.scenes = 25;
    o.callsPerScene = 30;
    o.objFolder = TARVEX_SOURCE_DIR "/fuzz/corpus/obj";
    o.workFolder = TARVEX_BINARY_DIR "/test-out/property-fuzz";
    return o;
}

std::string Faults(const Report& report) {
    std::string text;
    for (const std::string& f : report.faults) text += f + "\n";
    return text;
}

TEST(PropertyFuzz, EveryRegisteredLibraryFunctionIsDriven) {
    const auto names = FuzzableFunctions();
    for (const std::string& name : RegisteredPrimitiveNames())
        if ((name.rfind("Tarv", 0) == 0 || name.rfind("Kx", 0) == 0) &&
            name.find('.') == std::string::npos) {
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        }
}

TEST(PropertyFuzz, EveryMeshKindBuildsAValidMesh) {
    std::mt19937_64 rng(7);
    for (const std::string& kind : MeshSource::Kinds())
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(CheckMesh(MeshSource::Make(kind, rng).mesh), "") << kind;
}

// Fixed seeds; each call of every function keeps every invariant.
class PropertyFuzzSeed : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(PropertyFuzzSeed, KeepsEveryInvariant) {
    const Report report = tarvex::fuzz::Run(Bounded(GetParam()));
    EXPECT_TRUE(report.faults.empty()) << Faults(report);
    EXPECT_GT(report.calls, 0);
}

// Random edits inside holds, undone and redone: every state comes back bit for bit.
TEST_P(PropertyFuzzSeed, UndoAndRedoRestoreEveryState) {
    Options o = Bounded(GetParam());
    o.scenes = 12;
    o.callsPerScene = 25;
    const Report report = tarvex::fuzz::RunUndoWalk(o);
    EXPECT_TRUE(report.faults.empty()) << Faults(report);
    EXPECT_GT(report.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PropertyFuzzSeed, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

// A walk whose redo of a vertex removal once flipped the wrong selected flags: the kernel's
// undo and redo move runs of elements while a level can end on the count its kept selection
// set was made for, so the set must be rebuilt from the flags afterwards.
TEST(PropertyFuzz, RedoAfterAnUndoneRemovalSelectsWhatTheRemovalLeft) {
    Options o = Bounded(102);
    o.scenes = 4;
    o.callsPerScene = 25;
    const Report report = tarvex::fuzz::RunUndoWalk(o);
    EXPECT_TRUE(report.faults.empty()) << Faults(report);
}

// Each function alone, so that rarely drawn functions get their share of scenes.
TEST(PropertyFuzz, EachFunctionAloneKeepsEveryInvariant) {
    for (const std::string& name : FuzzableFunctions()) {
        Options o = Bounded(11);
        o.functions = {name};
        o.scenes = 8;
        o.callsPerScene = 6;
        const Report report = tarvex::fuzz::Run(o);
        EXPECT_TRUE(report.faults.empty()) << Faults(report);
    }
}

}  // namespace
