// What the end of an indexing run leaves when the process dies or the disk
// fills. A run is driven step by step in a child process, which ends at once
// (_exit: no destructor, no clean-up) right after the end of the run has
// renamed one index file into place (or its start has written its first
// header), or whose writes fail as on a full disk.
// The next start must either find the header asking for the update that
// follows an unfinished run, or find an index whose document table matches
// its words; after that update every document of the tree is found exactly
// once and nothing deleted or replaced is found. The same holds for a live
// session whose word dump is damaged before the next start, and for live
// additions that a full disk kept from being saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/common/replace_file.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "platform/main_dispatcher.h"
#include "test_support/full_disk.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

class RunEndTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    MakeEngine();
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  // A new engine on the same files, as a new process of the program makes it
  // (with Live as the program starts: in live mode, which a run leaves; with
  // KeepTimers the run timers stay as the start armed them).
  void MakeEngine(bool Live = false, bool KeepTimers = false) {
    engine_.reset();
    TIndxEngineOptions options;
    options.LiveUpdates = Live;
    if (KeepTimers) {
      std::string name;
      engine_ = std::make_unique<TIndxEngine>(name, std::move(options));
    } else {
      engine_ = StartTestEngine(std::move(options));
    }
    ASSERT_TRUE(engine_->Store().Indx_Connected());
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"}});
    SetIndexedFolders(engine_->Config(), {tree_});
    WireTestSpider(*engine_);
  }

  // Job 1 to its end on the engine's thread.
  bool Run(int mode) { return RunIndexJob(*engine_, mode); }

  // The steps of job 1 on this thread; Between is called after each
  // document with the number handled so far, and Finish before the end.
  template <class Between, class Finish>
  bool RunSteps(int mode, Between between, Finish finish) {
    if (!engine_->New_Indx_Start(mode)) return false;
    int handled = 0;
    for (bool ok = engine_->INDX_SPIDER_FIRST_STEP(nullptr); ok;
         ok = engine_->INDX_SPIDER_GO(nullptr)) {
      engine_->INDX_INSERT_DOC(nullptr);
      between(++handled);
    }
    finish();
    engine_->New_Indx_Finish(nullptr, false, false, nullptr);
    return true;
  }

  bool Interrupted() {
    TIndxHeaderInfo info;
    EXPECT_TRUE(engine_->Store().ReadIndxInfo("1", info));
    return info.Interrupted;
  }

  // The documents a user's search for the word finds, one id per hit.
  std::vector<int32_t> FindIds(const std::string& word) { return FoundIds(*engine_, word); }

  // The stored names of those documents; a name found twice counts once
  // here, so callers compare the hit count too.
  Names Find(const std::string& word) {
    Names names;
    for (int32_t id : FindIds(word)) {
      TIndxDocRec rec;
      names.insert(engine_->Store().ReadDocRecord(id, rec) ? rec.Name : "<no record>");
    }
    return names;
  }

  void WriteDoc(const std::string& name, const std::string& text, time_t mtime) {
    WriteFile(tree_ + name, text);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tree_ + name).c_str(), times, 0), 0);
  }

  // The threads of this process, from /proc/self/task.
  static int ThreadCount() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
      (void)e;
      ++n;
    }
    return n;
  }
  // Waits up to five seconds for this process to be down to its main thread.
  static bool WaitForOneThread() {
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 10) {
      if (ThreadCount() == 1) return true;
      usleep(10000);
    }
    return false;
  }

  // The child's exit code; -1 when it did not exit normally, -2 when it was
  // still running after two minutes (stuck) and was killed.
  static int ChildExit(pid_t pid) {
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 20) {
      const pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) break;
      if (got < 0) return -1;
      if (waited_ms >= 120000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -2;
      }
      usleep(20000);
    }
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::string tree_;
  std::unique_ptr<TIndxEngine> engine_;
};

// ---------------------------------------------------------------- a crash at each rename

