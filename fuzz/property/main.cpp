// tarvex-fuzz: long runs of the property fuzzer and the soak.
//
//   tarvex-fuzz [--seed N] [--seeds K] [--scenes N] [--calls N] [--only NAME,...] [--trace]
//               [--obj FOLDER] [--work FOLDER] [--soak] [--undo] [--hang SECONDS]
//
// Runs K seeds from N (default 1 seed), each with `--scenes` scenes of `--calls` calls, and
// prints the figures; exits 1 when an invariant was violated (each violation is printed with
// the seed, scene and call that replay it). `--soak` makes each seed one scene of `--calls`
// calls (default 100000) and prints the resident memory after 10000 calls and at the end;
// `--undo`
// runs the undo walk-backs instead (`--calls` steps per scene).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/property/property_fuzzer.h"

namespace {

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    tarvex::fuzz::Options options;
    options.objFolder = TARVEX_SOURCE_DIR "/fuzz/corpus/obj";
    long long seeds = 1;
    bool soak = false, undo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--seed")
            options.seed = std::stoull(next());
        else if (arg == "--seeds")
            seeds = std::stoll(next());
        else if (arg == "--scenes")
            options.scenes = std::stoi(next());
        else if (arg == "--calls")
            options.callsPerScene = std::stoi(next());
        else if (arg == "--hang")
            options.hangSeconds = std::stoi(next());
        else if (arg == "--trace")
            options.trace = true;
        else if (arg == "--obj")
            options.objFolder = next();
        else if (arg == "--work")
            options.workFolder = next();
        else if (arg == "--soak")
            soak = true;
        else if (arg == "--undo")
            undo = true;
        else if (arg == "--only") {
            std::stringstream names(next());
            for (std::string name; std::getline(names, name, ',');)
                options.functions.push_back(name);
        } else {
            std::fprintf(stderr, "tarvex-fuzz: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    long startSoakKb = -1;
    if (soak) {
        // One scene, the given number of calls (default 100000); memory after the first 10000
        // calls (the scene and every function warmed up) and at the end.
        options.scenes = 1;
        if (options.callsPerScene == 40) options.callsPerScene = 100000;
        options.soak = true;
        options.progress = [&](long long done) {
            if (done == 10000) startSoakKb = ResidentKilobytes();
        };
    }
    long long calls = 0, errors = 0, scenes = 0, faults = 0;
    const std::uint64_t first = options.seed;
    for (long long k = 0; k < seeds; ++k) {
        options.seed = first + std::uint64_t(k);
        const tarvex::fuzz::Report report =
            undo ? tarvex::fuzz::RunUndoWalk(options) : tarvex::fuzz::Run(options);
        calls += report.calls;
        errors += report.scriptErrors;
        scenes += report.scenes;
        for (const std::string& fault : report.faults) {
            std::printf("FAULT %s\n", fault.c_str());
            ++faults;
        }
        if (soak || (k + 1) % 100 == 0 || k + 1 == seeds)
            std::printf(
                "seeds %lld..%llu: %lld calls (%lld script errors), %lld scenes, %lld faults, rss "
                "%ld kB\n",
                (long long)first, (unsigned long long)options.seed, calls, errors, scenes, faults,
                ResidentKilobytes());
        std::fflush(stdout);
    }
    const auto functions = tarvex::fuzz::FuzzableFunctions();
    std::printf("functions: %zu; calls: %lld; script errors: %lld; scenes: %lld; faults: %lld\n",
                functions.size(), calls, errors, scenes, faults);
    if (soak)
        std::printf("memory: %ld kB after 10000 calls, %ld kB at the end\n", startSoakKb,
                    ResidentKilobytes());
    return faults == 0 ? 0 : 1;
}
