// libFuzzer target for the function-argument surface: each input seeds one short property
// fuzzer run (a scene, a few calls of every registered function with random arguments) and
// every invariant of fuzz/property/property_fuzzer.h must hold. The input's bytes are the
// seed, so the corpus replays exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/property/property_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t seed = 1469598103934665603ull;  // FNV-1a over the input
    for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 1099511628211ull;
    tarvex::fuzz::Options options;
    options.seed = seed;
    options.scenes = 1;
    options.callsPerScene = 12;
    options.hangSeconds = 20;
    options.objFolder = TARVEX_SOURCE_DIR "/fuzz/corpus/obj";
    const tarvex::fuzz::Report report = tarvex::fuzz::Run(options);
    for (const auto& fault : report.faults) std::fprintf(stderr, "%s\n", fault.c_str());
    if (!report.faults.empty()) __builtin_trap();
    return 0;
}
