#pragma once

// The main of a bench program on a timed application: offscreen unless a
// platform was chosen, isolated standard paths, then the benchmarks.

#include <benchmark/benchmark.h>

#include <QStandardPaths>
#include <functional>

#include "support/frame_timing.h"

namespace zelvora::bench {

// `prepare` runs once the application exists, before the benchmarks.
inline int runTimedBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    TimedApp app(argc, argv);
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zelvora::bench
