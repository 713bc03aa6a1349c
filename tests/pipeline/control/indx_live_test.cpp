// Live updates through the engine: real file changes in a watched tree found
// and no longer found by searches, the records a report queues, the
// completion handler that serves what arrived late, a rebuild that stores a
// queued file once, the words of a live session kept across a restart, a
// lost-events overflow that becomes an update run, the timers the engine
// arms and stops, and its status lines. Waits are bounded polls; the tests
// assert the final state, never how long it took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/search/find_docs.h"
#include "engine/search/query_eval.h"
#include "engine/search/query_parser.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Names = std::set<std::string>;

// Guards against hangs only.
constexpr auto kGuard = 30s;

// What the status line showed, from whichever thread showed it.
class StatusLog {
 public:
  void Add(std::string_view Text) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(Text);
  }
  bool Saw(const std::string& Text) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const std::string& line : lines_)
      if (line == Text) return true;
    return false;
  }
  std::string Last() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_.empty() ? std::string() : lines_.back();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class IndxLiveTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    outside_ = tmp_.str() + "outside/";
    fs::create_directories(tree_ + "a/b");
    fs::create_directories(tree_ + "gone");
    fs::create_directories(outside_);
    WriteFile(tree_ + "top.txt", "topword at the top");
    WriteFile(tree_ + "a/mid.txt", "midword in the middle");
    WriteFile(tree_ + "a/b/deep.txt", "deepword far below");
    WriteFile(tree_ + "gone/g.txt", "goneword in a folder");
    WriteFile(tree_ + "z.txt", "zword to be renamed");
    WriteFile(tree_ + "out.txt", "outword to be moved out");
    WriteFile(outside_ + "in.txt", "inword moved in");
    // The tree is the one indexed folder from the first start on (the
    // default, the home folder, would watch the whole of $HOME).
    TINDXCONF conf(true);
    ASSERT_TRUE(conf.LoadFromFile(0, false, false));
    SetIndexedFolders(conf, {tree_});
    ASSERT_TRUE(conf.SaveToFile());
    MakeEngine();
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  // A new engine on the same files, as a new start of the program makes
  // it, with live updates, the tree as its one folder and the text formats.
  void MakeEngine(bool KeepTimers = false) {
    engine_.reset();
    std::string name;
    TIndxEngineOptions options;
    options.LiveUpdates = true;
    options.OnStatus = [this](std::string_view text) { status_.Add(text); };
    options.OnNotice = [this](std::string_view text) { notices_.Add(text); };
    engine_ = std::make_unique<TIndxEngine>(name, std::move(options));
    ASSERT_EQ(name, "1");
    ASSERT_TRUE(engine_->Store().IsLivePossible());
    if (!KeepTimers) engine_->StopRunTimers();
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"}, {1, 5, ".rtf"}});
    SetRoots({tree_});
  }
  void SetRoots(std::vector<std::string> roots) {
    TINDXCONF& conf = engine_->Config();
    SetIndexedFolders(conf, std::move(roots));
    // The monitors follow the folders.
    engine_->Spider->StartMonitors();
  }

  // Runs job 1 to its end, then waits for the live job it may leave.
  bool Run(int mode) {
    std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", mode, false);
    if (!job || !job->WaitFor(std::chrono::minutes(2))) return false;
    return WaitIdle();
  }
  // Every job has ended and the live queue is empty.
  bool WaitIdle() {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(5ms);
      if (!engine_->New_Indx_Busy(0) && engine_->FlashQueueSize() == 0) return true;
    }
    return false;
  }

  std::vector<int32_t> FindIds(const std::string& query) { return FoundIds(*engine_, query); }
  // The stored names of the documents a search for query finds.
  Names Find(const std::string& query) {
    Names names;
    for (int32_t id : FindIds(query)) {
      TIndxDocRec rec;
      names.insert(engine_->Store().ReadDocRecord(id, rec) ? rec.Name : "<no record>");
    }
    return names;
  }
  // Searches until the answer is Expected or the guard has passed; the last
  // answer.
  Names FindWhen(const std::string& query, const Names& Expected) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    Names got = Find(query);
    while (got != Expected && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(20ms);
      got = Find(query);
    }
    return got;
  }

  // Holds the settings slot with a job that never runs, so that no live job
  // can start and the queue can be looked at.
  class QueueHold {
   public:
    explicit QueueHold(TIndxEngine& Engine)
        : engine_(Engine),
          job_(TINDXThread::Create(Engine, true, TIndxThreadMode::ApplySettings, {})) {
      EXPECT_TRUE(engine_.Slots.TryFill(job_));
    }
    ~QueueHold() { engine_.Slots.Clear(TIndxThreadSlot::Settings, job_.get()); }

   private:
    TIndxEngine& engine_;
    std::shared_ptr<TINDXThread> job_;
  };

  // The queue as (name relative to the tree, action, category, format).
  struct Rec {
    std::string name;
    int32_t action, category, format;
    bool operator==(const Rec&) const = default;
  };
  std::vector<Rec> Queue() {
    std::vector<Rec> out;
    for (const TFlash_Rec& r : engine_->Spider->FlashRecords()) {
      std::string name = r.Name.rfind(tree_, 0) == 0 ? r.Name.substr(tree_.size()) : r.Name;
      out.push_back({name, r.Action, r.Category, r.Format});
    }
    return out;
  }
  void ClearQueue() { engine_->Spider->FlashDrain(); }

  std::string tree_;
  std::string outside_;
  StatusLog status_;
  StatusLog notices_;
  std::unique_ptr<TIndxEngine> engine_;
};

