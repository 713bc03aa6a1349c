// Live updates through the engine, with the folder monitor on a real tree:
//   CloseToFound      a new file is written and closed in the watched tree;
//                     the time until a search finds its word (manual time,
//                     one file per iteration)
//   TenThousandChanges every file of a 10,000-file tree is rewritten with a
//                     new word; the wall time and the CPU time this process
//                     used until every file is found by the new word and
//                     nothing is left to do (cpu_s, wall_s, cpu_per_file_ms),
//                     and that CPU time split: the writes' own (write_cpu_s,
//                     the benchmark's thread while it rewrites the files, in
//                     write_wall_s) and the rest of the process's threads'
//                     (engine_cpu_s: monitor, live jobs).
// A rewrite truncates the file and writes it anew, as most editors save. On
// ext4 that frees the blocks the previous version had been given (the close
// after a truncation starts the writeback at once), and with the mount
// option "discard" each freed block is discarded while the writer waits:
// from the second repetition on the writes take longer and more CPU
// (write_wall_s, write_cpu_s) than in the first, whose files were just made
// and had no blocks yet. DESKSEEK_LIVE_BENCH_INPLACE=1 rewrites the files in
// place instead (written over from the start, then cut to the new length),
// which frees no block, so that every repetition measures the same writes.
// The tree (100 folders of 100 small text files) and the program folder
// live under /tmp/deskseek-live-bench/, made anew for every run. The index
// is rebuilt once before the first benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/search/find_docs.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_eval.h"
#include "engine/search/query_parser.h"
#include "engine/search/search_start.h"
#include "pipeline/control/indx_engine.h"
#include "platform/main_dispatcher.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBase = "/tmp/deskseek-live-bench";
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

bool RewriteInPlace() {
  static const bool in_place = [] {
    const char* v = std::getenv("DESKSEEK_LIVE_BENCH_INPLACE");
    return v && std::string(v) == "1";
  }();
  return in_place;
}

