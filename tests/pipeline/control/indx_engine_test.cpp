/*
 * Builds whole engines over prepared files and checks what a start, a mode change or an indexing
 * job leaves in the files, the registry, the status line and the engine. The start tests lay out
 * their files first, because constructing the engine does the start-up work and fills in the index
 * name. Most job tests swap the run's steps for a scripted crawl, so that run, stop and settings
 * jobs on several threads can be followed by counters, while a fake idle source decides whether
 * the crawl waits. Status texts arrive through callbacks into logs that must outlive the engine.
 */
#include "pipeline/control/indx_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/index_files_format.h"
#include "pipeline/conf_test_env.h"
#include "platform/idle_time.h"
#include "platform/registry.h"
#include "test_support/file_access_checks.h"
#include "test_support/index_door.h"
#include "test_support/store_door.h"

namespace {

using namespace std::chrono_literals;
using platform::RegRoot;

// Guard against hangs only; no test asserts on how long something took.
constexpr auto kGuard = 20s;

// Tests seed this key under both the current user and the local machine before a start, then look
// at what the start left of it.
constexpr const char* kProgramKey = "Software\\ZELMAR\\ZELMAR Quarrix";

// Must match the engine's text to the letter, since StatusLog compares whole lines and not parts
// of them.
std::string IdleMessage(int seconds) {
  return "Indexing will resume after the computer has been idle for at least " +
         std::to_string(seconds) + " second(s).";
}

// A 112-byte "_i" header of the given version.
std::string HeaderBytes(int32_t version) {
  // Starting from zero bytes leaves every field other than the signature and the version at zero.
  std::string b(kHeaderSize, '\0');
  // The signature is stored as a length byte followed by its characters without the closing zero:
  // sizeof is 11, so byte 0 holds 10 and bytes 1 to 10 hold "MAIN_INDEX".
  const char sig[] = "MAIN_INDEX";
  b[0] = static_cast<char>(sizeof sig - 1);
  std::memcpy(&b[1], sig, sizeof sig - 1);
  // Lowest byte first: version 3 is written as 03 00 00 00.
  for (int i = 0; i < 4; ++i)
    b[kHeaderVersion + i] = static_cast<char>((version >> (8 * i)) & 0xFF);
  return b;
}

// The inverse of the version part of HeaderBytes. Contents too short to hold the field give -1, so
// a comparison with a real version fails instead of reading past the end.
int32_t HeaderVersion(const std::string& bytes) {
  if (bytes.size() < kHeaderVersion + 4) return -1;
  uint32_t v = 0;
  // The step through uint8_t keeps a byte of 0x80 or more from being sign-extended, which would
  // set all the higher bits of the result.
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[kHeaderVersion + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// What the status line showed, from whichever thread showed it.
class StatusLog {
 public:
  // Copies the text, because the view need not stay valid after the callback returns, and wakes
  // every waiter to look through the lines again.
  void Add(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
    cv_.notify_all();
  }
  // Lines are never removed, so a text shown before the call counts as well and a quick engine
  // cannot outrun the test. Returns false when the text has not come within kGuard.
  bool WaitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] {
      for (const auto& l : lines_)
        if (l == text) return true;
      return false;
    });
  }
  // Looks only at what has been shown so far, without waiting. Use it where the line must already
  // be there, or to check that it did not appear.
  bool Saw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l == text) return true;
    return false;
  }

 private:
  // Guards lines_, which engine threads append to while the test thread reads.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Tests create their engines as locals of the test body, so these are gone before the fixture's
// status_, which their callbacks write to.
class IndxEngineTest : public ConfTestEnv {
 protected:
  std::string IndexFolder() const { return program_ + "INDX/"; }

  // The callback keeps a pointer to this fixture, so an engine made with these options must not
  // outlive it.
  TIndxEngineOptions Options() {
    TIndxEngineOptions o;
    o.OnStatus = [this](std::string_view text) { status_.Add(text); };
    return o;
  }

  // Index files, "TEMP" and "ispell" contents and a user's own file in
  // folder, with a header of the given version. With Sound the dictionary
  // pair, "_d", "_b" and "_sd" are those of an empty index, which pass the checks
  // made when the index is opened.
  void MakeIndexFolder(const std::string& folder, int32_t version, bool Sound = false) {
    platform::MakeFolders(folder + "TEMP");
    platform::MakeFolders(folder + "ispell");
    WriteFile(folder + "1_i", HeaderBytes(version));
    // Each file gets recognisable bytes, so that a test can tell a file left alone from one
    // emptied or written anew. "1_i" is not in the list because it has just received its header.
    for (const char* suffix : {"w", "c", "d", "b", "sd", "sdd", "u", "tt", "tt_d", "ttx", "ttx_d",
                               "w_j", "c_j", "xx", "xx_d", "jr"})
      WriteFile(folder + "1_" + suffix, "old index data");
    WriteFile(folder + "1_ttx.new", "half a dump");
    // Overwrites five of the files just written with nothing; the remaining ones keep their text
    // even in a sound index.
    if (Sound)
      for (const char* suffix : {"w", "c", "d", "b", "sd"}) WriteFile(folder + "1_" + suffix, "");
    WriteFile(folder + "TEMP/f12345", "temp");
    WriteFile(folder + "ispell/ispell.txt", "eng\n");
    WriteFile(folder + "my_data.csv", "a,b,c\n");
  }

  StatusLog status_;
};

// ---- first start ----

