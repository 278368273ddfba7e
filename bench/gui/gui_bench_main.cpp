// The window benchmarks share one program.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