// ---------------------------------------------------------------- real changes

TEST_F(IndxLiveTest, ChangesInAWatchedTreeAreFoundAndNoLongerFound) {
  ASSERT_TRUE(Run(2));
  ASSERT_EQ(engine_->Store().GetWorkMode(), 1);
  ASSERT_EQ(engine_->Spider->MonitorCount(), 1);
  EXPECT_TRUE(engine_->UnwatchedRoots().empty());
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});

  // A new file.
  WriteFile(tree_ + "new.txt", "createword just made");
  EXPECT_EQ(FindWhen("createword", {tree_ + "new.txt"}), Names{tree_ + "new.txt"});

  // Three saves before the live job runs (the reports wait behind the
  // queue's lock): the last text is the one found, once.
  {
    std::lock_guard lock(engine_->FlashListLock);
    WriteFile(tree_ + "top.txt", "modone");
    WriteFile(tree_ + "top.txt", "modtwo");
    WriteFile(tree_ + "top.txt", "modthree");
  }
  EXPECT_EQ(FindWhen("modthree", {tree_ + "top.txt"}), Names{tree_ + "top.txt"});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(FindIds("modthree").size(), 1u);
  EXPECT_TRUE(Find("modone").empty());
  EXPECT_TRUE(Find("modtwo").empty());
  EXPECT_TRUE(Find("topword").empty());

  // A file and a folder renamed.
  fs::rename(tree_ + "a/mid.txt", tree_ + "a/moved.txt");
  EXPECT_EQ(FindWhen("midword", {tree_ + "a/moved.txt"}), Names{tree_ + "a/moved.txt"});
  fs::rename(tree_ + "a/b", tree_ + "a/c");
  EXPECT_EQ(FindWhen("deepword", {tree_ + "a/c/deep.txt"}), Names{tree_ + "a/c/deep.txt"});

  // A file renamed to a name without an enabled format: its document goes.
  fs::rename(tree_ + "z.txt", tree_ + "z.dat");
  EXPECT_EQ(FindWhen("zword", {}), Names{});

  // A folder deleted.
  fs::remove_all(tree_ + "gone");
  EXPECT_EQ(FindWhen("goneword", {}), Names{});

  // Moves into and out of the tree.
  fs::rename(outside_ + "in.txt", tree_ + "in.txt");
  EXPECT_EQ(FindWhen("inword", {tree_ + "in.txt"}), Names{tree_ + "in.txt"});
  fs::rename(tree_ + "out.txt", outside_ + "out.txt");
  EXPECT_EQ(FindWhen("outword", {}), Names{});

  // A new folder with files, made in place and moved in whole.
  fs::create_directories(tree_ + "fresh/inner");
  WriteFile(tree_ + "fresh/one.txt", "freshword one");
  WriteFile(tree_ + "fresh/inner/two.txt", "freshword two");
  const Names fresh{tree_ + "fresh/one.txt", tree_ + "fresh/inner/two.txt"};
  EXPECT_EQ(FindWhen("freshword", fresh), fresh);
  fs::create_directories(outside_ + "pack/sub");
  WriteFile(outside_ + "pack/p.txt", "packword one");
  WriteFile(outside_ + "pack/sub/q.txt", "packword two");
  fs::rename(outside_ + "pack", tree_ + "pack");
  const Names pack{tree_ + "pack/p.txt", tree_ + "pack/sub/q.txt"};
  EXPECT_EQ(FindWhen("packword", pack), pack);

  // Each file is stored once.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(FindIds("freshword").size(), 2u);
  EXPECT_EQ(FindIds("midword").size(), 1u);
  EXPECT_EQ(FindIds("deepword").size(), 1u);
}

