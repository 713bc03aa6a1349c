// StringCrc32 throughput: over the words of real text one by one (the word-id
// path checksums each normal form), and over a few megabytes at once (the
// document-name and cache-key paths checksum long strings).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/real_text.h"
#include "engine/common/crc_32.h"

namespace {

void BM_StringCrc32Words(benchmark::State& state) {
  const auto& words = bench_text::RealWords();
  int64_t bytes = 0;
  for (std::string_view w : words) bytes += static_cast<int64_t>(w.size());
  for (auto _ : state) {
    uint32_t sum = 0;
    for (std::string_view w : words) sum ^= StringCrc32(w);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_StringCrc32Words)->Unit(benchmark::kMillisecond);

// A field word: the tag's checksum continued over "word" without joining.
void BM_StringCrc32TaggedWords(benchmark::State& state) {
  const auto& words = bench_text::RealWords();
  const uint32_t seed = StringCrc32Update(StringCrc32("subj1983"), ":");
  int64_t bytes = 0;
  for (std::string_view w : words) bytes += static_cast<int64_t>(w.size());
  for (auto _ : state) {
    uint32_t sum = 0;
    for (std::string_view w : words) sum ^= StringCrc32Update(seed, w);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_StringCrc32TaggedWords)->Unit(benchmark::kMillisecond);

void BM_StringCrc32Text(benchmark::State& state) {
  const std::string& text = bench_text::RealText();
  for (auto _ : state) benchmark::DoNotOptimize(StringCrc32(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_StringCrc32Text)->Unit(benchmark::kMillisecond);

// Fixed lengths, from a short word to a 4 KB block.
void BM_StringCrc32Length(benchmark::State& state) {
  const std::string& text = bench_text::RealText();
  const std::string s = text.substr(0, static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(StringCrc32(s));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_StringCrc32Length)->Arg(8)->Arg(64)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
