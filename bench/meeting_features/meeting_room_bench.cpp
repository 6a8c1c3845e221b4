// Floating reactions and the in-room chat list, each beside its floor.
#include <benchmark/benchmark.h>

#include "support/bench_main.h"

int main(int argc, char** argv) { return zelvora::bench::runTimedBenchmarks(argc, argv); }
