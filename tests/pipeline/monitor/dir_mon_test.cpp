// TDirMon against real changes in a temporary tree: what each change is
// reported as, moves across the tree's edge, new folders, prohibited folders
// and links, the overflow rescan, the watch limit and the life cycle.
#include "pipeline/monitor/dir_mon.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/config/prohibited_dirs.h"
#include "platform/log.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Collects the reports as "add:a", "rem:a", "mod:a", "ren:a>b", "overflow",
// "status", "gone"; Wait blocks until a condition holds (bounded, so a missing
// report fails the test instead of hanging it).
class Recorder {
 public:
  void Bind(TDirMon& Mon) {
    Mon.OnAdded = [this](TDirMon*, const std::string& n) { Push("add:" + n); };
    Mon.OnRemoved = [this](TDirMon*, const std::string& n) { Push("rem:" + n); };
    Mon.OnModified = [this](TDirMon*, const std::string& n) { Push("mod:" + n); };
    Mon.OnRenamed = [this](TDirMon*, const std::string& o, const std::string& n) {
      Push("ren:" + o + ">" + n);
    };
    Mon.OnOverflow = [this](TDirMon*) { Push("overflow"); };
    Mon.OnStatus = [this](TDirMon*) { Push("status"); };
    Mon.OnRootGone = [this](TDirMon*) { Push("gone"); };
  }

  void Push(const std::string& Event) {
    std::unique_lock<std::mutex> lock(mu_);
    gate_.wait(lock, [this] { return !held_; });
    events_.push_back(Event);
    cv_.notify_all();
  }

  bool WaitFor(const std::string& Event, int Count = 1) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20),
                        [&] { return std::count(events_.begin(), events_.end(), Event) >= Count; });
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  bool Has(const std::string& Event) {
    std::lock_guard<std::mutex> lock(mu_);
    return std::find(events_.begin(), events_.end(), Event) != events_.end();
  }
  bool AnyContaining(const std::string& Part) {
    std::lock_guard<std::mutex> lock(mu_);
    return std::any_of(events_.begin(), events_.end(),
                       [&](const std::string& e) { return e.find(Part) != std::string::npos; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    events_.clear();
  }

  // While held, the reporting handler blocks: the reader thread reads no
  // more events and the kernel's queue fills.
  void Hold() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
    gate_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable gate_;
  std::vector<std::string> events_;
  bool held_ = false;
};

void WriteText(const fs::path& Path, const std::string& Text) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Text;
}