TEST_F(IndxLiveTest, LiveChangesSavedAtExitAreFoundAfterTwoRestarts) {
  ASSERT_TRUE(Run(2));
  WriteFile(tree_ + "live.txt", "liveword made live");
  ASSERT_EQ(FindWhen("liveword", {tree_ + "live.txt"}), Names{tree_ + "live.txt"});
  ASSERT_TRUE(WaitIdle());

  // Job 8: the words go to the fast dump.
  std::atomic<bool> done{false};
  auto job = engine_->Flash_Indx_Run_Save_Last_Changes(
      [&](const std::shared_ptr<TINDXThread>&) { done.store(true); });
  ASSERT_TRUE(job);
  ASSERT_TRUE(platform::WaitServingMainThread([&] { return done.load(); }, kGuard));
  EXPECT_TRUE(status_.Saw("Saving changes..."));
  const std::string dump = engine_->Config().IndexFolder() + "1_tt";
  ASSERT_TRUE(fs::exists(dump));

  // The next start reads the dump back; it stays until a later save, so a
  // start that ends without saving loses nothing.
  MakeEngine();
  EXPECT_EQ(Find("liveword"), Names{tree_ + "live.txt"});
  EXPECT_TRUE(fs::exists(dump));
  MakeEngine();
  EXPECT_EQ(Find("liveword"), Names{tree_ + "live.txt"});
  EXPECT_EQ(FindIds("liveword").size(), 1u);

  // An update merges the words into the dictionary: the dump is gone, and
  // nothing is found twice after the next start.
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(fs::exists(dump));
  MakeEngine();
  EXPECT_EQ(FindIds("liveword").size(), 1u);
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});
}