enum class RunKind { Update, FirstRun, Rebuild };

struct RenameCase {
  RunKind kind;
  const char* file;  // the index file renamed into place, "1" and this suffix
  // False where that kind of run does not write the file at its end (a
  // rebuild keeps no deleted ids): the run then ends whole.
  bool reached;
  // The crash comes at the first rename of the file from the run's start
  // on, not at its end.
  bool at_start = false;
};

std::string KindName(RunKind k) {
  return k == RunKind::Update ? "Update" : k == RunKind::FirstRun ? "FirstRun" : "Rebuild";
}

void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << (c.at_start ? "start of " : "") << KindName(c.kind) << " " << c.file;
}

// The name the child ends after; read by the rename hook in the child only.
std::string g_stop_after;

void StopAfterRename(const std::string& NewName) {
  if (fs::path(NewName).filename() == g_stop_after) _exit(0);
}

class RunEndRenameTest : public RunEndTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RunEndRenameTest, AfterACrashTheTableMatchesTheWordsOrTheUpdateIsDue) {
  const RenameCase& c = GetParam();
  constexpr int kKept = 4;
  for (int i = 0; i < kKept; ++i)
    WriteDoc("keep" + std::to_string(i) + ".txt", "keptword" + std::string(1, 'a' + i), 40000);
  WriteDoc("gone.txt", "goneword", 40000);
  WriteDoc("changed.txt", "oldversionword", 40000);
  if (c.kind != RunKind::FirstRun) {
    ASSERT_TRUE(Run(3));
    ASSERT_FALSE(Interrupted());
    ASSERT_EQ(FindIds("goneword").size(), 1u);
  }
  // What the run in the child finds: a deletion, a change and an addition.
  fs::remove(tree_ + "gone.txt");
  WriteDoc("changed.txt", "newversionword", 50000);
  WriteDoc("added.txt", "addedword", 40000);

  // The child is a new start of the program on these files. This process's
  // engine ends first, so that the fork copies a process of one thread: a
  // child forked while other threads run can inherit a lock one of them
  // held (the sanitizers' allocator's, say) and wait on it for ever.
  engine_.reset();
  ASSERT_TRUE(WaitForOneThread()) << "threads are left after the engine ended";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    MakeEngine(c.at_start);
    if (!engine_ || !engine_->Store().Indx_Connected()) _exit(12);
    const int mode = c.kind == RunKind::Rebuild ? 2 : 3;
    g_stop_after = std::string("1") + c.file;
    if (c.at_start) SetIndexRenameHook(&StopAfterRename);
    bool started = RunSteps(
        mode, [](int) {}, [] { SetIndexRenameHook(&StopAfterRename); });
    _exit(started ? 10 : 11);
  }
  ASSERT_EQ(ChildExit(pid), c.reached ? 0 : 10)
      << "0: stopped after the rename, 10: ran to its end, 11: did not start, 12: no engine, "
         "-2: stuck";

  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  EXPECT_FALSE(engine_->Store().IndexDamaged());
  // Either the header asks for the update that follows an unfinished run,
  // or the index is whole as it stands.
  if (Interrupted()) {
    ASSERT_TRUE(Run(3));
    EXPECT_FALSE(Interrupted());
  }
  for (int i = 0; i < kKept; ++i) {
    const std::string word = "keptword" + std::string(1, 'a' + i);
    EXPECT_EQ(FindIds(word).size(), 1u) << word;
    EXPECT_EQ(Find(word), Names{tree_ + "keep" + std::to_string(i) + ".txt"}) << word;
  }
  EXPECT_EQ(FindIds("newversionword").size(), 1u);
  EXPECT_EQ(Find("newversionword"), Names{tree_ + "changed.txt"});
  EXPECT_EQ(FindIds("addedword").size(), 1u);
  EXPECT_EQ(Find("addedword"), Names{tree_ + "added.txt"});
  EXPECT_EQ(FindIds("goneword"), std::vector<int32_t>{});
  EXPECT_EQ(FindIds("oldversionword"), std::vector<int32_t>{});
}