TEST_F(IndxEngineTest, FirstStartWithOldHeaderResetsOnlyTheProgramsOwnData) {
  // Lies outside the program folder, so the reset has to learn of it from conf.txt before it
  // deletes that file.
  const std::string configured = tmp_.str() + "myindex/";
  WriteFile(ConfPath(), "[global]\nindx_dir=" + configured +
                            "\nindx_update_intr=7200000\nindx_update_intr_tu=3\n");
  MakeIndexFolder(IndexFolder(), 3);
  MakeIndexFolder(configured, 3);
  // This marker makes the start a first start. Without it an old header is left alone, as
  // WithoutStartMarkerAnOldHeaderIsLeftAlone shows.
  WriteFile(program_ + "start.txt", "");
  WriteFile(program_ + "update", "1.0;http://x");
  ASSERT_TRUE(CreateKey(RegRoot::CurrentUser, kProgramKey)->WriteInteger("win_x", 17));
  ASSERT_TRUE(CreateKey(RegRoot::LocalMachine, kProgramKey)->WriteInteger("x", 1));

  std::string name;
  TIndxEngine engine(name, Options());

  EXPECT_FALSE(Exists(program_ + "start.txt"));
  EXPECT_FALSE(Exists(program_ + "update"));
  // conf.txt was deleted and written again with the defaults.
  EXPECT_EQ(engine.Config().UpdateInterval.load(), TINDXCONF::kDefaultUpdateInterval);
  // The configured interval is gone from the file too, not just from the loaded settings.
  EXPECT_EQ(ReadFile(ConfPath()).find("7200000"), std::string::npos);
  for (const std::string& folder : {IndexFolder(), configured}) {
    SCOPED_TRACE(folder);
    for (const char* suffix :
         {"w_j", "c_j", "u", "tt", "tt_d", "ttx", "ttx_d", "xx", "xx_d", "jr", "sdd", "ttx.new"})
      EXPECT_FALSE(Exists(folder + "1_" + suffix)) << suffix;
    EXPECT_FALSE(Exists(folder + "TEMP/f12345"));
    EXPECT_FALSE(Exists(folder + "ispell/ispell.txt"));
    EXPECT_TRUE(Exists(folder + "TEMP"));
    EXPECT_EQ(ReadFile(folder + "my_data.csv"), "a,b,c\n");
  }
  // With conf.txt gone the default folder is in use again, and it gets a
  // new index of the current version; the old folder keeps no index file.
  EXPECT_EQ(engine.Config().IndexFolder(), IndexFolder());
  // The constructor hands back the name of the index it opened; "1" is also the prefix of the
  // files, as in "1_i".
  EXPECT_EQ(name, "1");
  EXPECT_EQ(HeaderVersion(ReadFile(IndexFolder() + "1_i")), kIndexVersion);
  EXPECT_EQ(ReadFile(IndexFolder() + "1_w"), "");
  for (const char* suffix : {"i", "w", "c", "d", "b", "sd"})
    EXPECT_FALSE(Exists(configured + "1_" + suffix)) << suffix;
  EXPECT_TRUE(engine.Store().Indx_Connected());
  EXPECT_TRUE(engine.RebuildDueSoon);
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, kProgramKey));
  // The current user's key is made again with timers_stopped only.
  auto key =
      platform::RegKey::Open(RegRoot::CurrentUser, kProgramKey, platform::RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->ValueExists("win_x"));
  EXPECT_FALSE(engine.Config().WindowPosValid);
}

TEST_F(IndxEngineTest, FirstStartWithCurrentHeaderOnlyRemovesTheMarkers) {
  WriteFile(ConfPath(), "[global]\nindx_update_intr=7200000\nindx_update_intr_tu=3\n");
  // The files have to be sound here: damaged ones would set RebuildDueSoon by themselves and hide
  // what the current header decides.
  MakeIndexFolder(IndexFolder(), kIndexVersion, /*Sound=*/true);
  WriteFile(program_ + "start.txt", "");
  WriteFile(program_ + "update", "1.0;http://x");
  ASSERT_TRUE(CreateKey(RegRoot::CurrentUser, kProgramKey)->WriteInteger("win_x", 17));

  std::string name;
  TIndxEngine engine(name, Options());

  EXPECT_FALSE(Exists(program_ + "start.txt"));
  EXPECT_FALSE(Exists(program_ + "update"));
  EXPECT_EQ(engine.Config().UpdateInterval.load(), 7200000);
  EXPECT_TRUE(Exists(IndexFolder() + "1_u"));
  EXPECT_TRUE(Exists(IndexFolder() + "TEMP/f12345"));
  EXPECT_TRUE(Exists(IndexFolder() + "ispell/ispell.txt"));
  EXPECT_FALSE(engine.RebuildDueSoon);
  auto key =
      platform::RegKey::Open(RegRoot::CurrentUser, kProgramKey, platform::RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadInteger("win_x"), 17);
}

TEST_F(IndxEngineTest, WithoutStartMarkerAnOldHeaderIsLeftAlone) {
  // Sound files leave the old version number as the only thing that could trigger a reset or a
  // rebuild, and without the marker it triggers neither.
  MakeIndexFolder(IndexFolder(), 3, /*Sound=*/true);
  WriteFile(program_ + "update", "1.0;http://x");

  std::string name;
  TIndxEngine engine(name, Options());

  EXPECT_EQ(HeaderVersion(ReadFile(IndexFolder() + "1_i")), 3);
  EXPECT_TRUE(Exists(IndexFolder() + "1_u"));
  EXPECT_TRUE(Exists(IndexFolder() + "TEMP/f12345"));
  // The "update" file goes only together with the start marker; here it stays.
  EXPECT_TRUE(Exists(program_ + "update"));
  EXPECT_FALSE(engine.RebuildDueSoon);
}