int OpenFdCount() {
  int n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

class DirMonTest : public ::testing::Test {
 protected:
  void StartOn(const fs::path& Folder) {
    rec.Bind(mon);
    mon.SetDirectory(Folder.string());
    ASSERT_TRUE(mon.Start());
    ASSERT_TRUE(mon.Active());
  }
  // A change in the watched root that the test waits for: every report
  // queued before it has then been delivered.
  void Sync() {
    const std::string name = "sentinel" + std::to_string(++sentinels_);
    WriteText(tree.path() / name, "x");
    ASSERT_TRUE(rec.WaitFor("mod:" + name));
  }

  TempDir tree;
  TempDir outside;
  TIndxLog log;
  // Declared before the monitor, so that it outlives the reader thread.
  Recorder rec;
  TDirMon mon{TLogTo(&log)};

 private:
  int sentinels_ = 0;
};

TEST_F(DirMonTest, FileAndFolderChangesArriveAsTheirReports) {
  fs::create_directory(tree.path() / "sub");
  StartOn(tree.path());
  EXPECT_EQ(mon.WatchCount(), 2);

  WriteText(tree.path() / "a.txt", "one");
  ASSERT_TRUE(rec.WaitFor("add:a.txt"));
  ASSERT_TRUE(rec.WaitFor("mod:a.txt"));
  // Saved three more times: one modification report per save. The kernel
  // folds an event into an identical one not yet read, so each save waits
  // for its report before the next.
  for (int i = 0; i < 3; ++i) {
    WriteText(tree.path() / "a.txt", "again " + std::to_string(i));
    ASSERT_TRUE(rec.WaitFor("mod:a.txt", 2 + i));
  }

  fs::rename(tree.path() / "a.txt", tree.path() / "b.txt");
  ASSERT_TRUE(rec.WaitFor("ren:a.txt>b.txt"));

  WriteText(tree.path() / "sub" / "c.txt", "c");
  ASSERT_TRUE(rec.WaitFor("add:sub/c.txt"));

  // A renamed folder keeps its watch, under its new name.
  fs::rename(tree.path() / "sub", tree.path() / "sub2");
  ASSERT_TRUE(rec.WaitFor("ren:sub>sub2"));
  WriteText(tree.path() / "sub2" / "d.txt", "d");
  ASSERT_TRUE(rec.WaitFor("add:sub2/d.txt"));

  fs::remove_all(tree.path() / "sub2");
  ASSERT_TRUE(rec.WaitFor("rem:sub2"));
  EXPECT_TRUE(rec.Has("rem:sub2/c.txt"));
  EXPECT_TRUE(rec.Has("rem:sub2/d.txt"));
  fs::remove(tree.path() / "b.txt");
  ASSERT_TRUE(rec.WaitFor("rem:b.txt"));
  Sync();
  // The deleted folder's watch is gone; the root's stays.
  EXPECT_EQ(mon.WatchCount(), 1);
}

TEST_F(DirMonTest, MovesAcrossTheTreesEdgeAreAdditionsAndDeletions) {
  StartOn(tree.path());
  WriteText(outside.path() / "x.txt", "x");
  fs::rename(outside.path() / "x.txt", tree.path() / "x.txt");
  ASSERT_TRUE(rec.WaitFor("add:x.txt"));
  fs::rename(tree.path() / "x.txt", outside.path() / "y.txt");
  ASSERT_TRUE(rec.WaitFor("rem:x.txt"));

  // A folder moved in is watched and walked: it and all it holds are added.
  fs::create_directories(outside.path() / "F" / "G");
  WriteText(outside.path() / "F" / "f1.txt", "1");
  WriteText(outside.path() / "F" / "G" / "g1.txt", "2");
  fs::rename(outside.path() / "F", tree.path() / "F");
  ASSERT_TRUE(rec.WaitFor("add:F"));
  ASSERT_TRUE(rec.WaitFor("add:F/f1.txt"));
  ASSERT_TRUE(rec.WaitFor("add:F/G"));
  ASSERT_TRUE(rec.WaitFor("add:F/G/g1.txt"));
  WriteText(tree.path() / "F" / "G" / "new.txt", "3");
  ASSERT_TRUE(rec.WaitFor("add:F/G/new.txt"));

  // A folder moved out is a deletion, and what happens in it afterwards is
  // not reported under its old name.
  fs::rename(tree.path() / "F", outside.path() / "F2");
  ASSERT_TRUE(rec.WaitFor("rem:F"));
  WriteText(outside.path() / "F2" / "G" / "later.txt", "4");
  Sync();
  EXPECT_FALSE(rec.AnyContaining("later.txt"));
  EXPECT_EQ(mon.WatchCount(), 1);
}

TEST_F(DirMonTest, ANewFolderIsWatchedAndWhatItAlreadyHoldsIsReported) {
  StartOn(tree.path());
  // Made in one go: some files may exist before the watch of N does.
  fs::create_directories(tree.path() / "N" / "M");
  WriteText(tree.path() / "N" / "1.txt", "1");
  WriteText(tree.path() / "N" / "M" / "2.txt", "2");
  ASSERT_TRUE(rec.WaitFor("add:N"));
  ASSERT_TRUE(rec.WaitFor("add:N/M"));
  ASSERT_TRUE(rec.WaitFor("add:N/1.txt"));
  ASSERT_TRUE(rec.WaitFor("add:N/M/2.txt"));
  WriteText(tree.path() / "N" / "M" / "3.txt", "3");
  ASSERT_TRUE(rec.WaitFor("add:N/M/3.txt"));
}

TEST_F(DirMonTest, ProhibitedFoldersAndLinksAreNotWatched) {
  fs::create_directory(tree.path() / "ok");
  fs::create_directory(tree.path() / "skip");
  fs::create_directory(outside.path() / "target");
  fs::create_directory_symlink(outside.path() / "target", tree.path() / "link");
  auto prohibited = std::make_shared<TProhibitedDirs>();
  prohibited->Add((tree.path() / "skip").string());
  prohibited->Sort();
  mon.Prohibited = prohibited;
  StartOn(tree.path());
  EXPECT_EQ(mon.WatchCount(), 2);  // the root and "ok"

  WriteText(tree.path() / "skip" / "s.txt", "s");
  WriteText(outside.path() / "target" / "t.txt", "t");
  WriteText(tree.path() / "ok" / "o.txt", "o");
  ASSERT_TRUE(rec.WaitFor("add:ok/o.txt"));
  Sync();
  EXPECT_FALSE(rec.AnyContaining("s.txt"));
  EXPECT_FALSE(rec.AnyContaining("t.txt"));

  // A new prohibited folder is reported (the caller filters it) but not
  // entered; a new link is an entry, never followed.
  fs::create_directories(tree.path() / "skip" / "deeper");
  fs::create_directory_symlink(outside.path() / "target", tree.path() / "link2");
  ASSERT_TRUE(rec.WaitFor("add:link2"));
  WriteText(outside.path() / "target" / "t2.txt", "t");
  Sync();
  EXPECT_FALSE(rec.AnyContaining("t2.txt"));
  EXPECT_FALSE(rec.AnyContaining("deeper"));
  EXPECT_EQ(mon.WatchCount(), 2);
}

// The program's own folders are known by what they are, not by how they
// are spelled: one named through a symbolic link to the tree is neither
// watched nor reported, and nor is anything below it.
TEST_F(DirMonTest, OwnFoldersAreNeitherWatchedNorReportedWhateverTheirSpelling) {
  fs::create_directories(tree.path() / "own" / "INDX");
  fs::create_directory(tree.path() / "ok");
  fs::create_directory_symlink(tree.path(), outside.path() / "alias");
  mon.OwnFolders = {(outside.path() / "alias" / "own").string()};
  StartOn(tree.path());
  EXPECT_EQ(mon.WatchCount(), 2);  // the root and "ok"

  WriteText(tree.path() / "own" / "INDX" / "log_0.txt", "a line");
  WriteText(tree.path() / "own" / "conf.txt", "[global]");
  WriteText(tree.path() / "ok" / "o.txt", "o");
  ASSERT_TRUE(rec.WaitFor("add:ok/o.txt"));
  Sync();
  EXPECT_FALSE(rec.AnyContaining("own")) << ::testing::PrintToString(rec.Events());
  EXPECT_EQ(mon.WatchCount(), 2);
}

TEST_F(DirMonTest, LostEventsRescanTheTreeAndTellTheCaller) {
  StartOn(tree.path());
  // The first report blocks the reader thread; meanwhile more changes than
  // the kernel queues are made, then a new folder.
  rec.Hold();
  WriteText(tree.path() / "first.txt", "f");
  int max_queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> max_queued;
  // Each file of the watched root gives a creation and a close-after-write
  // event.
  for (int i = 0; i < max_queued / 2 + 2000; ++i) {
    const std::string p = (tree.path() / ("f" + std::to_string(i))).string();
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Made after the queue is full: only the rescan can find these folders.
  fs::create_directories(tree.path() / "late" / "inner");
  rec.Release();
  ASSERT_TRUE(rec.WaitFor("overflow"));
  // The rescan watches the folders whose creation reports were lost.
  WriteText(tree.path() / "late" / "inner" / "after.txt", "a");
  ASSERT_TRUE(rec.WaitFor("add:late/inner/after.txt"));
}

// The watched folder replaced while it is watched, the ways a restore or a
// sync tool does it: it goes (reported once), the folder that takes its
// name is watched and walked, and the old tree says nothing any more.
TEST_F(DirMonTest, AWatchedFolderThatIsReplacedIsWatchedAndWalkedAgain) {
  struct Case {
    const char* how;
    // Replaces Top/W by a copy of Backup (Top the folder above W).
    void (*replace)(const fs::path& Top, const fs::path& Backup, const fs::path& Aside);
    bool old_tree_kept;  // the old tree still exists (at Aside/old)
  } cases[] = {
      {"deleted, then copied back",
       [](const fs::path& Top, const fs::path& Backup, const fs::path&) {
         fs::remove_all(Top / "W");
         fs::copy(Backup, Top / "W", fs::copy_options::recursive);
       },
       false},
      {"renamed away, another renamed to its name",
       [](const fs::path& Top, const fs::path& Backup, const fs::path& Aside) {
         fs::copy(Backup, Top / "W.new", fs::copy_options::recursive);
         fs::rename(Top / "W", Aside / "old");
         fs::rename(Top / "W.new", Top / "W");
       },
       true},
      {"the folder above deleted too, then restored",
       [](const fs::path& Top, const fs::path& Backup, const fs::path&) {
         fs::remove_all(Top);
         fs::create_directory(Top);
         fs::copy(Backup, Top / "W", fs::copy_options::recursive);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir base;
    const fs::path top = base.path() / "top";
    const fs::path backup = base.path() / "backup";
    fs::create_directories(top / "W" / "sub");
    WriteText(top / "W" / "a.txt", "a");
    WriteText(top / "W" / "sub" / "b.txt", "b");
    fs::create_directories(backup / "sub");
    WriteText(backup / "c.txt", "c");
    WriteText(backup / "sub" / "d.txt", "d");

    Recorder seen;
    TDirMon watch{TLogTo(&log)};
    seen.Bind(watch);
    watch.SetDirectory((top / "W").string());
    ASSERT_TRUE(watch.Start());
    ASSERT_EQ(watch.WatchCount(), 2);

    c.replace(top, backup, outside.path());
    ASSERT_TRUE(seen.WaitFor("gone"));
    ASSERT_TRUE(seen.WaitFor("add:c.txt"));
    ASSERT_TRUE(seen.WaitFor("add:sub"));
    ASSERT_TRUE(seen.WaitFor("add:sub/d.txt"));

    // Both folders of the new tree are watched.
    WriteText(top / "W" / "sub" / "new.txt", "n");
    ASSERT_TRUE(seen.WaitFor("add:sub/new.txt"));
    if (c.old_tree_kept) WriteText(outside.path() / "old" / "sub" / "late.txt", "l");
    WriteText(top / "W" / "sync.txt", "s");
    ASSERT_TRUE(seen.WaitFor("mod:sync.txt"));
    EXPECT_FALSE(seen.AnyContaining("late.txt"));
    const std::vector<std::string> events = seen.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "gone"), 1);
    EXPECT_EQ(watch.WatchCount(), 2);
    watch.Stop();
    if (c.old_tree_kept) fs::remove_all(outside.path() / "old");
  }
}

TEST_F(DirMonTest, TheWatchLimitIsLoggedAndReportedAndTheRestIsWatched) {
  for (const char* d : {"a", "b", "c"}) fs::create_directory(tree.path() / d);
  mon.WatchLimit = 3;
  rec.Bind(mon);
  mon.SetDirectory(tree.path().string());
  ASSERT_TRUE(mon.Start());
  EXPECT_EQ(mon.State(), TDirMonState::kIncomplete);
  EXPECT_EQ(mon.WatchCount(), 3);
  EXPECT_TRUE(rec.Has("status"));

  // Running into the limit later changes the state and reports it once.
  Recorder rec2;
  TDirMon second{TLogTo(&log)};
  rec2.Bind(second);
  second.WatchLimit = 4;
  second.SetDirectory(tree.path().string());
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(second.State(), TDirMonState::kWatching);
  fs::create_directory(tree.path() / "d");
  fs::create_directory(tree.path() / "e");
  ASSERT_TRUE(rec2.WaitFor("add:e"));
  ASSERT_TRUE(rec2.WaitFor("status"));
  EXPECT_EQ(second.State(), TDirMonState::kIncomplete);
  EXPECT_EQ(second.WatchCount(), 4);
  const auto events = rec2.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "status"), 1);
}

