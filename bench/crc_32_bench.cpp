// Placeholder replaced by the checksum benchmark.
#include <benchmark/benchmark.h>
#include "engine/crc_32.h"
#include <string>
static void BM_StringCrc32(benchmark::State& state) {
  std::string s(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(StringCrc32(s));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringCrc32)->Arg(8)->Arg(4096);
BENCHMARK_MAIN();