// An index of header version 4 holds the ids of Latin words lowered in A-Z
// only, where "ZÜRICH" and "Zürich" were two words. The first start of this
// version empties it (no search answers from the old ids) and arms a
// rebuild, saying why in the log; the index it rebuilds is of the current
// version and is kept at every later start.
TEST_F(IndxEngineTest, AnIndexOfTheAToZLoweringIsRebuiltOnceAtTheFirstStart) {
  const std::string docs = tmp_.str() + "docs/";
  platform::MakeFolders(docs);
  WriteFile(docs + "city.txt", "Meeting in Zürich");  // Zürich
  ASSERT_TRUE(SaveIndexedFolders({docs}));
  // Each call is a new start of the program on the same files. Formats and spider are set on the
  // engine object, so every new engine needs them again.
  auto start = [&] {
    std::unique_ptr<TIndxEngine> engine = StartTestEngine(Options());
    SetIndexedFormats(engine->Config(), {{1, 3, ".txt"}});
    WireTestSpider(*engine);
    return engine;
  };
  const std::set<std::string> city{docs + "city.txt"};
  const std::string why =
      "[INDX_START] The index was written by an earlier version (header version 4) that "
      "lowered only the capitals A to Z of Latin words";
  // Counts how often the sentence stands in the log file at this moment. Moving on by one
  // character after each hit ends the search once find returns npos.
  auto times_logged = [&](TIndxEngine& engine) {
    const std::string log = ReadFile(engine.Config().Log.FileName());
    size_t n = 0;
    for (size_t at = log.find(why); at != std::string::npos; at = log.find(why, at + 1)) ++n;
    return n;
  };
  {
    std::unique_ptr<TIndxEngine> engine = start();
    ASSERT_TRUE(RunIndexJob(*engine, 2));
    ASSERT_EQ(FoundNames(*engine, "meeting"), city);
  }
  // The header as the earlier version wrote it.
  std::string header = ReadFile(IndexFolder() + "1_i");
  ASSERT_EQ(HeaderVersion(header), kIndexVersion);
  // Changes only the version field, to 04 00 00 00. The rest of the header and the other files
  // stay those of a real, finished index, so the version alone must cause the emptying.
  for (int i = 0; i < 4; ++i) header[kHeaderVersion + i] = static_cast<char>(i == 0 ? 4 : 0);
  WriteFile(IndexFolder() + "1_i", header);
  {
    std::unique_ptr<TIndxEngine> engine = start();
    EXPECT_TRUE(engine->Store().Indx_Connected());
    EXPECT_TRUE(engine->RebuildDueSoon);
    // The document was found by this word before the header was changed, so an empty answer shows
    // that the old entries are gone.
    EXPECT_TRUE(FoundNames(*engine, "meeting").empty());
    EXPECT_EQ(times_logged(*engine), 1u);
    TIndxHeaderInfo info;
    ASSERT_TRUE(engine->Store().ReadIndxInfo("1", info));
    EXPECT_EQ(info.Version, kIndexVersion);
    // Should the program end before the rebuild, the next start runs one.
    EXPECT_TRUE(info.Interrupted);
    ASSERT_TRUE(RunIndexJob(*engine, 2));
    EXPECT_EQ(FoundNames(*engine, "ZÜRICH"), city);  // ZÜRICH
  }
  {
    std::unique_ptr<TIndxEngine> engine = start();
    EXPECT_FALSE(engine->RebuildDueSoon);
    EXPECT_EQ(FoundNames(*engine, "zürich"), city);
    EXPECT_EQ(times_logged(*engine), 1u);
  }
}

TEST_F(IndxEngineTest, IndexFilesThatFailTheirChecksArmARebuild) {
  MakeIndexFolder(IndexFolder(), kIndexVersion);  // "old index data" holds no whole word record

  std::string name;
  TIndxEngine engine(name, Options());

  EXPECT_EQ(name, "1");
  EXPECT_TRUE(engine.Store().Indx_Connected());
  // Damaged and connected at once: the failed checks arm a rebuild but do not keep the index from
  // being opened.
  EXPECT_TRUE(engine.Store().IndexDamaged());
  EXPECT_TRUE(engine.RebuildDueSoon);
  // The start leaves the failing dictionary file as it is; replacing it is left to the rebuild.
  EXPECT_EQ(ReadFile(IndexFolder() + "1_w"), "old index data");
}

// ---- the index ----

TEST_F(IndxEngineTest, ANewIndexIsCreatedAndConnectedInRebuildMode) {
  std::string name;
  TIndxEngine engine(name, Options());
  EXPECT_EQ(name, "1");
  ASSERT_TRUE(Exists(IndexFolder() + "1_i"));
  TIndxHeaderInfo info;
  ASSERT_TRUE(engine.Store().ReadIndxInfo("1", info));
  EXPECT_EQ(info.Version, kIndexVersion);
  EXPECT_EQ(info.Signature, "MAIN_INDEX");
  EXPECT_TRUE(info.Interrupted);  // a new index gets an update run soon
  EXPECT_TRUE(engine.Store().Indx_Connected());
  EXPECT_FALSE(engine.Store().IsLivePossible());
  EXPECT_EQ(engine.Store().GetWorkMode(), 2);
}

TEST_F(IndxEngineTest, AnIndexFolderThatCannotBeMadeLeavesNoIndex) {
  // A plain file stands where the path needs a folder, so making the folder below it fails
  // whatever rights the test runs with.
  const std::string blocker = tmp_.str() + "not_a_folder";
  WriteFile(blocker, "x");
  WriteFile(ConfPath(), "[global]\nindx_dir=" + blocker + "/INDX/\n");
  // Filled beforehand to show that the constructor clears the name when it has no index, rather
  // than leaving it as it was.
  std::string name = "stale";
  TIndxEngine engine(name, Options());
  EXPECT_EQ(name, "");
  EXPECT_FALSE(engine.Store().Indx_Connected());
}

// Every file below Folder with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& Folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // The error_code forms do not throw: a folder that does not exist, or an error on the way, ends
  // the walk, and the map holds what was read up to then.
  for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[it->path().string()] = ss.str();
  }
  return files;
}

