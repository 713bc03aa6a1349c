// The deskseek side of bench/compare.sh, one program with two modes:
//   compare_run rebuild CORPUS HOME
//     makes HOME anew as the program folder (with its own registry and XDG
//     folders), then rebuilds the index of the folder CORPUS (formats txt and
//     html only) through the engine's run steps as the indexing job drives
//     them, on one thread, and prints "index_bytes N merges N joins N
//     write_bytes N wchar N": the index's size, how many times the main word
//     list and the join pair were replaced (seen between the run's steps),
//     and this process's bytes written from /proc/self/io (write_bytes: sent
//     to the storage layer, 0 on tmpfs; wchar: passed to write calls). The
//     corpus's size is left to the caller, outside the measured process.
//   compare_run query INDEXDIR REPS SNIPPETQUERY QUERY...
//     opens the index folder INDEXDIR and runs each query REPS times through
//     the search entry (sorted by weight, as the main window asks), printing
//     "query<TAB>TEXT<TAB>HITS<TAB>MEDIAN_MS"; then reads the snippets of the
//     first 20 rows of SNIPPETQUERY REPS times and prints
//     "snippets<TAB>TEXT<TAB>ROWS<TAB>MEDIAN_MS".
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_engine.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/search_date_range.h"
#include "engine/indx/indx.h"
#include "engine/readback/doc_read_back.h"
#include "engine/readback/doc_view.h"
#include "engine/search/indx_search.h"
#include "engine/search/result_sort.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "pipeline/control/indx_engine.h"
#include "platform/heap_policy.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// The merges and joins an index has seen, from the engine's own counters:
// hist_count grows by one with each merge, historyjointcount is 0 before the
// first join, 2 after it and one more after each further join.
struct TSwapCounts {
  int32_t Merges = 0;
  int32_t Joins = 0;
};
TSwapCounts SwapCounts(const TIndxEngine& Engine) {
  const TIndxStore::TJoinCounters c = Engine.Store().GetJoinCounters();
  return {c.hist_count, c.historyjointcount == 0 ? 0 : c.historyjointcount - 1};
}

// One field of /proc/self/io ("write_bytes", "wchar"); 0 when unreadable.
unsigned long long SelfIo(const std::string& Field) {
  std::ifstream in("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (in >> key >> value) {
    if (key == Field + ":") return value;
  }
  return 0;
}

int Rebuild(const fs::path& corpus, const fs::path& home_dir) {
  std::error_code ec;
  const fs::path root = fs::canonical(corpus, ec);
  if (ec || !fs::is_directory(root)) {
    std::fprintf(stderr, "no corpus folder %s\n", corpus.c_str());
    return 1;
  }
  if (!bench::PrepareBenchHome(home_dir)) return 1;
  std::string name;
  auto engine = std::make_unique<TIndxEngine>(name, TIndxEngineOptions{});
  if (name.empty() || !engine->Store().Indx_Connected()) {
    std::fprintf(stderr, "cannot create the engine in %s\n", home_dir.c_str());
    return 1;
  }
  // A new index arms the run timers for a rebuild soon: that job's thread
  // would index alongside the steps taken here, over the same buffers.
  engine->StopRunTimers();
  TINDXCONF& conf = engine->Config();
  conf.Categories.clear();
  conf.SetFormatExts(1, 3, ".txt");
  conf.SetFormatExts(1, 4, ".htm,.html");
  conf.BuildExtTable();
  conf.Dirs = {root.string() + "/"};
  conf.DirCount = 1;
  const fs::path indx_dir = home_dir / "program" / "INDX";
  const TSwapCounts before = SwapCounts(*engine);
  if (!bench::WholeRun(*engine, 2)) {
    std::fprintf(stderr, "the rebuild of %s found nothing or could not start\n", root.c_str());
    return 1;
  }
  const TSwapCounts after = SwapCounts(*engine);
  engine.reset();
  const uint64_t index = bench::FolderBytes(indx_dir, nullptr);
  std::printf("index_bytes %llu merges %d joins %d write_bytes %llu wchar %llu\n",
              static_cast<unsigned long long>(index), after.Merges - before.Merges,
              after.Joins - before.Joins, SelfIo("write_bytes"), SelfIo("wchar"));
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct TOpenIndex {
  TIndxConfBase Conf;
  std::unique_ptr<TINDX> Indx;
  std::string ConnId;
};

TSearchCriterias Raw(const std::string& text) {
  TSearchCriterias c;
  c[0].Text = text;
  c[0].Kind = kRawQueryKind;
  return c;
}

// One search through the search entry, as the main window runs it; null when
// nothing was found.
std::shared_ptr<TIndx_Search> Search(TOpenIndex& b, const std::string& text) {
  TINDX& indx = *b.Indx;
  std::shared_ptr<TIndx_Search> served;
  const int r = New_Search_Start_With_Empty(
      indx.SearchSide(), b.ConnId, "", Raw(text), 1, TSearchDateRange{}, -1, kSearchSortByWeight,
      -1,
      [&](const std::string& id) {
        indx.Store().SetMainConnectionId(id);
        b.ConnId = id;
      },
      nullptr, &served);
  if (r != ssrResultReady || !served || served->Result.Count() == 0) return nullptr;
  return served;
}

int Query(const fs::path& index_dir, int reps, const std::string& snippet_query,
          const std::vector<std::string>& queries) {
  TOpenIndex b;
  b.Conf.IndexDir = index_dir.string() + "/";
  b.Indx = std::make_unique<TINDX>(&b.Conf);
  if (!b.Indx->Open("1", 3, {})) {
    std::fprintf(stderr, "cannot open the index or set up its memory in %s\n", index_dir.c_str());
    return 1;
  }
  for (const std::string& q : queries) {
    std::vector<double> ms;
    int32_t hits = 0;
    for (int i = 0; i < reps; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      auto conn = Search(b, q);
      ms.push_back(MsSince(t0));
      hits = conn ? conn->Result.Count() : 0;
    }
    std::printf("query\t%s\t%d\t%.4f\n", q.c_str(), hits, Median(ms));
  }
  auto conn = Search(b, snippet_query);
  if (!conn) {
    std::printf("snippets\t%s\t0\t0\n", snippet_query.c_str());
    return 0;
  }
  const int32_t rows = std::min<int32_t>(20, conn->Result.Count());
  TDocView view;
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t row = 0; row < rows; ++row) {
      if (!New_Search_READDOCFRAGMENT_Bool(b.Indx->SearchSide(), conn.get(), row, view)) {
        std::fprintf(stderr, "the snippet of row %d could not be read\n", row);
        return 1;
      }
    }
    ms.push_back(MsSince(t0));
  }
  std::printf("snippets\t%s\t%d\t%.4f\n", snippet_query.c_str(), rows, Median(ms));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap policy of the program deskseek, so that its runs are measured.
  platform::ReuseLargeHeapBlocks();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "rebuild") return Rebuild(args[1], args[2]);
  if (args.size() >= 5 && args[0] == "query") {
    const int reps = std::max(1, std::atoi(args[2].c_str()));
    return Query(args[1], reps, args[3], {args.begin() + 4, args.end()});
  }
  std::fprintf(stderr,
               "usage: compare_run rebuild CORPUS HOME\n"
               "       compare_run query INDEXDIR REPS SNIPPETQUERY QUERY...\n");
  return 2;
}
