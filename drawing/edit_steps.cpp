/*
 * Turns script arguments into what the edit primitives work with: checked zero-based indices, sets
 * sized to the mesh, and the node and transform for world space. A bad index ends the call by
 * throwing, so callers read indices before they change the mesh.
 */
#include "drawing/edit_steps.h"

#include <fmt/format.h>

#include "platform/mesh_levels.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex {
namespace {

[[noreturn]] void OutOfRange(const Args& args, int position, std::string_view what, int given,
                             int first, int last) {
    // An empty mesh gives the range 1 to 0, or 0 to -1 for zero-based indices, which would read as
    // nonsense in the message below.
    if (last < first)
        ThrowIndexError(fmt::format("{}: {} {} (argument {}) names nothing: the mesh has none",
                                    args.FunctionName(), what, given, position + 1));
    ThrowIndexError(fmt::format("{}: {} {} (argument {}) is outside {} to {}", args.FunctionName(),
                                what, given, position + 1, first, last));
}

}  // namespace

int OneBasedIndexArg(const Args& args, int position, int count, std::string_view what) {
    const int number = args.Int(position);
    if (number < 1 || number > count) OutOfRange(args, position, what, number, 1, count);
    // With a count of 8, script number 8 becomes index 7, while 0 and 9 throw.
    return number - 1;
}

int ZeroBasedIndexArg(const Args& args, int position, int count, std::string_view what) {
    const int index = args.Int(position);
    if (index < 0 || index >= count) OutOfRange(args, position, what, index, 0, count - 1);
    return index;
}

BitArray SetArg(const Args& args, int position, int count) {
    BitArray set = args.BitArrayAt(position);
    // The second argument keeps the existing bits; those at or past the count are dropped without
    // an error, unlike a bad index.
    set.SetSize(count, 1);
    return set;
}

INode* TransformNode(const Args& args, const TargetMesh& target) {
    return target.node ? target.node : args.Node(0);
}

Matrix3 ObjectTransform(INode* node) {
    Interface* ip = GetCOREInterface();
    // Without a host interface the transform is taken at time 0.
    return node->GetObjectTM(ip ? ip->GetTime() : 0);
}

void HandOverSelection(const TargetMesh& target, int level, const BitArray& set) {
    CommitTargetSelection(target, level, set);
}

void RunQuietly(const char* text) {
    // The result is dropped, so callers cannot tell from it whether the script succeeded.
    ExecuteMAXScriptScript(text, true);
}

}  // namespace tarvex
