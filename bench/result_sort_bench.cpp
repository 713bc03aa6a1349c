// Column sorts of the result list over a generated index: a result holding
// every document (records read in id order through the record cache) and a
// result of a tenth of them (one record read per row), by title (text keys),
// by size (number keys) and by date (document table only). The index holds
// DESKSEEK_BENCH_SORT_DOCS short documents (default 50,000), built in a
// temporary folder when the process starts; most records are in "_d", the
// last 5% still in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/indx/indx.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/result_column_sort.h"
#include "engine/search/indx_search.h"
#include "engine/search/result_sort.h"

namespace {

namespace fs = std::filesystem;

int32_t BenchDocs() {
  const char* v = std::getenv("DESKSEEK_BENCH_SORT_DOCS");
  const long n = v ? std::atol(v) : 0;
  return n > 0 ? static_cast<int32_t>(n) : 50000;
}

struct TSortBench {
  fs::path Dir;
  TIndxConfBase Conf;
  std::unique_ptr<TINDX> Indx;
  std::shared_ptr<TIndx_Search> Conn;
  int32_t Docs = 0;
  bool Ok = false;

  ~TSortBench() {
    if (Indx && Conn) Indx->CloseSearchConnection("", Conn, nullptr);
    Conn.reset();
    Indx.reset();
    std::error_code ec;
    if (!Dir.empty()) fs::remove_all(Dir, ec);
  }
};

std::unique_ptr<TSortBench> BuildBench() {
  auto b = std::make_unique<TSortBench>();
  b->Docs = BenchDocs();
  b->Dir = fs::temp_directory_path() / ("deskseek-sort-bench-" + std::to_string(::getpid()));
  fs::create_directories(b->Dir);
  b->Conf.IndexDir = b->Dir.string() + "/";
  b->Indx = std::make_unique<TINDX>(&b->Conf);
  TINDX& indx = *b->Indx;
  indx.Store().SetLivePossible(true);
  TINDX::TOpenOptions options;
  options.CreateHeader = true;
  if (!indx.Open("1", 3, options)) return b;
  std::mt19937 rng(5);
  const char* words[] = {"annual", "Budget", "minutes", "Draft", "offer", "Invoice",
                         "letter", "Report", "notes",   "Plan",  "memo",  "Summary"};
  for (int32_t n = 1; n <= b->Docs; ++n) {
    TSpiderFile d;
    d.Category = icDocuments;
    d.Format = ifPlainText;
    d.Path = "/home/u/docs/f" + std::to_string(rng() % 100000) + ".txt";
    d.Text = std::string(words[rng() % 12]) + " " + words[rng() % 12] + " " +
             std::to_string(rng() % 1000) + "\nbody";
    d.Size = static_cast<int64_t>(rng() % 5000000);
    d.Date = 40000 + (rng() % 5000) + (rng() % 86400) / 86400.0;
    d.BodyRead = true;
    if (!indx.PROC_INSERT_DOC(nullptr, d, -1)) return b;
    if (n == b->Docs - b->Docs / 20) {
      bool dropped = false;
      if (!indx.TO_FILE_FROM_MEM(nullptr, false, false) ||
          !indx.Store().SearchDocsToFile(true, dropped))
        return b;
      // Memory emptied for the rest (the index stays open).
      if (!indx.Open("1", 3, {})) return b;
    }
  }
  b->Conn = indx.GetOrOpenConnection("", "", nullptr, nullptr);
  b->Ok = b->Conn != nullptr;
  return b;
}

TSortBench& Bench() {
  static const std::unique_ptr<TSortBench> b = BuildBench();
  return *b;
}

// Fills the connection's result with every Step-th document in a shuffled
// order.
void FillResult(TSortBench& b, int32_t Step, uint32_t Seed) {
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= b.Docs; id += Step) ids.push_back(id);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(Seed));
  TFINDDOCS& r = b.Conn->Result;
  r.Clear();
  r.SetSize(static_cast<int32_t>(ids.size()), TFINDDOCS::kNoPositions, false);
  for (int32_t id : ids) r.Add({id, 0, 0, 1}, false);
}

void RunColumnSort(benchmark::State& state, int Column, int32_t Step) {
  TSortBench& b = Bench();
  if (!b.Ok) {
    state.SkipWithError("building the index failed");
    return;
  }
  uint32_t seed = 1;
  for (auto _ : state) {
    state.PauseTiming();
    FillResult(b, Step, seed++);
    state.ResumeTiming();
    GridSortColumn(b.Indx->SearchSide(), b.Conn.get(), Column, true);
  }
  const double rows = static_cast<double>(b.Conn->Result.Count());
  state.counters["rows"] = rows;
  state.counters["rows_per_s"] = benchmark::Counter(rows * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_TitleSortAllDocs(benchmark::State& s) {
  RunColumnSort(s, kColumnTitle, 1);
}
void BM_TitleSortTenth(benchmark::State& s) {
  RunColumnSort(s, kColumnTitle, 10);
}
void BM_FileNameSortAllDocs(benchmark::State& s) {
  RunColumnSort(s, kColumnFileName, 1);
}
void BM_SizeSortAllDocs(benchmark::State& s) {
  RunColumnSort(s, kColumnSize, 1);
}
void BM_SizeSortTenth(benchmark::State& s) {
  RunColumnSort(s, kColumnSize, 10);
}
void BM_DateSortAllDocs(benchmark::State& s) {
  RunColumnSort(s, kColumnDate, 1);
}

}  // namespace

BENCHMARK(BM_TitleSortAllDocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleSortTenth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileNameSortAllDocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeSortAllDocs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeSortTenth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DateSortAllDocs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