// A stop during live updates (the program killed: no exit save) leaves the
// old versions of re-indexed files deleted on disk ("_sdd" is written every
// 2,000 deletions) while their new words were only in memory. The header
// says so from the first unsaved live change on, so the next start runs the
// update that finds them again; the exit save takes the mark away.
TEST_F(IndxLiveTest, AStartAfterAStopInLiveUpdatesRunsTheUpdateThatFindsTheFilesAgain) {
  constexpr int kFiles = 2100;
  // Made unwatched: the rebuild below indexes them.
  engine_->StopMonitors();
  fs::create_directories(tree_ + "many");
  for (int i = 0; i < kFiles; ++i)
    WriteFile(tree_ + "many/f" + std::to_string(i) + ".txt", "firstversion of file");
  SetRoots({tree_});
  ASSERT_TRUE(Run(2));
  TIndxHeaderInfo header;
  ASSERT_TRUE(engine_->Store().ReadIndxInfo("1", header));
  ASSERT_FALSE(header.Interrupted);

  for (int i = 0; i < kFiles; ++i)
    WriteFile(tree_ + "many/f" + std::to_string(i) + ".txt", "secondversion of file");
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (FindIds("secondversion").size() < kFiles && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(FindIds("secondversion").size(), static_cast<size_t>(kFiles));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(FindIds("firstversion").empty());
  ASSERT_TRUE(engine_->Store().ReadIndxInfo("1", header));
  EXPECT_TRUE(header.Interrupted);

  // The stop: the engine goes without its exit save. The next start arms the
  // update for 5,000 ms after start-up.
  MakeEngine(/*KeepTimers=*/true);
  EXPECT_EQ(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
  engine_->StopRunTimers();
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(FindIds("secondversion").size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(FindIds("firstversion").empty());
  ASSERT_TRUE(engine_->Store().ReadIndxInfo("1", header));
  EXPECT_FALSE(header.Interrupted);

  // A live change saved by the exit save (job 8): the next start arms the
  // update for its interval only.
  WriteFile(tree_ + "saved.txt", "savedword");
  ASSERT_EQ(FindWhen("savedword", {tree_ + "saved.txt"}), Names{tree_ + "saved.txt"});
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(engine_->Store().ReadIndxInfo("1", header));
  EXPECT_TRUE(header.Interrupted);
  std::atomic<bool> done{false};
  ASSERT_TRUE(engine_->Flash_Indx_Run_Save_Last_Changes(
      [&](const std::shared_ptr<TINDXThread>&) { done.store(true); }));
  ASSERT_TRUE(platform::WaitServingMainThread([&] { return done.load(); }, kGuard));
  ASSERT_TRUE(engine_->Store().ReadIndxInfo("1", header));
  EXPECT_FALSE(header.Interrupted);
  MakeEngine(/*KeepTimers=*/true);
  EXPECT_NE(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
  EXPECT_EQ(Find("savedword"), Names{tree_ + "saved.txt"});
}

// ---------------------------------------------------------------- records

TEST_F(IndxLiveTest, ReportsQueueTheRecordsOfTheirKind) {
  ASSERT_TRUE(Run(2));
  // The reports are the test's own: the tree's monitor is stopped.
  engine_->StopMonitors();
  QueueHold hold(*engine_);
  TDirMon mon(TLogTo(&engine_->Config().Log));
  mon.SetDirectory(tree_);
  fs::create_directories(tree_ + "d2");
  WriteFile(tree_ + "a.rtf", "{\\rtf1 x}");
  WriteFile(tree_ + "a.dat", "data");
  WriteFile(tree_ + "arch.zip", "");
  engine_->Config().SetFormatExts(9, 13, ".zip");
  engine_->Config().BuildExtTable();

  struct Case {
    const char* what;
    int32_t action;
    std::string name, new_name;
    std::vector<Rec> queued;
  };
  const std::string mail = std::string("\0", 1) +
                           "00FF\x01\x02Inbox\x01\x02"
                           "0";
  const Case cases[] = {
      {"a file added", 1, "a.rtf", "", {{"a.rtf", kFlashIndexFile, 1, 5}}},
      {"a file modified", 2, "top.txt", "", {{"top.txt", kFlashIndexFile, 1, 3}}},
      {"a folder added", 1, "d2", "", {}},
      {"a file without a format added", 1, "a.dat", "", {}},
      {"a file removed", 0, "old.txt", "", {{"old.txt", kFlashDelete, 0, 0}}},
      {"renamed to another format",
       3,
       "x.txt",
       "a.rtf",
       {{"x.txt", kFlashDelete, 0, 0}, {"a.rtf", kFlashIndexFile, 1, 5}}},
      {"renamed to a name without a format", 3, "y.txt", "a.dat", {{"y.txt", kFlashDelete, 0, 0}}},
      {"a folder renamed",
       3,
       "olddir",
       "d2",
       {{"olddir", kFlashDeleteBelow, 0, 0}, {"d2", kFlashIndexFolder, 0, 0}}},
      {"an archive renamed",
       3,
       "old.zip",
       "arch.zip",
       {{"old.zip", kFlashDeleteBelow, 0, 0}, {"arch.zip", kFlashIndexFolder, 9, 13}}},
      {"an Outlook mail",
       1,
       mail,
       "",
       {{mail.substr(1), kFlashDelete, 2, 6}, {mail.substr(1), kFlashIndexFile, 2, 6}}},
      {"the Outlook Express store", 1, std::string("\0oe", 3), "", {{"oe", kFlashIndexFile, 2, 7}}},
  };
  for (const Case& c : cases) {
    ClearQueue();
    engine_->Flash_Indx_Call_Back_Proc(&mon, c.action, c.name, c.new_name);
    EXPECT_EQ(Queue(), c.queued) << c.what;
  }

  // Three saves of one file before the live job: its first step leaves one.
  ClearQueue();
  for (int i = 0; i < 3; ++i) engine_->Flash_Indx_Call_Back_Proc(&mon, 2, "top.txt", "");
  engine_->Flash_Indx_Call_Back_Proc(&mon, 1, "a.rtf", "");
  engine_->FLash_Indx_Anal();
  EXPECT_EQ(Queue(), (std::vector<Rec>{{"top.txt", kFlashIndexFile, 1, 3},
                                       {"a.rtf", kFlashIndexFile, 1, 5}}));
  ClearQueue();
}

TEST_F(IndxLiveTest, TheCompletionHandlerServesRecordsThatArrivedLate) {
  ASSERT_TRUE(Run(2));
  // Outside the watched tree, so that only the record below names it.
  WriteFile(outside_ + "late.txt", "lateword after the job");
  // Queued while a job was ending: no job was started for it.
  {
    std::lock_guard lock(engine_->FlashListLock);
    engine_->Spider->FlashAdd(TFlash_Rec{outside_ + "late.txt", 1, 3, kFlashIndexFile, {}, false});
  }
  engine_->IndxThreadDone();
  EXPECT_EQ(FindWhen("lateword", {outside_ + "late.txt"}), Names{outside_ + "late.txt"});
}

TEST_F(IndxLiveTest, AFileQueuedWhenARebuildStartsIsStoredOnce) {
  ASSERT_TRUE(Run(2));
  const int32_t files = engine_->Store().GetLastDocId();
  {
    std::lock_guard lock(engine_->FlashListLock);
    engine_->Spider->FlashAdd(TFlash_Rec{tree_ + "top.txt", 1, 3, kFlashIndexFile, {}, false});
  }
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(engine_->Store().GetLastDocId(), files);
  EXPECT_EQ(FindIds("topword").size(), 1u);
}

// ---------------------------------------------------------------- lost changes

TEST_F(IndxLiveTest, LostChangesBecomeAnUpdateRunThatFindsThem) {
  ASSERT_TRUE(Run(2));
  int max_queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  {
    // The monitor's first report waits for the queue's lock; meanwhile more
    // changes than the kernel queues are made, and the last ones are lost.
    std::lock_guard lock(engine_->FlashListLock);
    WriteFile(tree_ + "first.txt", "firstword");
    for (int i = 0; i < max_queued / 2 + 2000; ++i) {
      const std::string p = tree_ + "f" + std::to_string(i);
      const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    fs::remove(tree_ + "top.txt");
    WriteFile(tree_ + "lost.txt", "lostword");
  }
  // The update run armed by the overflow finds both changes.
  EXPECT_EQ(FindWhen("lostword", {tree_ + "lost.txt"}), Names{tree_ + "lost.txt"});
  EXPECT_EQ(FindWhen("topword", {}), Names{});
  ASSERT_TRUE(WaitIdle());
  // Live again, with the scheduled timers armed anew.
  EXPECT_EQ(engine_->Store().GetWorkMode(), 1);
  WriteFile(tree_ + "after.txt", "afterword");
  EXPECT_EQ(FindWhen("afterword", {tree_ + "after.txt"}), Names{tree_ + "after.txt"});
}

// ---------------------------------------------------------------- the folder replaced

// The indexed folder replaced while the program runs, as a restore or a
// sync tool does it (deleted and copied back, or renamed away and a copy
// renamed to its name): its files are found again without an update, a file
// the copy lacks no longer, the new folder is watched, and every file is
// found once after the next start, whether the program ended with its exit
// save or was killed (the engine goes without it).
TEST_F(IndxLiveTest, AReplacedFolderIsFoundAgainLiveAndAfterARestart) {
  constexpr int kFiles = 40;
  struct Case {
    const char* how;
    bool renamed_over;
    bool exit_save;
  } cases[] = {
      {"deleted and copied back, exit", false, true},
      {"deleted and copied back, killed", false, false},
      {"renamed over, exit", true, true},
      {"renamed over, killed", true, false},
  };
  const std::string folder = tree_.substr(0, tree_.size() - 1);
  const std::string backup = outside_ + "backup";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    engine_.reset();
    fs::remove_all(folder);
    fs::remove_all(backup);
    fs::remove_all(outside_ + "old");
    Names all;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = (i % 2 ? "d/f" : "f") + std::to_string(i) + ".txt";
      fs::create_directories(fs::path(tree_ + name).parent_path());
      WriteFile(tree_ + name, "replacedword file" + std::to_string(i));
      all.insert(tree_ + name);
    }
    // The backup keeps the files' times, as cp -a does.
    fs::copy(folder, backup, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file())
        fs::last_write_time(backup + "/" + fs::relative(e.path(), folder).string(),
                            fs::last_write_time(e.path()));
    // A file the copy does not hold.
    WriteFile(tree_ + "d/stale.txt", "staleword");
    ASSERT_NO_FATAL_FAILURE(MakeEngine());
    ASSERT_TRUE(Run(2));
    ASSERT_EQ(Find("replacedword"), all);
    ASSERT_EQ(FindIds("staleword").size(), 1u);

    if (c.renamed_over) {
      fs::copy(backup, folder + ".new", fs::copy_options::recursive);
      fs::rename(folder, outside_ + "old");
      fs::rename(folder + ".new", folder);
    } else {
      fs::remove_all(folder);
      fs::copy(backup, folder, fs::copy_options::recursive);
    }
    EXPECT_EQ(FindWhen("replacedword", all), all);
    EXPECT_EQ(FindWhen("staleword", {}), Names{});
    WriteFile(tree_ + "d/after.txt", "afterword");
    EXPECT_EQ(FindWhen("afterword", {tree_ + "d/after.txt"}), Names{tree_ + "d/after.txt"});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FindIds("replacedword").size(), static_cast<size_t>(kFiles));

    if (c.exit_save) {
      std::atomic<bool> done{false};
      ASSERT_TRUE(engine_->Flash_Indx_Run_Save_Last_Changes(
          [&](const std::shared_ptr<TINDXThread>&) { done.store(true); }));
      ASSERT_TRUE(platform::WaitServingMainThread([&] { return done.load(); }, kGuard));
    }
    // The next start, and the update it arms soon when the header asks for one.
    ASSERT_NO_FATAL_FAILURE(MakeEngine(/*KeepTimers=*/true));
    const bool update_soon = engine_->TimerInterval(kTimerUpdate) == kRunSoonMs;
    engine_->StopRunTimers();
    if (update_soon) {
      ASSERT_TRUE(Run(3));
    }
    EXPECT_EQ(Find("replacedword"), all);
    EXPECT_EQ(FindIds("replacedword").size(), static_cast<size_t>(kFiles));
    EXPECT_EQ(Find("afterword"), Names{tree_ + "d/after.txt"});
    EXPECT_EQ(Find("staleword"), Names{});
  }
}

// ---------------------------------------------------------------- a run asked while a job runs

// An update asked for while a live job holds the run slot starts when that
// job ends; while a stop runs it is refused, and the log says so.
TEST_F(IndxLiveTest, ARunAskedWhileAJobRunsWaitsForItOrIsRefusedInTheLog) {
  ASSERT_TRUE(Run(2));
  // Unwatched: only an update run finds this file.
  engine_->StopMonitors();
  WriteFile(tree_ + "unwatched.txt", "waitingword");
  {
    // The live job waits for the queue's lock while the update is asked.
    std::lock_guard lock(engine_->FlashListLock);
    engine_->Spider->FlashAdd(TFlash_Rec{tree_ + "top.txt", 1, 3, kFlashIndexFile, {}, false});
    ASSERT_TRUE(engine_->Flash_Indx_Run());
    EXPECT_EQ(engine_->New_Indx_Run(false, "1", kWorkModeUpdate, false), nullptr);
  }
  EXPECT_EQ(FindWhen("waitingword", {tree_ + "unwatched.txt"}), Names{tree_ + "unwatched.txt"});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(engine_->Store().GetWorkMode(), 1);

  auto stop = TINDXThread::Create(*engine_, true, TIndxThreadMode::Stop, {});
  ASSERT_TRUE(engine_->Slots.TryFill(stop));
  EXPECT_EQ(engine_->New_Indx_Run(false, "1", kWorkModeUpdate, false), nullptr);
  engine_->Slots.Clear(TIndxThreadSlot::Stop, stop.get());
  EXPECT_NE(ReadFile(engine_->Config().Log.FileName())
                .find("[INDX_RUN] Not started while indexing is being stopped,work_mode=3"),
            std::string::npos);
}

// ---------------------------------------------------------------- timers

TEST_F(IndxLiveTest, TimersAreArmedReArmedAndStoppedThroughTheEngine) {
  // A new index: an update 5,000 ms after start-up, and the "TEMP" cleanup.
  MakeEngine(/*KeepTimers=*/true);
  EXPECT_EQ(engine_->TimerInterval(kTimerUpdate), kRunSoonMs);
  EXPECT_FALSE(engine_->TimerRunning(kTimerRebuild));
  EXPECT_EQ(engine_->TimerInterval(kTimerTempDirSvap), kTempDirSvapIntervalMs);

  // The end of a run arms the update for its interval, and the rebuild too
  // when it is on.
  engine_->StopRunTimers();
  engine_->Config().RebuildEnabled = true;
  ASSERT_TRUE(Run(2));
  const int32_t update = engine_->TimerInterval(kTimerUpdate);
  EXPECT_GT(update, engine_->Config().UpdateInterval.load() - 60000);
  EXPECT_LE(update, engine_->Config().UpdateInterval.load());
  const int32_t rebuild = engine_->TimerInterval(kTimerRebuild);
  EXPECT_GT(rebuild, engine_->Config().RebuildInterval.load() - 60000);
  EXPECT_LE(rebuild, engine_->Config().RebuildInterval.load());

  // Changes in the Outlook Express store: one 20,000 ms delay for a burst.
  engine_->StartOETimer();
  engine_->OERenamed("a", "b");
  EXPECT_EQ(engine_->TimerInterval(kTimerOEChanged), kOEChangedIntervalMs);

  // The stop job with nothing running stops the run timers and says so.
  std::atomic<bool> stopped{false};
  ASSERT_TRUE(engine_->New_Indx_Run_Stop(
      false, [&](const std::shared_ptr<TINDXThread>&) { stopped.store(true); }));
  ASSERT_TRUE(platform::WaitServingMainThread([&] { return stopped.load(); }, kGuard));
  EXPECT_FALSE(engine_->TimerRunning(kTimerUpdate));
  EXPECT_FALSE(engine_->TimerRunning(kTimerRebuild));
  EXPECT_TRUE(engine_->TimerRunning(kTimerTempDirSvap));
  EXPECT_EQ(status_.Last(), "Indexer stopped by user.");

  // A restart after the stop arms no run timer.
  MakeEngine(/*KeepTimers=*/true);
  EXPECT_FALSE(engine_->TimerRunning(kTimerUpdate));
  EXPECT_FALSE(engine_->TimerRunning(kTimerRebuild));
  // The next run started clears the stop, and its end arms them again.
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(engine_->TimerRunning(kTimerUpdate));
}

TEST_F(IndxLiveTest, TheTemporaryFolderIsCleanedAtStartUp) {
  const std::string temp = engine_->Config().TempDir;
  ASSERT_FALSE(temp.empty());
  WriteFile(temp + "old.tmp", "x");
  WriteFile(temp + "young.tmp", "x");
  const time_t hour_ago = ::time(nullptr) - 3600;
  struct timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (temp + "old.tmp").c_str(), times, 0), 0);
  MakeEngine();
  EXPECT_FALSE(fs::exists(temp + "old.tmp"));
  EXPECT_TRUE(fs::exists(temp + "young.tmp"));
}