std::vector<RenameCase> RenameCases() {
  std::vector<RenameCase> cases;
  for (RunKind kind : {RunKind::Update, RunKind::FirstRun, RunKind::Rebuild}) {
    for (const char* file : {"_jr", "_w", "_c", "_i", "_sdd", "_sd"}) {
      const bool reached = !(kind == RunKind::Rebuild && std::string(file) == "_sdd");
      cases.push_back({kind, file, reached});
    }
    // The first header a run writes: a rebuild's emptied index, an
    // update's mark.
    cases.push_back({kind, "_i", true, /*at_start=*/true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachRename, RunEndRenameTest, ::testing::ValuesIn(RenameCases()),
                         [](const ::testing::TestParamInfo<RenameCase>& info) {
                           if (info.param.at_start) return "RunStart" + KindName(info.param.kind);
                           std::string file = info.param.file + 1;  // without the "_"
                           return KindName(info.param.kind) + "_" + file;
                         });

// ---------------------------------------------------------------- a damaged word dump

// A live session's words go to the fast dump at exit ("_tt" with its
// postings "_tt_d"); the records and the document table go to their files.
// When the dump is damaged before the next start, the documents of the
// session have no words anywhere: the start logs which file was lost and
// arms the update that follows an unfinished run, which indexes them again.

enum class DumpDamage { Cut, Emptied, Zeroed, BitFlipped, Overwritten, Deleted };

struct DumpCase {
  const char* file;  // "_tt" or "_tt_d"
  DumpDamage damage;
};

std::string DamageName(DumpDamage d) {
  switch (d) {
    case DumpDamage::Cut:
      return "Cut";
    case DumpDamage::Emptied:
      return "Emptied";
    case DumpDamage::Zeroed:
      return "Zeroed";
    case DumpDamage::BitFlipped:
      return "BitFlipped";
    case DumpDamage::Overwritten:
      return "Overwritten";
    case DumpDamage::Deleted:
      return "Deleted";
  }
  return "?";
}

void PrintTo(const DumpCase& c, std::ostream* os) {
  *os << DamageName(c.damage) << " " << c.file;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Damages the file at path as Damage says. A flipped bit lands where the
// dump's check sees it: the low bit of the first record's length in "_tt",
// the sign of the first document id in "_tt_d".
void Damage(const std::string& path, DumpDamage damage, bool records) {
  std::string bytes = FileText(path);
  ASSERT_FALSE(bytes.empty()) << path;
  switch (damage) {
    case DumpDamage::Cut:
      bytes.resize(bytes.size() / 2);
      break;
    case DumpDamage::Emptied:
      bytes.clear();
      break;
    case DumpDamage::Zeroed:
      bytes.assign(bytes.size(), '\0');
      break;
    case DumpDamage::BitFlipped:
      bytes[records ? 8 : 3] = static_cast<char>(bytes[records ? 8 : 3] ^ (records ? 0x01 : 0x80));
      break;
    case DumpDamage::Overwritten:
      bytes.assign(bytes.size(), 'x');
      break;
    case DumpDamage::Deleted:
      ASSERT_TRUE(fs::remove(path));
      return;
  }
  ASSERT_TRUE(ReplaceFileWith(path, bytes.data(), bytes.size()));
}

class LiveDumpTest : public RunEndTest {
 protected:
  static constexpr int kKept = 3, kLive = 6;

  // An update indexes the kept files and the file to be changed, and the
  // engine serves the live queue from then on.
  void StartLiveSession() {
    for (int i = 0; i < kKept; ++i)
      WriteDoc("keep" + std::to_string(i) + ".txt", "keptword" + std::string(1, 'a' + i), 40000);
    WriteDoc("changed.txt", "oldversionword", 40000);
    ASSERT_NO_FATAL_FAILURE(MakeEngine(/*Live=*/true));
    ASSERT_TRUE(Run(3));
    ASSERT_EQ(engine_->Store().GetWorkMode(), kWorkModeLive);
    engine_->Spider->Flash_Start();
  }
  // Writes the file and queues its live record, as a monitor's report does.
  void QueueLive(const std::string& name, const std::string& text, bool modified,
                 time_t mtime = 40000) {
    WriteDoc(name, text, mtime);
    std::lock_guard lock(engine_->FlashListLock);
    engine_->Spider->FlashAdd(TFlash_Rec{tree_ + name, 1, 3, kFlashIndexFile, {}, modified});
  }
  // Job 6 and every job it leads to have ended, the queue is empty.
  bool ServeLive() {
    std::shared_ptr<TINDXThread> live = engine_->Flash_Indx_Run();
    if (live && !live->WaitFor(std::chrono::minutes(2))) return false;
    return platform::WaitServingMainThread(
        [&] { return !engine_->New_Indx_Busy(0) && engine_->FlashQueueSize() == 0; },
        std::chrono::minutes(2));
  }
  // The exit save (job 8).
  bool SaveLive() {
    std::shared_ptr<TINDXThread> save = engine_->Flash_Indx_Run_Save_Last_Changes({});
    return save && save->WaitFor(std::chrono::minutes(2));
  }

  // A live session that adds files and changes one (or changes nothing),
  // ended by the exit save.
  void LiveSession(bool WithChanges) {
    ASSERT_NO_FATAL_FAILURE(StartLiveSession());
    if (WithChanges) {
      for (int i = 0; i < kLive; ++i)
        QueueLive("live" + std::to_string(i) + ".txt", LiveWord(i), false);
      QueueLive("changed.txt", "newversionword", true, 50000);
      ASSERT_TRUE(ServeLive());
      ASSERT_EQ(FindIds(LiveWord(0)).size(), 1u);
    }
    ASSERT_TRUE(SaveLive());
    ASSERT_FALSE(Interrupted());
  }

  static std::string LiveWord(int i) { return "liveword" + std::string(1, 'a' + i); }
  std::string Dump(const char* suffix) { return engine_->Config().IndexFolder() + "1" + suffix; }

  // Every file of the tree is found once by its word, the old version of
  // the changed one not at all.
  void ExpectEveryDocumentOnce() {
    for (int i = 0; i < kKept; ++i) {
      const std::string word = "keptword" + std::string(1, 'a' + i);
      EXPECT_EQ(FindIds(word).size(), 1u) << word;
    }
    for (int i = 0; i < kLive; ++i) {
      EXPECT_EQ(FindIds(LiveWord(i)).size(), 1u) << LiveWord(i);
      EXPECT_EQ(Find(LiveWord(i)), Names{tree_ + "live" + std::to_string(i) + ".txt"});
    }
    EXPECT_EQ(FindIds("newversionword").size(), 1u);
    EXPECT_EQ(FindIds("oldversionword"), std::vector<int32_t>{});
  }
};

class DamagedDumpTest : public LiveDumpTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DamagedDumpTest, TheStartLogsItAndItsUpdateFindsEveryDocumentOnce) {
  const DumpCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(LiveSession(/*WithChanges=*/true));
  const std::string damaged = Dump(c.file);
  ASSERT_TRUE(fs::exists(Dump("_tt")));
  ASSERT_TRUE(fs::exists(Dump("_tt_d")));
  ASSERT_NO_FATAL_FAILURE(Damage(damaged, c.damage, std::string(c.file) == "_tt"));
  const std::string log = engine_->Config().Log.FileName();
  const size_t logged_before = FileText(log).size();

  // The next start: the line names the file, and the update that follows an
  // unfinished run is armed, in the header too.
  ASSERT_NO_FATAL_FAILURE(MakeEngine(/*Live=*/true, /*KeepTimers=*/true));
  EXPECT_EQ(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
  engine_->StopRunTimers();
  EXPECT_TRUE(Interrupted());
  const std::string lines = FileText(log).substr(logged_before);
  EXPECT_NE(lines.find("\"" + damaged + "\""), std::string::npos) << lines;

  // A start that ends before that update leaves it armed for the next.
  ASSERT_NO_FATAL_FAILURE(MakeEngine(/*Live=*/true, /*KeepTimers=*/true));
  EXPECT_EQ(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
  engine_->StopRunTimers();

  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  ExpectEveryDocumentOnce();
}

std::vector<DumpCase> DumpCases() {
  std::vector<DumpCase> cases;
  for (const char* file : {"_tt", "_tt_d"})
    for (DumpDamage d : {DumpDamage::Cut, DumpDamage::Emptied, DumpDamage::Zeroed,
                         DumpDamage::BitFlipped, DumpDamage::Overwritten, DumpDamage::Deleted})
      cases.push_back({file, d});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EachDamage, DamagedDumpTest, ::testing::ValuesIn(DumpCases()),
                         [](const ::testing::TestParamInfo<DumpCase>& info) {
                           return DamageName(info.param.damage) + "_" + (info.param.file + 1);
                         });

TEST_F(LiveDumpTest, AnIntactDumpOrNoDumpArmsNothingAndLogsNothing) {
  for (bool with_changes : {true, false}) {
    SCOPED_TRACE(with_changes ? "intact dump" : "no live change, no dump");
    ASSERT_NO_FATAL_FAILURE(LiveSession(with_changes));
    EXPECT_EQ(fs::exists(Dump("_tt")), with_changes);
    const std::string log = engine_->Config().Log.FileName();
    const size_t logged_before = FileText(log).size();
    ASSERT_NO_FATAL_FAILURE(MakeEngine(/*Live=*/true, /*KeepTimers=*/true));
    EXPECT_NE(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
    engine_->StopRunTimers();
    EXPECT_FALSE(Interrupted());
    const std::string lines = FileText(log).substr(logged_before);
    EXPECT_EQ(lines.find("[WORDS_FROM_FILE_TO_MEM]"), std::string::npos) << lines;
    if (with_changes) {
      ExpectEveryDocumentOnce();
      // What the next run leaves for the second round.
      ASSERT_TRUE(Run(3));
    }
  }
}

// ---------------------------------------------------------------- a full disk

// A word of letters only for document n.
std::string DocWord(int n) {
  std::string w = "uniq";
  for (int i = 0; i < 4; ++i, n /= 26) w += static_cast<char>('a' + n % 26);
  return w + "w";
}

// Live additions while the disk is full: more files than the records memory
// holds, so that the live session must write "_d" and cannot. The files
// that could not be saved are kept and indexed once the files take writes
// again: by timer 10's retry within the session, or, when the exit save
// comes first, by the update the next start runs.
class LiveFullDiskTest : public LiveDumpTest {
 protected:
  static constexpr int kFiles = 1100;
  static std::string FileName(int n) { return "full" + std::to_string(n) + ".txt"; }

  // The additions under a full disk; space is back when it returns.
  void AddWhileFull() {
    ASSERT_NO_FATAL_FAILURE(StartLiveSession());
    deskseek::test::FullDisk disk;
    ASSERT_TRUE(disk.Limit(64 * 1024));
    for (int n = 0; n < kFiles; ++n) QueueLive(FileName(n), "everyliveword " + DocWord(n), false);
    const bool served = ServeLive();
    ASSERT_TRUE(disk.Lift());
    ASSERT_TRUE(served);
    ASSERT_LT(FindIds("everyliveword").size(), static_cast<size_t>(kFiles))
        << "the disk never filled";
  }

  void ExpectEveryFileOnce() {
    const std::vector<int32_t> ids = FindIds("everyliveword");
    EXPECT_EQ(ids.size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
    for (int n : {0, 999, 1000, 1001, kFiles - 1})
      EXPECT_EQ(Find(DocWord(n)), Names{tree_ + FileName(n)}) << n;
    for (int i = 0; i < kKept; ++i)
      EXPECT_EQ(FindIds("keptword" + std::string(1, 'a' + i)).size(), 1u);
  }
};

TEST_F(LiveFullDiskTest, FilesNotSavedAreIndexedByTheRetryOnceSpaceIsBack) {
  ASSERT_NO_FATAL_FAILURE(AddWhileFull());
  EXPECT_TRUE(engine_->TimerRunning(kTimerLiveRetry));
  // Timer 10's tick: one file tries the files, and its save lets the rest
  // follow.
  engine_->RetryHeldLiveChanges();
  ASSERT_TRUE(ServeLive());
  ExpectEveryFileOnce();
  EXPECT_FALSE(engine_->TimerRunning(kTimerLiveRetry));

  // The exit save keeps them, and nothing is left for an update.
  ASSERT_TRUE(SaveLive());
  EXPECT_FALSE(Interrupted());
  ASSERT_NO_FATAL_FAILURE(MakeEngine(/*Live=*/true));
  ExpectEveryFileOnce();
}

TEST_F(LiveFullDiskTest, FilesNotSavedBeforeTheExitSaveAreIndexedByTheNextStartsUpdate) {
  ASSERT_NO_FATAL_FAILURE(AddWhileFull());
  ASSERT_TRUE(SaveLive());
  EXPECT_TRUE(Interrupted());
  ASSERT_NO_FATAL_FAILURE(MakeEngine(/*Live=*/true, /*KeepTimers=*/true));
  EXPECT_EQ(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
  engine_->StopRunTimers();
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  ExpectEveryFileOnce();
}

TEST_F(RunEndTest, AFirstRunWhoseMiddleSaveHitsAFullDiskStoresEveryDocumentOnceAfterTheUpdate) {
  // More documents than the document table holds before it is first
  // written in the middle of the run.
  constexpr int kDocs = 2100;
  for (int n = 0; n < kDocs; ++n)
    WriteFile(tree_ + "f" + std::to_string(n) + ".txt",
              "everydocword " + DocWord(n) + " alpha beta gamma");

  // The run is this process's own, under a lowered soft limit: a child
  // forked while the engine's threads run could inherit a lock one of them
  // held.
  int code = 0;
  bool started = false;
  {
    deskseek::test::FullDisk disk;
    auto save = [&] {
      bool terminated = false;
      return engine_->WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, false, false);
    };
    started = RunSteps(
        3,
        [&](int handled) {
          // A middle save that reaches the files, then one that meets a
          // full disk; space comes back for a while and the table is
          // written when it fills (after 2,000 documents).
          if (handled == 500 && !save()) code = 3;
          if (handled == 1200) {
            if (!disk.Limit(4096) || save()) code = 4;
            if (!disk.Lift()) code = 5;
          }
          // The disk is full again until the run has ended.
          if (handled == 2050 && !disk.Limit(1)) code = 6;
        },
        [] {});
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(code, 0) << "3: the first save failed, 4: the save on a full disk succeeded, "
                        "5 and 6: the limit could not be set";

  // Space is back; the next start updates what the run left unfinished.
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  ASSERT_TRUE(Interrupted());
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  const std::vector<int32_t> ids = FindIds("everydocword");
  EXPECT_EQ(ids.size(), static_cast<size_t>(kDocs));
  Names names;
  for (int32_t id : ids) {
    TIndxDocRec rec;
    names.insert(engine_->Store().ReadDocRecord(id, rec) ? rec.Name : "<no record>");
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kDocs)) << "a document found twice or no record";
  for (int n : {0, 499, 500, 501, 1199, 1200, 1999, 2000, 2049, 2050, kDocs - 1})
    EXPECT_EQ(Find(DocWord(n)), Names{tree_ + "f" + std::to_string(n) + ".txt"}) << n;
}

}  // namespace
