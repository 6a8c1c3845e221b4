#pragma once

// The scroll benches' shared steps: a view scrolled to its end one paced
// frame at a time, and the figures of such a run as benchmark counters.

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <numeric>

#include "support/frame_timing.h"

namespace zelvora::bench {

// Scrolls `area` from its top to its end, `step` pixels a frame slot.
inline ScrollRun scrollToEnd(QAbstractScrollArea* area, int step) {
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);
    return scrollPaced(
        area, [bar, step] { bar->setValue(bar->value() + step); },
        [bar] { return bar->value() >= bar->maximum(); });
}

// The run's paint time as the iteration's time, and its frame figures.
inline void reportScrollCounters(benchmark::State& state, const ScrollRun& run) {
    state.SetIterationTime(
        double(std::accumulate(run.paints.begin(), run.paints.end(), qint64(0))) / 1e9);
    state.counters["frames"] = double(run.frames.size());
    state.counters["p50_frame_ms"] = percentileMs(run.frames, 0.5);
    state.counters["p99_frame_ms"] = percentileMs(run.frames, 0.99);
    state.counters["p99_frame_cpu_ms"] = percentileMs(run.framesCpu, 0.99);
    state.counters["longest_event_ms"] = double(run.longestNs) / 1e6;
}

}  // namespace zelvora::bench
