// Whole indexing runs through the engine's run steps (start, first crawl
// step, per-document step and next item until the crawl ends, finish), as
// the indexing job drives them, over a generated tree of plain-text and HTML
// files cut from Debian's own text (bench/real_text.h):
//   Rebuild          empty index, every file crawled, read and indexed
//   UpdateUnchanged  an update run over the same tree: every file looked up
//                    by its name checksum and found unchanged
//   UpdateOnePercent 1% of the files rewritten with a newer date, then an
//                    update run (the changed files deleted and indexed again)
// Each reports files/s and MB/s of the tree it went over (and, for the
// rebuild, the size of the index folder).
//
// The tree (default at least 20,000 files and 200 MB) is generated once
// under /tmp/deskseek-bench-tree/ and reused while its stamp matches; the
// program folder and the index live in /tmp/deskseek-bench-home/, made anew
// for every run of the benchmark. DESKSEEK_BENCH_FILES and DESKSEEK_BENCH_MB
// change the tree's minimum size. The three benchmarks share one engine and
// must run in the order given (one iteration each).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/real_text.h"
#include "pipeline/control/indx_engine.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTreeDir = "/tmp/deskseek-bench-tree";
const fs::path kHomeDir = "/tmp/deskseek-bench-home";

size_t EnvSize(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoul(v, nullptr, 10) : fallback;
}

struct TreeInfo {
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

void WriteWhole(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One file's text: a run of lines of the real text from a random place;
// every seventh file is an HTML page around such a run.
std::string FileText(std::mt19937_64& rng, const std::string& source, bool html) {
  std::uniform_int_distribution<size_t> length(1500, 19000);
  std::uniform_int_distribution<size_t> at(0, source.size() > 20000 ? source.size() - 20000 : 0);
  size_t from = source.rfind('\n', at(rng));
  from = from == std::string::npos ? 0 : from + 1;
  std::string body = source.substr(from, length(rng));
  if (!html) return body;
  std::string page =
      "<html><head><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=utf-8\"><title>Page</title></head><body><p>";
  for (char c : body) {
    if (c == '<' || c == '>' || c == '&') c = ' ';
    if (c == '\n') {
      page += "</p>\n<p>";
    } else {
      page.push_back(c);
    }
  }
  page += "</p></body></html>\n";
  return page;
}

// prefix, n in decimal, suffix.
std::string Numbered(std::string_view prefix, size_t n, std::string_view suffix) {
  std::string name(prefix);
  name += std::to_string(n);
  name += suffix;
  return name;
}

// The tree of the benchmark: made when its stamp is missing or names other
// minimum sizes, otherwise only listed.
TreeInfo PrepareTree(size_t min_files, uint64_t min_bytes) {
  const std::string stamp_text = std::to_string(min_files) + " " + std::to_string(min_bytes) + "\n";
  const fs::path stamp = kTreeDir / ".complete";
  TreeInfo info;
  std::ifstream stamp_in(stamp);
  std::string old_stamp((std::istreambuf_iterator<char>(stamp_in)),
                        std::istreambuf_iterator<char>());
  if (old_stamp != stamp_text) {
    fs::remove_all(kTreeDir);
    const std::string& source = bench_text::RealText(16u << 20);
    std::mt19937_64 rng(20240601);
    size_t n = 0;
    while (n < min_files || info.bytes < min_bytes) {
      const fs::path dir =
          kTreeDir / Numbered("d", n / 1000, "") / Numbered("s", (n / 100) % 10, "");
      if (n % 100 == 0) fs::create_directories(dir);
      const bool html = n % 7 == 3;
      const std::string text = FileText(rng, source, html);
      WriteWhole(dir / Numbered("f", n, html ? ".html" : ".txt"), text);
      info.bytes += text.size();
      ++n;
    }
    WriteWhole(stamp, stamp_text);
  }
  info.files.clear();
  info.bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(kTreeDir)) {
    if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
    info.files.push_back(e.path().string());
    info.bytes += e.file_size();
  }
  std::sort(info.files.begin(), info.files.end());
  return info;
}

void PrepareHome() {
  bench::PrepareBenchHome(kHomeDir);
}

struct Shared {
  TreeInfo tree;
  std::unique_ptr<TIndxEngine> engine;
  bool failed = false;
};

Shared& State() {
  static Shared shared;
  return shared;
}

bool MakeEngine(Shared& s) {
  PrepareHome();
  std::string name;
  s.engine = std::make_unique<TIndxEngine>(name, TIndxEngineOptions{});
  if (name.empty() || !s.engine->Store().Indx_Connected()) return false;
  // A new index arms the run timers for a rebuild soon: that job's thread
  // would index alongside the steps taken here, over the same buffers.
  s.engine->StopRunTimers();
  TINDXCONF& conf = s.engine->Config();
  conf.Categories.clear();
  conf.SetFormatExts(1, 3, ".txt");
  conf.SetFormatExts(1, 4, ".htm,.html");
  conf.BuildExtTable();
  conf.Dirs = {kTreeDir.string() + "/"};
  conf.DirCount = 1;
  return true;
}

void Report(benchmark::State& state, const Shared& s, double seconds) {
  const double files = static_cast<double>(s.tree.files.size());
  const double mb = static_cast<double>(s.tree.bytes) / (1024.0 * 1024.0);
  state.counters["files"] = files;
  state.counters["MB"] = mb;
  state.counters["handled"] = static_cast<double>(s.engine->ProcessedItems.load());
  state.counters["files/s"] = files / seconds;
  state.counters["MB/s"] = mb / seconds;
}

void RunTimed(benchmark::State& state, int32_t work_mode, void (*before)(Shared&)) {
  Shared& s = State();
  if (s.failed || !s.engine) {
    state.SkipWithError("no engine (an earlier step failed)");
    return;
  }
  double seconds = 0;
  for (auto _ : state) {
    if (before) before(s);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = bench::WholeRun(*s.engine, work_mode);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    if (!ok) {
      s.failed = true;
      state.SkipWithError("the run found nothing or could not start");
      return;
    }
  }
  Report(state, s, seconds);
}

void BM_Rebuild(benchmark::State& state) {
  Shared& s = State();
  s.tree = PrepareTree(EnvSize("DESKSEEK_BENCH_FILES", 20000),
                       static_cast<uint64_t>(EnvSize("DESKSEEK_BENCH_MB", 200)) << 20);
  if (!MakeEngine(s)) {
    s.failed = true;
    state.SkipWithError("cannot create the engine");
    for (auto _ : state) {
    }
    return;
  }
  RunTimed(state, 2, nullptr);
  if (!s.failed)
    state.counters["index MB"] = bench::FolderBytes(kHomeDir / "program") / (1024.0 * 1024.0);
}

void BM_UpdateUnchanged(benchmark::State& state) {
  RunTimed(state, 3, nullptr);
}

// Rewrites every hundredth file with a little more text and a date a few
// seconds later than it had (the stored dates have 2-second resolution).
void ChangeOnePercent(Shared& s) {
  for (size_t i = 0; i < s.tree.files.size(); i += 100) {
    const std::string& path = s.tree.files[i];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    std::ofstream(path, std::ios::binary | std::ios::app) << "\nchanged " << i << "\n";
    const fs::file_time_type t = fs::last_write_time(path);
    fs::last_write_time(path, t + std::chrono::seconds(4));
  }
}

void BM_UpdateOnePercent(benchmark::State& state) {
  RunTimed(state, 3, &ChangeOnePercent);
  State().engine.reset();
}

BENCHMARK(BM_Rebuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateUnchanged)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateOnePercent)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