void WriteWhole(const fs::path& path, const std::string& text) {
  if (RewriteInPlace() && fs::exists(path)) {
    // Cut before the close, which is what the monitor reports.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool written =
        ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    if (!written || ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
      std::fprintf(stderr, "live_bench: cannot rewrite %s\n", path.c_str());
    ::close(fd);
    return;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A word of letters only, different for every n.
std::string Word(const char* prefix, size_t n) {
  std::string word = prefix;
  do {
    word.push_back(static_cast<char>('a' + n % 26));
    n /= 26;
  } while (n > 0);
  return word;
}

std::string FilePath(int i) {
  return (kBase / "tree" / ("d" + std::to_string(i / kFilesPerFolder)) /
          ("f" + std::to_string(i) + ".txt"))
      .string();
}

void PrepareHome() {
  fs::remove_all(kBase);
  const std::string home = (kBase / "home").string();
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("DESKSEEK_HOME", (kBase / "program/").c_str(), 1);
  setenv("DESKSEEK_REGISTRY", (kBase / "registry").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  unsetenv("DISPLAY");
  fs::create_directories(kBase / "program");
  platform::ResetProgramDirCache();
  platform::ResetRegistryCaches();
  const char* shell_folders =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  platform::RegKey::Open(platform::RegRoot::CurrentUser, shell_folders,
                         platform::RegAccess::Create);
  platform::RegKey::Open(platform::RegRoot::LocalMachine, shell_folders,
                         platform::RegAccess::Create);
  platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Clients\\Mail",
                         platform::RegAccess::Create);
  platform::RegKey::Open(platform::RegRoot::ClassesRoot, "mailto", platform::RegAccess::Create);
  for (int d = 0; d < kFolders; ++d)
    fs::create_directories(kBase / "tree" / ("d" + std::to_string(d)));
  for (int i = 0; i < kFolders * kFilesPerFolder; ++i)
    WriteWhole(FilePath(i),
               "the first text of a file " + Word("base", static_cast<size_t>(i)) + "\n");
}

// The number of documents a search for word finds.
int32_t Count(TIndxEngine& engine, const std::string& word) {
  TSearchCriterias criteria{};
  criteria[0].Text = word;
  criteria[0].Kind = kRawQueryKind;
  std::shared_ptr<TIndx_Search> conn;
  const int result =
      New_Search_Start_With_Empty(engine.SearchSide(), "", "", criteria, 1, TSearchDateRange{}, -1,
                                  0, -1, nullptr, nullptr, &conn);
  int32_t found = 0;
  if (result == ssrResultReady) {
    platform::RecursiveLockGuard g(conn->Lock);
    found = conn->Result.Count();
  }
  if (conn) engine.CloseSearchConnection("", conn, nullptr);
  return found;
}

bool Found(TIndxEngine& engine, const std::string& word) {
  return Count(engine, word) > 0;
}

bool Idle(TIndxEngine& engine) {
  return !engine.New_Indx_Busy(0) && engine.FlashQueueSize() == 0;
}

// CPU seconds of the process (RUSAGE_SELF) or of the calling thread
// (RUSAGE_THREAD).
double CpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Shared {
  std::unique_ptr<TIndxEngine> engine;
  bool failed = false;
  size_t next_word = 0;
};

Shared& State() {
  static Shared shared;
  static bool made = false;
  if (made) return shared;
  made = true;
  PrepareHome();
  std::string name;
  TIndxEngineOptions options;
  options.LiveUpdates = true;
  shared.engine = std::make_unique<TIndxEngine>(name, std::move(options));
  TIndxEngine& e = *shared.engine;
  if (name.empty() || !e.Store().IsLivePossible()) {
    shared.failed = true;
    return shared;
  }
  e.StopRunTimers();
  TINDXCONF& conf = e.Config();
  conf.Categories.clear();
  conf.SetFormatExts(1, 3, ".txt");
  conf.BuildExtTable();
  conf.Dirs = {(kBase / "tree").string() + "/"};
  conf.DirCount = 1;
  auto job = e.New_Indx_Run(false, "1", kWorkModeRebuild, false);
  shared.failed = !job || !job->WaitFor(std::chrono::minutes(10)) ||
                  !platform::WaitServingMainThread([&] { return Idle(e); }, 10min) ||
                  !Found(e, Word("base", 0));
  return shared;
}

void CloseToFound(benchmark::State& state) {
  Shared& s = State();
  if (s.failed) {
    state.SkipWithError("the live engine could not be set up");
    return;
  }
  TIndxEngine& e = *s.engine;
  const fs::path dir = kBase / "tree" / "d0";
  for (auto _ : state) {
    const std::string word = Word("close", s.next_word++);
    WriteWhole(dir / (word + ".txt"), "a new file with " + word + "\n");
    const auto closed = std::chrono::steady_clock::now();
    const auto guard = closed + 30s;
    bool found = false;
    while (!(found = Found(e, word)) && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(200us);
    const auto seen = std::chrono::steady_clock::now();
    if (!found) {
      state.SkipWithError("a new file was not found");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(seen - closed).count());
  }
}
BENCHMARK(CloseToFound)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void TenThousandChanges(benchmark::State& state) {
  Shared& s = State();
  if (s.failed) {
    state.SkipWithError("the live engine could not be set up");
    return;
  }
  TIndxEngine& e = *s.engine;
  const int files = kFolders * kFilesPerFolder;
  for (auto _ : state) {
    const size_t round = s.next_word++;
    const double cpu0 = CpuSeconds();
    const double own0 = CpuSeconds(RUSAGE_THREAD);
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < files; ++i)
      WriteWhole(FilePath(i), "changed text " + Word("chg", round) + " " +
                                  Word("item", static_cast<size_t>(i)) + "\n");
    const double write_cpu = CpuSeconds(RUSAGE_THREAD) - own0;
    const double write_wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const std::string changed = Word("chg", round);
    const bool done = platform::WaitServingMainThread(
        [&] { return Idle(e) && Count(e, changed) == files; }, 10min);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    const double own = CpuSeconds(RUSAGE_THREAD) - own0;
    if (!done) {
      state.SkipWithError("the changes were not all indexed");
      return;
    }
    state.counters["cpu_s"] = cpu;
    state.counters["wall_s"] = wall;
    state.counters["cpu_per_file_ms"] = cpu * 1000.0 / files;
    state.counters["write_cpu_s"] = write_cpu;
    state.counters["write_wall_s"] = write_wall;
    state.counters["engine_cpu_s"] = cpu - own;
  }
}
BENCHMARK(TenThousandChanges)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