// ---------------------------------------------------------------- status

TEST_F(IndxLiveTest, StatusLinesOfLiveWorkAndOfFoldersLeftUnwatched) {
  ASSERT_TRUE(Run(2));
  WriteFile(tree_ + "s.txt", "statusword");
  ASSERT_EQ(FindWhen("statusword", {tree_ + "s.txt"}), Names{tree_ + "s.txt"});
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(status_.Saw("Index updating..."));
  engine_->StatusUpdate();
  EXPECT_EQ(status_.Last(), "");

  // A folder that cannot be watched whole (here a watch limit of one
  // folder) is left to the scheduled update, and the idle line says so. A
  // folder that does not exist is not listed.
  engine_->Spider->MonitorWatchLimit = 1;
  SetRoots({tree_, tmp_.str() + "no such folder/"});
  EXPECT_EQ(engine_->UnwatchedRoots(), std::vector<std::string>{tree_});
  engine_->StatusUpdate();
  EXPECT_EQ(status_.Last(), TIndxEngine::kUnwatchedStatus);
  engine_->Spider->MonitorWatchLimit = 0;
  SetRoots({tree_});
  EXPECT_TRUE(engine_->UnwatchedRoots().empty());
  engine_->StatusUpdate();
  EXPECT_EQ(status_.Last(), "");
}