TEST_F(IndxEngineTest, WhatStandsInTheWayOfIndexingIsShownLoggedAndLosesNothing) {
  const std::string blocker = tmp_.str() + "not_a_folder";
  const std::string locked = tmp_.str() + "locked/";
  // "lock" takes away the write permission of the folder for one case. The garbage text is built
  // with its length, 14, because its zero bytes would otherwise end it after 7 characters, and
  // "\x7f" stands apart from "ELF" because the E would be read as another hex digit.
  struct Case {
    const char* name;
    std::string conf;
    std::string index;  // the index folder made beforehand, or none
    std::string says;
    bool lock;
  } cases[] = {
      {"empty conf.txt", "", IndexFolder(), "conf.txt is damaged (it is empty)", false},
      {"conf.txt cut short", "[global]\nindx_update_intr=7200000\n[1]\n3=.t", IndexFolder(),
       "conf.txt is damaged (it ends in the middle of a line)", false},
      {"garbage conf.txt",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0[x]\n",
                   14),
       IndexFolder(), "conf.txt is damaged (it holds zero bytes)", false},
      {"index folder under a file", "[global]\nindx_dir=" + blocker + "/INDX/\n", "",
       "The index folder " + blocker + "/INDX/ cannot be made: Not a directory.", false},
      {"index folder not writable", "[global]\nindx_dir=" + locked + "\n", locked,
       "The index folder " + locked + " cannot be written: Permission denied.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both possible index folders go before each case, so that no files of the case before are
    // compared or opened.
    std::filesystem::remove_all(IndexFolder());
    std::filesystem::remove_all(locked);
    WriteFile(blocker, "x");
    if (!c.index.empty()) {
      MakeIndexFolder(c.index, kIndexVersion, /*Sound=*/true);
      // Only files of a sound index: the opening checks remove the others.
      for (const char* suffix :
           {"w_j", "c_j", "tt", "tt_d", "ttx", "ttx_d", "xx", "xx_d", "jr", "ttx.new"})
        std::filesystem::remove(c.index + "1_" + suffix);
    }
    WriteFile(ConfPath(), c.conf);
    // Taken before the engine exists, so that it records the state that must survive the start,
    // the refused runs and the end of the engine.
    const auto before =
        c.index.empty() ? std::map<std::string, std::string>() : FilesBelow(c.index);
    if (c.lock) {
      // 0500 lets the owner list the folder and open its files but not create or remove any in it.
      ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    }
    {
      // Has to be made before the engine, since threads inherit it only when they are created
      // after it.
      FileAccessChecks checks;  // the engine's threads inherit it
      if (c.lock && !checks.Active()) {
        ::chmod(locked.c_str(), 0700);
        // Reached when permissions do not bind, so the case would prove nothing. The folder has
        // its write permission back by now, so that it can be deleted later.
        std::cout << "skipped: file permissions cannot be made to bind this thread\n";
        continue;
      }
      // A log for each case, not the fixture's, so that a message of an earlier case cannot
      // satisfy this one. It is declared before the engine and so outlives it.
      StatusLog seen;
      TIndxEngineOptions options;
      options.OnStatus = [&seen](std::string_view text) { seen.Add(text); };
      std::string name;
      TIndxEngine engine(name, std::move(options));
      const std::string problem = engine.Config().Problem();
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
      EXPECT_TRUE(seen.Saw(problem));
      const std::string log = ReadFile(engine.Config().Log.FileName());
      EXPECT_NE(log.find("[CONF] " + problem), std::string::npos) << log;
      // No run starts, now or by a timer, and the old index is still searched.
      EXPECT_FALSE(engine.TimerRunning(kTimerUpdate));
      EXPECT_FALSE(engine.TimerRunning(kTimerRebuild));
      // A null pointer means that the run was refused; both kinds of run are, so a rebuild cannot
      // replace the old index while the problem stands.
      EXPECT_EQ(engine.New_Indx_Run(false, "1", kWorkModeUpdate, false), nullptr);
      EXPECT_EQ(engine.New_Indx_Run(false, "1", kWorkModeRebuild, false), nullptr);
      // The locked folder is left out, as is the case that has no index to open.
      if (!c.lock && !c.index.empty()) {
        EXPECT_TRUE(engine.Store().Indx_Connected());
      }
      engine.StatusUpdate();
      EXPECT_TRUE(seen.Saw(problem));
    }
    // Runs after the engine has ended, so the engine had no write permission at any time, and
    // before the files are read again for the comparison.
    if (c.lock) ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(ReadFile(ConfPath()), c.conf);
    const auto after = c.index.empty() ? std::map<std::string, std::string>() : FilesBelow(c.index);
    // Goes through the earlier files only: each must still exist with the same bytes, while new
    // files beside them are allowed.
    for (const auto& [path, bytes] : before) {
      auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path;
      EXPECT_EQ(it->second, bytes) << path;
    }
  }
}

TEST_F(IndxEngineTest, ChangingToTheCurrentModeDoesNothing) {
  std::string name;
  TIndxEngine engine(name, Options());
  ASSERT_EQ(engine.Store().GetWorkMode(), 2);
  // Serves as a tracer: had the change to the same mode saved or reloaded the tables, the unsaved
  // mark would be gone and IsDocsSaved would return true below.
  engine.Store().MarkMemUnsaved();
  EXPECT_TRUE(engine.Change_Indx_Mode(2));
  EXPECT_EQ(engine.Store().GetWorkMode(), 2);
  EXPECT_FALSE(engine.IsDocsSaved());
  EXPECT_TRUE(engine.Change_Indx_Mode(3));
  EXPECT_EQ(engine.Store().GetWorkMode(), 3);
  EXPECT_EQ(engine.Store().GetSearchDocs().WorkMode(), 3);
  // An empty table loads for mode 1 without live monitoring too (with no
  // room: nothing adds to it there), and going back loads it anew.
  EXPECT_TRUE(engine.Change_Indx_Mode(1));
  EXPECT_EQ(engine.Store().GetWorkMode(), 1);
  // The table went from having room to none and back, which shows that each change of mode loads
  // it again instead of only changing the mode number.
  EXPECT_EQ(engine.Store().GetSearchDocs().Capacity(), 0);
  EXPECT_TRUE(engine.Change_Indx_Mode(3));
  EXPECT_GT(engine.Store().GetSearchDocs().Capacity(), 0);
  EXPECT_EQ(engine.Store().GetSearchDocs().WorkMode(), 3);
}

TEST_F(IndxEngineTest, EmptyingTheIndexLeavesAnEmptyConnectedIndex) {
  std::string name;
  TIndxEngine engine(name, Options());
  // The files are closed first because the test is about to overwrite them behind the store's
  // back.
  engine.Store().New_Indx_Close_Files(true);
  for (const char* suffix : {"d", "b", "sd", "sdd", "w", "c", "w_j", "c_j"})
    WriteFile(IndexFolder() + "1_" + suffix, std::string(416, 'x'));
  WriteFile(IndexFolder() + "my_data.csv", "keep");
  // Makes IsDocsSaved and IsWordsSaved below depend on the emptying, which must drop the unsaved
  // data together with the files.
  engine.Store().MarkMemUnsaved();

  ASSERT_TRUE(engine.New_Indx_Empty());

  EXPECT_TRUE(engine.Store().Indx_Connected());
  for (const char* suffix : {"d", "b", "w", "c"})
    EXPECT_EQ(ReadFile(IndexFolder() + "1_" + suffix), "") << suffix;
  EXPECT_FALSE(Exists(IndexFolder() + "1_w_j"));
  EXPECT_FALSE(Exists(IndexFolder() + "1_c_j"));
  EXPECT_EQ(ReadFile(IndexFolder() + "my_data.csv"), "keep");
  TIndxHeaderInfo info;
  ASSERT_TRUE(engine.Store().ReadIndxInfo("1", info));
  // Unlike a newly created index, whose header starts as interrupted, an emptied one does not ask
  // for a run.
  EXPECT_FALSE(info.Interrupted);
  EXPECT_TRUE(engine.IsDocsSaved());
  EXPECT_TRUE(engine.IsWordsSaved());
  StorePeer(engine).ReadLastDocIdAndBinSize();
  EXPECT_EQ(engine.Store().GetLastDocId(), 0);
  EXPECT_EQ(engine.Store().GetBinsSize(), 0u);
}

