// The property fuzzer: drives every registered script function that has a signature with
// random meshes, sub-object levels, selections, both mesh paths (including a stale modifier
// and a deleted node), random argument tuples mixing well-formed and edge values, and random
// input queues for the functions that read the mouse. After every call, whatever it returned,
// it checks the invariants:
//
//   - the mesh of the node and of its modifier are valid by CheckMesh;
//   - no non-finite vertex position appeared in a mesh that had none;
//   - no undo hold was left open, undo recording is not suspended, the host's edit mode is
//     what it was before the call;
//   - a well-formed call on a stale modifier or a deleted node raised a script error.
//
// Crashes and sanitizer reports end the process; the call being made is printed first (in
// sanitizer builds through the sanitizer's death callback). A call that runs longer than the
// hang limit is reported as a hang and ends the process. Everything drawn comes from the
// seed, so a seed and its scene number replay a fault.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvex::fuzz {

struct Options {
    std::uint64_t seed = 1;
    int scenes = 20;
    int callsPerScene = 40;
    // Only these functions (exact names); empty: every registered function with a signature.
    std::vector<std::string> functions;
    // A call running longer than this is a hang.
    int hangSeconds = 60;
    // Prints every call before it is made.
    bool trace = false;
    // Folder of OBJ files to draw meshes from as well (empty: the built-in kinds only).
    std::string objFolder;
    // Folder for files the functions read and write.
    std::string workFolder = "/tmp/tarvex-fuzz";
    // The soak: every scene's calls go on without an end to the scene; every 1000 calls the
    // undo history is emptied (as a history limit would) and a mesh grown past 20000 faces is
    // put back to the scene's first mesh, so what remains is the memory of the scene itself.
    bool soak = false;
    // Called every 1000 calls with the number made so far (the soak measures memory there).
    std::function<void(long long)> progress;
};

struct Report {
    long long calls = 0;
    long long scriptErrors = 0;  // calls that ended with a script error (an allowed outcome)
    int scenes = 0;
    std::map<std::string, long long> callsPerFunction;
    std::map<std::string, int> meshKinds;  // scenes per mesh kind
    std::vector<std::string> faults;       // invariant violations, with what replays them
};

Report Run(const Options& options);

// Undo walk-backs: on each scene, `callsPerScene` random steps (editing tool calls, polyop
// edits and host operations), each inside its own hold; then undo of everything and redo of
// everything, comparing the node's mesh and the modifier's output mesh (positions, corner and
// edge lists, map channels, flags, selections at every level, the selection level) bit for
// bit with the state they had at each point. A step that changed a mesh without leaving an
// undo entry is a fault as well. Faults go to Report::faults; calls counts the steps.
Report RunUndoWalk(const Options& options);

// The functions the fuzzer would drive: registered and with a signature.
std::vector<std::string> FuzzableFunctions();

}  // namespace tarvex::fuzz