TEST_F(DirMonTest, StartingAndStoppingLeavesNoThreadOrDescriptorBehind) {
  fs::create_directories(tree.path() / "x" / "y");
  rec.Bind(mon);
  mon.SetDirectory(tree.path().string());
  const int before = OpenFdCount();
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(mon.Start());
    EXPECT_EQ(mon.WatchCount(), 3);
    mon.Stop();
    EXPECT_FALSE(mon.Active());
  }
  EXPECT_EQ(OpenFdCount(), before);
  // Setting the folder of an active monitor restarts it on the new folder.
  ASSERT_TRUE(mon.Start());
  mon.SetDirectory((tree.path() / "x").string());
  EXPECT_TRUE(mon.Active());
  EXPECT_EQ(mon.Folder(), (tree.path() / "x").string() + "/");
  WriteText(tree.path() / "x" / "y" / "z.txt", "z");
  ASSERT_TRUE(rec.WaitFor("add:y/z.txt"));
}

TEST_F(DirMonTest, AFolderThatCannotBeWatchedLeavesTheMonitorInactive) {
  mon.SetDirectory((tree.path() / "missing").string());
  EXPECT_FALSE(mon.Start());
  EXPECT_FALSE(mon.Active());
  TDirMon quiet{TLogTo(&log)};
  quiet.Filter = 0;
  quiet.SetDirectory(tree.path().string());
  EXPECT_FALSE(quiet.Start());

  EXPECT_TRUE(CanMonitorDir(tree.str()));
  EXPECT_FALSE(CanMonitorDir((tree.path() / "missing").string()));
  WriteText(tree.path() / "file", "f");
  EXPECT_FALSE(CanMonitorDir((tree.path() / "file").string()));
}

TEST(DirMonNetwork, FoldersOnNetworkMountsAreFoundByTheirMount) {
  const std::vector<platform::MountEntry> mounts = {
      {"/dev/sda1", "/", "ext4"},
      {"server:/export", "/mnt/share", "nfs4"},
      {"/dev/sdb1", "/mnt/share/usb", "vfat"},
      {"user@host:", "/home/u/remote", "fuse.sshfs"},
      {"//nas/docs", "/media/nas", "cifs"},
  };
  struct Case {
    const char* path;
    bool network;
  } cases[] = {
      {"/home/u/Documents", false}, {"/mnt/share", true},        {"/mnt/share/a/b", true},
      {"/mnt/shared/a", false},     {"/mnt/share/usb/x", false}, {"/home/u/remote/x", true},
      {"/media/nas/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOnNetworkMount(c.path, mounts), c.network) << c.path;
}

}  // namespace