// ---- jobs ----

// The engine with a scripted crawl, so that the job control can be driven:
// the crawl yields items until it is stopped or `items` runs out; each item
// waits for idle time as the store does.
class ScriptedEngine : public TIndxEngine {
 public:
  using TIndxEngine::TIndxEngine;
  // Jobs call the overridden steps from their own threads. Once this destructor has ended, those
  // calls would reach the base class and the members below would be gone. Several rounds are
  // needed because a job that ends may have started another, as the settings job does with a
  // rebuild.
  ~ScriptedEngine() override {
    // The jobs call this object's steps: let them end before it goes.
    for (int round = 0; round < 10; ++round) {
      // Without the request a crawl with its default million items would go on far longer than the
      // waits here.
      if (auto run = Slots.Get(TIndxThreadSlot::Run)) run->RequestStop(false);
      Slots.WaitUntilEmpty(TIndxThreadSlots::kAllSlots, kGuard);
      std::vector<std::shared_ptr<TINDXThread>> jobs;
      {
        // The list is copied and the lock released before waiting: New_Indx_Finish takes the same
        // mutex, so a job could not end while this thread held it.
        std::lock_guard<std::mutex> lock(mutex_);
        jobs = runs_;
      }
      bool all = true;
      // WaitFor comes first in the expression, so every job is waited for even after an earlier
      // one has timed out.
      for (auto& j : jobs) all = j->WaitFor(kGuard) && all;
      if (all && Slots.Empty(TIndxThreadSlots::kAllSlots)) break;
    }
  }

  // The two flags with which a run reported its end, kept in the order of the runs.
  struct Finish {
    bool terminated;
    bool discard;
  };

  // Shared by the first step and the later ones, and in effect endless by default. With 20, the
  // first step sees 20 and the later ones 19 down to 1, which makes 20 items; the next sees 0 and
  // ends the crawl. Further calls take it below zero, which still means no item. With 0 a run ends
  // at its first step.
  std::atomic<int> items{1000000};
  std::atomic<int> inserted{0};

