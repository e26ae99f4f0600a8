// Index loops of the kernel's passes that run in parallel on large counts. Each index must
// write only elements of its own, so that the result does not depend on the scheduling.
#pragma once

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tarvex::host::poly {

// Runs run(from, to) over [0, n) in runs of at least `grain` indices: on this thread when n
// is below two runs, else in parallel.
template <class Run>
void ForEachRun(int n, int grain, Run&& run) {
    if (n < 2 * grain) {
        run(0, n);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, n, grain),
                      [&](const tbb::blocked_range<int>& r) { run(r.begin(), r.end()); });
}

// Runs body(i) for i in [0, n).
template <class Body>
void ForEachIndex(int n, Body&& body, int grain = 4096) {
    ForEachRun(n, grain, [&](int from, int to) {
        for (int i = from; i < to; ++i) body(i);
    });
}

}  // namespace tarvex::host::poly
