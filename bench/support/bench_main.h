#pragma once

// The main of a bench program: offscreen unless a platform was chosen,
// isolated standard paths, then the benchmarks.

#include <benchmark/benchmark.h>

#include <QStandardPaths>
#include <functional>

#include "support/frame_timing.h"

namespace zelvora::bench {

// The main of a bench program whose application is an `App` (a
// QApplication): offscreen unless a platform was chosen, isolated standard
// paths, `prepare` once the application exists, then the benchmarks.
template <typename App>
int runBenchmarksOn(int argc, char** argv, const std::function<void()>& prepare = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    App app(argc, argv);
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The same on a timed application.
inline int runTimedBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {}) {
    return runBenchmarksOn<TimedApp>(argc, argv, prepare);
}

// The same under the product's organisation name, so what the bench stores
// lands apart from the app's own settings.
template <typename App>
int runNamedBenchmarks(int argc, char** argv) {
    return runBenchmarksOn<App>(argc, argv, [] {
        QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
        QCoreApplication::setApplicationName(QStringLiteral("ZelvoraBench"));
    });
}

}  // namespace zelvora::bench