  // Replaces the real start: it notes the mode and sets it in the store without preparing any
  // files. The entries of starts_ therefore tell which runs got past the busy checks and the
  // question.
  bool New_Indx_Start(int32_t Mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    starts_.push_back(Mode);
    StorePeer(*this).SetWorkMode(Mode);
    cv_.notify_all();
    return true;
  }
  // Keeps a shared pointer to the job, so that the destructor can still wait for its thread after
  // the job has left its slot.
  bool INDX_SPIDER_FIRST_STEP(TINDXThread* Thread) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back(Thread->shared_from_this());
    }
    return items.fetch_sub(1) > 0;
  }
  // The stop is tested first, so a stopped run takes no further item from the counter.
  bool INDX_SPIDER_GO(TINDXThread* Thread) override {
    return !Thread->IsTerminated() && items.fetch_sub(1) > 0;
  }
  // The wait comes before the count, so inserted stays 0 as long as the user is active. The short
  // sleep slows the crawl down, so that tests can step in while it runs.
  void INDX_INSERT_DOC(TINDXThread* Thread) override {
    Thread->IdleWait();
    inserted.fetch_add(1);
    std::this_thread::sleep_for(1ms);
  }
  // The callback runs before the finish is recorded and outside the lock, so a test woken by
  // WaitForFinishes knows that it has returned, and the callback may itself call Starts or
  // Finishes. An empty callback is allowed.
  void New_Indx_Finish(TINDXThread* Thread, bool Terminated, bool Discard,
                       const TIndxFinishProc& OnFinish) override {
    if (OnFinish) OnFinish(Thread);
    StorePeer(*this).SetWorkMode(1);
    std::lock_guard<std::mutex> lock(mutex_);
    finishes_.push_back({Terminated, Discard});
    cv_.notify_all();
  }

  // Counts from the creation of the engine, not from the call: after one run, waiting for a second
  // takes n = 2.
  bool WaitForStarts(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] { return starts_.size() >= n; });
  }
  bool WaitForFinishes(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kGuard, [&] { return finishes_.size() >= n; });
  }
  // Polls, because INDX_INSERT_DOC raises an atomic counter and does not signal cv_.
  bool WaitForInserted(int n) {
    for (auto end = std::chrono::steady_clock::now() + kGuard;
         std::chrono::steady_clock::now() < end;) {
      if (inserted.load() >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Returns a copy made under the lock, so the test can compare it while jobs go on adding
  // entries.
  std::vector<int32_t> Starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }
  std::vector<Finish> Finishes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finishes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int32_t> starts_;
  std::vector<Finish> finishes_;
  std::vector<std::shared_ptr<TINDXThread>> runs_;
};

// Starts each test with an active user, so a run that has this idle source stops at its first item
// until the source is advanced or the idle check is turned off.
class IndxEngineJobTest : public IndxEngineTest {
 protected:
  void SetUp() override {
    IndxEngineTest::SetUp();
    source_ = std::make_shared<platform::FakeIdleSource>();
    source_->Input();  // the user is typing
  }

  // answer_ is read when a question is asked, not here, so a test can change the reply between two
  // runs of one engine. The idle source is shared with the fixture, which moves its time on.
  std::unique_ptr<ScriptedEngine> MakeEngine() {
    TIndxEngineOptions o = Options();
    o.IdleSource = source_;
    o.AskYesNo = [this](std::string_view text) {
      questions_.emplace_back(text);
      return answer_;
    };
    std::string name;
    return std::make_unique<ScriptedEngine>(name, std::move(o));
  }

  std::shared_ptr<platform::FakeIdleSource> source_;
  std::vector<std::string> questions_;
  bool answer_ = true;
};

TEST_F(IndxEngineJobTest, AStopDuringAnIdleWaitEndsTheRunAsInterrupted) {
  auto engine = MakeEngine();
  auto run = engine->New_Indx_Run(false, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(run);
  // The user is active and this program is not the active one: 30 s.
  ASSERT_TRUE(status_.WaitFor(IdleMessage(30)));
  // The run has reached an item but is held in IdleWait, ahead of the count.
  EXPECT_EQ(engine->inserted.load(), 0);

  std::atomic<int> done_calls{0};
  std::shared_ptr<TINDXThread> seen;
  auto stop = engine->New_Indx_Run_Stop(false, [&](const std::shared_ptr<TINDXThread>& sender) {
    seen = sender;
    done_calls++;
  });
  ASSERT_TRUE(stop);
  // Well before the 30 s threshold: the stop ended the wait.
  ASSERT_TRUE(stop->WaitFor(kGuard));
  // kGuard is 20 s and the threshold 30 s, so a run that sat out its idle wait would fail here.
  ASSERT_TRUE(run->WaitFor(kGuard));
  ASSERT_EQ(engine->Finishes().size(), 1u);
  EXPECT_TRUE(engine->Finishes()[0].terminated);
  // A plain stop does not discard the run; changed folders do, as the test for them checks.
  EXPECT_FALSE(engine->Finishes()[0].discard);
  EXPECT_EQ(done_calls.load(), 1);
  EXPECT_EQ(seen, stop);
  EXPECT_FALSE(engine->New_Indx_Busy(0));
  // The run slot was busy, so the timers were not stopped.
  EXPECT_FALSE(engine->Config().TimersStopped.load());
}

TEST_F(IndxEngineJobTest, WithoutAnIdleSourceARunNeverWaits) {
  TIndxEngineOptions o = Options();
  std::string name;
  ScriptedEngine engine(name, std::move(o));  // no display: no source
  ASSERT_EQ(engine.IdleMonitor(), nullptr);
  engine.items = 20;
  auto run = engine.New_Indx_Run(false, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->WaitFor(kGuard));
  // All the items went through although the user counts as active, since no source means no idle
  // wait.
  EXPECT_EQ(engine.inserted.load(), 20);
  ASSERT_EQ(engine.Finishes().size(), 1u);
  EXPECT_FALSE(engine.Finishes()[0].terminated);
  EXPECT_FALSE(status_.Saw(IdleMessage(30)));
}

TEST_F(IndxEngineJobTest, StopWhileNothingRunsStopsTheTimers) {
  auto engine = MakeEngine();
  std::atomic<int> done_calls{0};
  auto stop =
      engine->New_Indx_Run_Stop(false, [&](const std::shared_ptr<TINDXThread>&) { done_calls++; });
  ASSERT_TRUE(stop);
  ASSERT_TRUE(stop->WaitFor(kGuard));
  EXPECT_EQ(done_calls.load(), 1);
  EXPECT_TRUE(engine->Config().TimersStopped.load());
  // The stop is also written to the registry and not only kept in the loaded settings.
  auto key =
      platform::RegKey::Open(RegRoot::CurrentUser, kProgramKey, platform::RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadBool("timers_stopped"), true);
  EXPECT_TRUE(status_.Saw("Indexer stopped by user."));
}

// Busy slots: a job placed in a slot by hand (created, never resumed).
TEST_F(IndxEngineJobTest, BusySlotsRefuseARunAndTellWhatRuns) {
  auto engine = MakeEngine();
  // The mode that holds a slot, whether the new run is told to ignore a settings job, and the two
  // answers expected while the slot is held.
  struct Case {
    TIndxThreadMode held;
    bool ignore_uppars;
    bool run_refused;
    bool busy_except_live;
  };
  const Case cases[] = {
      {TIndxThreadMode::IndexingRun, false, true, true},
      {TIndxThreadMode::LiveQueue, false, true, false},
      {TIndxThreadMode::SaveLiveChanges, false, true, true},
      {TIndxThreadMode::Stop, false, true, false},
      {TIndxThreadMode::ApplySettings, false, true, false},
      // The rebuild that the settings job starts itself.
      {TIndxThreadMode::ApplySettings, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.held));
    // The job fills its slot without ever running, so each case sees a steady state and no race
    // with a real job.
    auto held = TINDXThread::Create(*engine, true, c.held, {});
    ASSERT_TRUE(engine->Slots.TryFill(held));
    EXPECT_EQ(engine->New_Indx_Busy(6), c.busy_except_live);
    TIndxThreadSlot slot;
    ASSERT_TRUE(TIndxThreadSlots::SlotOf(c.held, slot));
    EXPECT_EQ(engine->New_Indx_Busy(0), slot == TIndxThreadSlot::Run);
    // The run that is let through ends at its first step, so the case is over quickly.
    engine->items = 0;
    auto run = engine->New_Indx_Run(false, "1", kWorkModeUpdate, c.ignore_uppars);
    EXPECT_EQ(run == nullptr, c.run_refused);
    if (run) {
      ASSERT_TRUE(run->WaitFor(kGuard));
    }
    // Emptied by hand, since a job that never runs does not leave its slot. The next case needs it
    // free, and the destructor would wait for it in round after round.
    EXPECT_TRUE(engine->Slots.Clear(slot, held.get()));
  }
  // Of the six cases only the last is let through; the refused runs did not get as far as
  // New_Indx_Start.
  EXPECT_EQ(engine->Starts().size(), 1u);
}

TEST_F(IndxEngineJobTest, ASecondStopIsRefusedWhileOneRuns) {
  auto engine = MakeEngine();
  auto held = TINDXThread::Create(*engine, true, TIndxThreadMode::Stop, {});
  ASSERT_TRUE(engine->Slots.TryFill(held));
  bool called = false;
  EXPECT_EQ(
      engine->New_Indx_Run_Stop(false, [&](const std::shared_ptr<TINDXThread>&) { called = true; }),
      nullptr);
  // A refused stop does not report itself as done, so a caller must go by the null pointer and not
  // wait for the callback.
  EXPECT_FALSE(called);
  EXPECT_TRUE(engine->Slots.Clear(TIndxThreadSlot::Stop, held.get()));
}

TEST_F(IndxEngineJobTest, ARebuildAsksFirstAndNoStartsNothing) {
  auto engine = MakeEngine();
  engine->items = 0;
  answer_ = false;
  EXPECT_EQ(engine->New_Indx_Run(true, "1", kWorkModeRebuild, false), nullptr);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], TIndxEngine::kRebuildQuestion);
  EXPECT_NE(questions_[0].find("\n\nAre you sure"), std::string::npos);
  // An update, or a rebuild without Ask, asks nothing.
  answer_ = true;
  auto update = engine->New_Indx_Run(true, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(update);
  ASSERT_TRUE(update->WaitFor(kGuard));
  EXPECT_EQ(questions_.size(), 1u);
  auto rebuild = engine->New_Indx_Run(true, "1", kWorkModeRebuild, false);
  ASSERT_TRUE(rebuild);
  ASSERT_TRUE(rebuild->WaitFor(kGuard));
  EXPECT_EQ(questions_.size(), 2u);
  // The update and the confirmed rebuild. The rebuild answered with no left no entry.
  EXPECT_EQ(engine->Starts(), (std::vector<int32_t>{3, 2}));
}

