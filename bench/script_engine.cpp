// Speed of the script engine's evaluator. The baseline is the same sum computed by a plain
// C++ loop in the same run; the acceptance bound is the script loop of a million steps well
// within one second.
#include <benchmark/benchmark.h>

#include "host/script/engine.h"

namespace {

constexpr int kSteps = 1000000;

void BM_BaselineNativeLoop(benchmark::State& state) {
    for (auto _ : state) {
        unsigned x = 0;
        for (int i = 1; i <= kSteps; ++i) {
            x += static_cast<unsigned>(i);
            benchmark::DoNotOptimize(x);
        }
    }
}
BENCHMARK(BM_BaselineNativeLoop)->Unit(benchmark::kMillisecond);

void BM_ScriptForLoop(benchmark::State& state) {
    tarvex::host::ScriptEngine engine;
    engine.Run("x = 0");
    for (auto _ : state) {
        engine.Run("for i = 1 to 1000000 do x += i");
    }
}
BENCHMARK(BM_ScriptForLoop)->Unit(benchmark::kMillisecond);

// The same loop inside a function, where the variables are frame slots.
void BM_ScriptForLoopInFunction(benchmark::State& state) {
    tarvex::host::ScriptEngine engine;
    engine.Run("fn sum n = (local x = 0; for i = 1 to n do x += i; x)");
    for (auto _ : state) {
        engine.Run("sum 1000000");
    }
}
BENCHMARK(BM_ScriptForLoopInFunction)->Unit(benchmark::kMillisecond);

// A million script function calls.
void BM_ScriptFunctionCalls(benchmark::State& state) {
    tarvex::host::ScriptEngine engine;
    engine.Run("fn inc a = a + 1; y = 0");
    for (auto _ : state) {
        engine.Run("for i = 1 to 1000000 do y = inc y");
    }
}
BENCHMARK(BM_ScriptFunctionCalls)->Unit(benchmark::kMillisecond);

// The same loop where every step ends in `continue`: control flow passes as a status,
// so this costs about what the plain loop costs.
void BM_ScriptForLoopContinue(benchmark::State& state) {
    tarvex::host::ScriptEngine engine;
    engine.Run("x = 0");
    for (auto _ : state) {
        engine.Run("for i = 1 to 1000000 do (x += i; continue)");
    }
}
BENCHMARK(BM_ScriptForLoopContinue)->Unit(benchmark::kMillisecond);

// A million calls of a function that ends in `return`, against BM_ScriptFunctionCalls.
void BM_ScriptFunctionCallsReturn(benchmark::State& state) {
    tarvex::host::ScriptEngine engine;
    engine.Run("fn inc a = (return a + 1); y = 0");
    for (auto _ : state) {
        engine.Run("for i = 1 to 1000000 do y = inc y");
    }
}
BENCHMARK(BM_ScriptFunctionCallsReturn)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