// The watch limit reached while the monitors run (a new folder past it):
// nobody asks for a status update, yet the status line shows the notice at
// once, and the program's notice receiver (the log of the windowless
// program) gets it with the folder.
TEST_F(IndxLiveTest, TheWatchLimitReachedWhileWatchingIsShownAndHandedOn) {
  ASSERT_TRUE(Run(2));
  ASSERT_TRUE(WaitIdle());
  engine_->StatusUpdate();
  ASSERT_EQ(status_.Last(), "");
  // tree_, a, a/b, gone: four folders, all watched.
  engine_->Spider->MonitorWatchLimit = 4;
  SetRoots({tree_});
  ASSERT_TRUE(engine_->UnwatchedRoots().empty());
  fs::create_directories(tree_ + "fifth");
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (!notices_.Saw(std::string(TIndxEngine::kUnwatchedStatus) + " " + tree_) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(notices_.Saw(std::string(TIndxEngine::kUnwatchedStatus) + " " + tree_));
  EXPECT_EQ(engine_->UnwatchedRoots(), std::vector<std::string>{tree_});
  EXPECT_TRUE(status_.Saw(TIndxEngine::kUnwatchedStatus));
  engine_->Spider->MonitorWatchLimit = 0;
}

}  // namespace

namespace {

// The program folder inside the watched home, named plainly or through a
// symbolic link to the home, with every detail logged: the program's own
// writes (its log, its temporary files, its program folder) reach neither the log
// nor the index, however the folder is spelled.
class OwnFoldersLiveTest : public ConfTestEnv, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    if (GetParam()) {
      fs::create_directory_symlink(home_, tmp_.str() + "alias");
      program_ = tmp_.str() + "alias/dshome/";
    } else {
      program_ = home_ + "/dshome/";
    }
    Set("DESKSEEK_HOME", program_);
    platform::ResetProgramDirCache();
    WriteFile(home_ + "/notes.txt", "homeword in the home");
    TINDXCONF conf(true);
    ASSERT_TRUE(conf.LoadFromFile(0, false, false));
    SetIndexedFolders(conf, {home_ + "/"});
    conf.DebugLog = TINDXCONF::kDebugLogAll;
    ASSERT_TRUE(conf.SaveToFile());
  }
};

