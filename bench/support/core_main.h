#pragma once

// The main of a bench program that needs no widgets: a core application,
// then the benchmarks.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace zelvora::bench {

inline int runCoreBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace zelvora::bench
