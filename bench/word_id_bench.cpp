// TISPELL.GetWordId over every word of a few megabytes of real text, as the
// indexer calls it: body words (field 0) and subject words (field 4), without
// stop words and with a stop-word list of the 400 most frequent words of the
// text (written to a temporary "ispell" folder), on one thread and on four
// threads sharing one object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/real_text.h"
#include "engine/words/ispell.h"
#include "platform/utf8.h"
#include "tests/test_support/temp_dir.h"

namespace {

const TISPELL& WithoutStopWords() {
  static const TISPELL ispell;
  return ispell;
}

const TISPELL& WithStopWords() {
  static const TISPELL ispell = [] {
    std::unordered_map<std::string, int> counts;
    for (std::string_view w : bench_text::RealWords()) ++counts[platform::LowerKeepLength(w)];
    std::vector<std::pair<int, std::string>> ranked;
    for (auto& [word, n] : counts) ranked.emplace_back(-n, word);
    std::sort(ranked.begin(), ranked.end());
    ranked.resize(std::min<size_t>(ranked.size(), 400));

    TempDir dir;
    const std::filesystem::path folder = dir.path() / "ispell";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "ispell.txt") << "en\n";
    std::ofstream list(folder / "stopwords.en");
    for (const auto& entry : ranked) list << entry.second << "\n";
    list.close();
    TISPELL loaded;
    loaded.Init(folder.string());
    return loaded;
  }();
  return ispell;
}

void RunGetWordId(benchmark::State& state, const TISPELL& ispell, int field) {
  const auto& words = bench_text::RealWords();
  std::string form;
  int kind = 0, count = 0;
  bool stop = false;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (std::string_view w : words)
      sum ^= static_cast<uint32_t>(ispell.GetWordId(w, field, kind, count, stop, form));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}

void BM_GetWordIdNoStopWords(benchmark::State& state) {
  RunGetWordId(state, WithoutStopWords(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_GetWordIdNoStopWords)->ArgName("field")->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_GetWordIdStopWords(benchmark::State& state) {
  RunGetWordId(state, WithStopWords(), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_GetWordIdStopWords)
    ->ArgName("field")
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Load the text and the stop words before any timing or threads.
  std::fprintf(stderr, "%zu bytes of text, %zu words, %zu stop words\n",
               bench_text::RealText().size(), bench_text::RealWords().size(),
               WithStopWords().StopIdCount());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