TEST_P(OwnFoldersLiveTest, TheProgramsOwnWritesAreNeitherLoggedNorIndexed) {
  TIndxEngineOptions options;
  options.LiveUpdates = true;
  std::string name;
  auto engine = std::make_unique<TIndxEngine>(name, std::move(options));
  engine->StopRunTimers();
  ASSERT_TRUE(engine->Store().IsLivePossible());
  TINDXCONF& conf = engine->Config();
  SetIndexedFormats(conf, {{1, 3, ".txt"}});
  auto job = engine->New_Indx_Run(false, "1", kWorkModeRebuild, false);
  ASSERT_TRUE(job && job->WaitFor(std::chrono::minutes(2)));
  ASSERT_EQ(FoundIds(*engine, "homeword").size(), 1u);

  // The program writes into each of its folders.
  for (int i = 0; i < 20; ++i) conf.Log.Write("[TEST] a detail line", 7);
  WriteFile(conf.TempDir + "f1.txt", "tempword");
  WriteFile(program_ + "start.txt", "startword");
  // A user's change after them: once it is found, the monitor has handed
  // on everything before it.
  WriteFile(home_ + "/later.txt", "laterword");
  const auto end = std::chrono::steady_clock::now() + kGuard;
  while (FoundIds(*engine, "laterword").empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(FoundIds(*engine, "laterword").size(), 1u);
  const auto idle_end = std::chrono::steady_clock::now() + kGuard;
  while ((engine->New_Indx_Busy(0) || engine->FlashQueueSize() != 0) &&
         std::chrono::steady_clock::now() < idle_end)
    std::this_thread::sleep_for(5ms);

  for (const char* word : {"tempword", "startword", "detail"})
    EXPECT_TRUE(FoundIds(*engine, word).empty()) << word;
  const std::string log = ReadFile(conf.Log.FileName());
  EXPECT_EQ(log.find("Prohibit File Or Dir"), std::string::npos) << log;
  EXPECT_EQ(log.find("log_0.txt"), std::string::npos) << log;
  EXPECT_EQ(log.find("f1.txt"), std::string::npos) << log;
  EXPECT_EQ(log.find("start.txt"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Spellings, OwnFoldersLiveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("ThroughALink") : std::string("Plain");
                         });

}  // namespace