TEST_F(IndxEngineJobTest, ChangedFoldersDiscardTheRunningRunAndStartARebuild) {
  source_->Advance(1000000);  // the user is away: no idle waits
  auto engine = MakeEngine();
  auto run = engine->New_Indx_Run(false, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(run);
  // Makes sure that the update is in the middle of its crawl, so that the settings job has a run
  // to discard.
  ASSERT_TRUE(engine->WaitForInserted(3));

  // A second configuration object over the same conf.txt plays the settings dialog: the engine
  // keeps its old settings until the settings job reads the file again.
  TINDXCONF edited(true);
  edited.LoadFromFile(0, false, false);
  platform::MakeFolders(tmp_.str() + "docs");
  edited.Dirs = {tmp_.str() + "docs/"};
  edited.DirCount = 1;
  ASSERT_TRUE(edited.SaveToFile());

  auto settings = engine->New_Indx_Run_UpPars();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->WaitFor(kGuard));
  ASSERT_TRUE(run->WaitFor(kGuard));
  ASSERT_TRUE(engine->WaitForStarts(2));
  // First the update that was cut short, then the rebuild that the settings job started because
  // the folder list differs.
  EXPECT_EQ(engine->Starts(), (std::vector<int32_t>{3, 2}));
  ASSERT_GE(engine->Finishes().size(), 1u);
  EXPECT_TRUE(engine->Finishes()[0].terminated);
  EXPECT_TRUE(engine->Finishes()[0].discard);
  // The configuration was reloaded with the new folder list.
  ASSERT_EQ(engine->Config().Dirs.size(), 1u);
  EXPECT_EQ(engine->Config().Dirs[0], tmp_.str() + "docs/");
}

TEST_F(IndxEngineJobTest, ChangedIdleSettingsEndARunningIdleWait) {
  auto engine = MakeEngine();
  auto run = engine->New_Indx_Run(false, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(run);
  ASSERT_TRUE(status_.WaitFor(IdleMessage(30)));

  TINDXCONF edited(true);
  edited.LoadFromFile(0, false, false);
  edited.CheckSystemIdle = false;
  ASSERT_TRUE(edited.SaveToFile());
  auto settings = engine->New_Indx_Run_UpPars();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->WaitFor(kGuard));

  // The run goes on (not stopped) well before the 30 s threshold.
  ASSERT_TRUE(engine->WaitForInserted(5));
  EXPECT_FALSE(engine->Config().CheckSystemIdle.load());
  EXPECT_TRUE(engine->Finishes().empty());
  // A change of the idle settings alone neither stops the run nor starts a rebuild, unlike a
  // change of folders.
  EXPECT_EQ(engine->Starts().size(), 1u);
}

TEST_F(IndxEngineJobTest, AnUnreadableConfTxtKeepsTheSettingsAndStartsNoRebuild) {
  platform::MakeFolders(tmp_.str() + "docs");
  {
    // Saved before the engine is made, so that it starts with a folder list that differs from the
    // one saved later. Were the later list taken over, a rebuild would follow.
    TINDXCONF conf(true);
    conf.LoadFromFile(0, false, false);
    conf.Dirs = {tmp_.str() + "docs/"};
    conf.DirCount = 1;
    ASSERT_TRUE(conf.SaveToFile());
  }
  auto engine = MakeEngine();
  engine->Config().Log.SetEnabled(true);
  const auto categories = engine->Config().Categories;

  // The settings dialog saved a new folder list that cannot be read back.
  {
    TINDXCONF edited(true);
    edited.LoadFromFile(0, false, false);
    edited.Dirs = {tmp_.str() + "elsewhere/"};
    ASSERT_TRUE(edited.SaveToFile());
  }
  // Done after the save, so the file holds the new list but cannot be opened, and the settings job
  // has to fail at reading.
  ASSERT_EQ(::chmod(ConfPath().c_str(), 0), 0);
  FileAccessChecks checks;  // the settings job inherits it
  if (!checks.Active()) GTEST_SKIP() << "file permissions cannot be made to bind this thread";
  auto settings = engine->New_Indx_Run_UpPars();
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->WaitFor(kGuard));

  EXPECT_TRUE(engine->Starts().empty());  // no rebuild
  EXPECT_TRUE(engine->Finishes().empty());
  EXPECT_EQ(engine->Config().Dirs, (std::vector<std::string>{tmp_.str() + "docs/"}));
  EXPECT_EQ(engine->Config().Categories, categories);
  int32_t cat = 0, fmt = 0;
  // The file formats must have survived too: a reload that cleared them before it failed would
  // leave ".txt" unknown.
  EXPECT_TRUE(engine->Config().GetFileFormat("/x/a.txt", false, cat, fmt));
  const std::string log = ReadFile(engine->Config().Log.FileName());
  EXPECT_NE(log.find("[INDX_RUN_UPPARS] conf.txt cannot be read, settings kept"), std::string::npos)
      << log;
}

// ---- the autostart entry ----

TEST_F(IndxEngineTest, AnEngineOutsideTheProgramLeavesTheAutostartEntryAlone) {
  // This test's executable is not deskseek: constructing the engine (start
  // with the system on by default) neither writes nor rewrites the entry.
  const std::string entry = home_ + "/.config/autostart/deskseek.desktop";
  {
    std::string name;
    TIndxEngine engine(name, Options());
    // The setting is on, so the missing entry below cannot be put down to autostart being switched
    // off.
    EXPECT_TRUE(engine.Config().StartWithOs.load());
  }
  EXPECT_FALSE(Exists(entry));
  auto run = platform::RegKey::Open(RegRoot::CurrentUser, platform::kRunKey,
                                    platform::RegAccess::ReadWrite);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->ValueExists(platform::kRunValue));
  // The second half starts with an entry already there, which a new engine must neither rewrite
  // nor remove.
  ASSERT_TRUE(run->WriteString(platform::kRunValue, "\"/usr/bin/deskseek\" hide"));
  {
    std::string name;
    TIndxEngine engine(name, Options());
  }
  EXPECT_EQ(run->ReadString(platform::kRunValue),
            std::optional<std::string>("\"/usr/bin/deskseek\" hide"));
}

// The same through the real run steps: the stopped update is recorded as
// interrupted in the header, and the next one, with the user away, completes.
TEST_F(IndxEngineJobTest, AStoppedRealUpdateIsRecordedAsInterrupted) {
  const std::string tree = tmp_.str() + "tree/";
  platform::MakeFolders(tree);
  for (const char* n : {"a.txt", "b.txt", "c.txt"})
    WriteFile(tree + n, std::string("words in ") + n + "\n");
  {
    TINDXCONF conf(true);
    conf.LoadFromFile(0, false, false);
    conf.Dirs = {tree};
    conf.DirCount = 1;
    ASSERT_TRUE(conf.SaveToFile());
  }
  TIndxEngineOptions o = Options();
  o.IdleSource = source_;
  std::string name;
  // The plain engine and not the scripted one, so the real steps read the tree and write the
  // header.
  TIndxEngine engine(name, std::move(o));
  engine.Config().Log.SetEnabled(true);

  auto run = engine.New_Indx_Run(false, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(run);
  ASSERT_TRUE(status_.WaitFor(IdleMessage(30)));
  auto stop = engine.New_Indx_Run_Stop(false, {});
  ASSERT_TRUE(stop);
  ASSERT_TRUE(stop->WaitFor(kGuard));
  ASSERT_TRUE(run->WaitFor(kGuard));
  TIndxHeaderInfo info;
  ASSERT_TRUE(engine.Store().ReadIndxInfo("1", info));
  EXPECT_TRUE(info.Interrupted);
  EXPECT_FALSE(engine.New_Indx_Busy(0));

  source_->Advance(1000000);  // the user went away
  run = engine.New_Indx_Run(false, "1", kWorkModeUpdate, false);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->WaitFor(kGuard));
  ASSERT_TRUE(engine.Store().ReadIndxInfo("1", info));
  EXPECT_FALSE(info.Interrupted);
  // All three files are in the table after the second run, whatever the stopped one had done.
  EXPECT_EQ(engine.Store().GetSearchDocs().Count(), 3);
  EXPECT_EQ(engine.ProcessedItems.load(), 3);
  // Prints the engine's log files only after a failure, to show what the runs did.
  if (HasFailure()) {
    for (const auto& e : std::filesystem::directory_iterator(program_))
      if (e.path().filename().string().rfind("log_", 0) == 0)
        std::cerr << ReadFile(e.path().string());
  }
}

// ---- smart folders ----

TEST_F(IndxEngineTest, TheResultHeaderNamesTheSmartFoldersOfSfTxt) {
  // Written before the engine is constructed. The order in [folders] gives the numbers asked for
  // below: 0 is "Reports 2005" and 1 is "Mail".
  WriteFile(program_ + "sf.txt",
            "[folders]\nReports 2005=\nMail=\n[Reports 2005]\nc_n=1\n0=report\n");
  std::string name;
  TIndxEngine engine(name, Options());
  const auto& folder_name = engine.ResultList().Link().Window.SmartFolderName;
  ASSERT_TRUE(folder_name);
  std::string found;
  EXPECT_TRUE(folder_name(0, found));
  EXPECT_EQ(found, "Reports 2005");
  EXPECT_TRUE(folder_name(1, found));
  EXPECT_EQ(found, "Mail");
  // With two folders, 2 is the first number past the end; it and a negative number return false
  // instead of reading outside the list.
  EXPECT_FALSE(folder_name(2, found));
  EXPECT_FALSE(folder_name(-1, found));
}

// ---- the update check's timer ----

// A check at creation and timer 8 every 900,000 ms unless checks are off;
// the timer stops once the checker says the check was made.
TEST_F(IndxEngineTest, TheUpdateCheckRunsAtOnceAndOnTimerEightUntilItIsMade) {
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    WriteFile(ConfPath(), "[global]\nupdate_check_type=" + std::to_string(mode) + "\n");
    std::string name;
    TIndxEngine engine(name, Options());
    std::vector<bool> calls;
    bool made = false;
    // The callback returns whether the check was made. As long as it returns false the timer stays
    // armed. It reads "made" by reference, so the test can change the result between calls.
    engine.ArmUpdateCheck([&](bool Manual) {
      calls.push_back(Manual);
      return made;
    });
    if (mode == 3) {
      EXPECT_TRUE(calls.empty());
      EXPECT_FALSE(engine.TimerRunning(kTimerUpdateCheck));
      continue;
    }
    EXPECT_EQ(calls, std::vector<bool>{false});
    ASSERT_TRUE(engine.TimerRunning(kTimerUpdateCheck));
    EXPECT_EQ(engine.TimerInterval(kTimerUpdateCheck), 900000);
    // Called directly in place of a tick, since a real one would take 15 minutes.
    engine.UpdateCheckTimer();
    EXPECT_TRUE(engine.TimerRunning(kTimerUpdateCheck));
    made = true;
    engine.UpdateCheckTimer();
    EXPECT_FALSE(engine.TimerRunning(kTimerUpdateCheck));
    // One call at arming and one for each of the two ticks, none of them marked as manual.
    EXPECT_EQ(calls, (std::vector<bool>{false, false, false}));
  }
}

TEST_F(IndxEngineTest, AFirstCheckThatIsMadeArmsNoTimer) {
  WriteFile(ConfPath(), "[global]\nupdate_check_type=2\n");
  std::string name;
  TIndxEngine engine(name, Options());
  int calls = 0;
  // The first call raises the count to 1 and returns true, so the check counts as made before any
  // timer is needed.
  engine.ArmUpdateCheck([&](bool) { return ++calls > 0; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(engine.TimerRunning(kTimerUpdateCheck));
}

}  // namespace
