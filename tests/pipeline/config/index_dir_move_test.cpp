/*
 * Exercises moving a search index from one folder to another, both by calling MoveIndexFiles
 * directly and through TINDXCONF, which finds the pending move in conf.txt. The fixture builds a
 * populated old folder and an empty new one below the temporary folder of ConfTestEnv. The tests
 * then compare file contents and folder listings on both sides, so a move that loses data, takes a
 * stranger's file or stops halfway shows up. Progress is observed through a recorder handed to the
 * configuration before it loads.
 */
#include "pipeline/config/index_dir_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "platform/ini_file.h"

namespace {

namespace fs = std::filesystem;

class IndexDirMoveTest : public ConfTestEnv {
 protected:
  // The base SetUp runs first because it redirects the environment and creates the program folder
  // that ConfPath points into. Both folder names keep their trailing slash, since file names are
  // appended to them directly.
  void SetUp() override {
    ConfTestEnv::SetUp();
    old_ = tmp_.str() + "old/";
    new_ = tmp_.str() + "new/";
    platform::MakeFolders(old_ + "TEMP");
    platform::MakeFolders(old_ + "ispell");
    platform::MakeFolders(new_);
    for (const std::string& name : IndexFileNames("1")) WriteFile(old_ + name, "data of " + name);
    WriteFile(old_ + "ispell/ispell.txt", "eng\n");
    WriteFile(old_ + "ispell/stopwords.eng", "the\n");
    WriteFile(old_ + "TEMP/f123", "tmp");
    // Files of the user that merely look like index files.
    for (const char* name : kBystanders) WriteFile(old_ + name, "mine");
  }

  // Lists one level, folders included. With the error_code overload a folder that cannot be opened
  // gives an empty set instead of an exception.
  std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
    return out;
  }

  // Near misses for a loose match: "1_wx" extends "1_w", "2_w" has another prefix, and "1_D"
  // differs from "1_d" in case alone.
  static constexpr const char* kBystanders[] = {"my_data.csv", "1_wx", "2_w", "notes_i.txt", "1_D"};
  std::string old_, new_;
};

// Comparing vectors pins the order as well as the names.
TEST_F(IndexDirMoveTest, TheIndexFileSetIsExact) {
  EXPECT_EQ(IndexFileNames("1"),
            (std::vector<std::string>{"1_i", "1_w", "1_c", "1_w_j", "1_c_j", "1_xx", "1_xx_d",
                                      "1_d", "1_b", "1_sd", "1_sdd", "1_u", "1_tt", "1_tt_d",
                                      "1_ttx", "1_ttx_d", "1_jr", "1_c_s"}));
}

TEST_F(IndexDirMoveTest, MovesOnlyTheIndexFilesAndTheIspellFolder) {
  std::string error;
  ASSERT_EQ(MoveIndexFiles(old_, new_, "1", nullptr, error), TIndexMoveResult::Moved) << error;
  for (const std::string& name : IndexFileNames("1")) {
    EXPECT_EQ(ReadFile(new_ + name), "data of " + name);
    EXPECT_FALSE(Exists(old_ + name)) << name;
  }
  EXPECT_EQ(ReadFile(new_ + "ispell/stopwords.eng"), "the\n");
  EXPECT_EQ(ReadFile(new_ + "ispell/ispell.txt"), "eng\n");
  EXPECT_TRUE(Exists(new_ + "TEMP"));
  EXPECT_FALSE(Exists(old_ + "ispell"));
  EXPECT_FALSE(Exists(old_ + "TEMP"));
  // The user's files stay where they are, and none of them was copied.
  std::set<std::string> left = FilesIn(old_);
  EXPECT_EQ(left, std::set<std::string>(std::begin(kBystanders), std::end(kBystanders)));
  for (const char* name : kBystanders) EXPECT_FALSE(Exists(new_ + name)) << name;
  // SetUp writes the files with the default mode, so 0600 here comes from the move.
  struct stat st {};
  ASSERT_EQ(stat((new_ + "1_d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IndexDirMoveTest, TheSameFolderUnderAnotherNameMovesNothing) {
  const std::string link = tmp_.str() + "link";
  ASSERT_EQ(symlink(old_.c_str(), link.c_str()), 0);
  // Created so that the InsideOld case names an existing folder, unlike "missing/".
  platform::MakeFolders(old_ + "TEMP/x");
  struct Case {
    std::string target;
    TIndexMoveResult expected;
  } cases[] = {
      {link, TIndexMoveResult::SameFolder},
      {link + "/", TIndexMoveResult::SameFolder},
      {old_ + "./", TIndexMoveResult::SameFolder},
      {old_ + "TEMP/x", TIndexMoveResult::InsideOld},  // would be removed with the old TEMP
      {tmp_.str() + "missing/", TIndexMoveResult::FolderMissing},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(MoveIndexFiles(old_, c.target, "1", nullptr, error), c.expected) << c.target;
  }
  // One check after the loop covers all five cases, as they share the same old folder and none may
  // touch it.
  for (const std::string& name : IndexFileNames("1"))
    EXPECT_EQ(ReadFile(old_ + name), "data of " + name);
  EXPECT_TRUE(Exists(old_ + "ispell/ispell.txt"));
}

TEST_F(IndexDirMoveTest, AFailedCopyKeepsTheOldFilesAndLeavesNoPartialCopy) {
  // The new folder's "ispell" is a file, so the word-list files cannot be
  // copied (this holds even for root, who ignores permissions).
  WriteFile(new_ + "ispell", "in the way");
  // A name that the move also wants to write, so an early overwrite would be noticed.
  WriteFile(new_ + "1_d", "older index of the new folder");
  std::string error;
  EXPECT_EQ(MoveIndexFiles(old_, new_, "1", nullptr, error), TIndexMoveResult::CopyFailed);
  EXPECT_FALSE(error.empty());
  for (const std::string& name : IndexFileNames("1"))
    EXPECT_EQ(ReadFile(old_ + name), "data of " + name);
  EXPECT_EQ(ReadFile(old_ + "ispell/stopwords.eng"), "the\n");
  EXPECT_TRUE(Exists(old_ + "TEMP/f123"));
  // Nothing in the new folder was replaced or left half-written.
  EXPECT_EQ(ReadFile(new_ + "1_d"), "older index of the new folder");
  // SetUp makes no TEMP in the new folder: the failed call creates it and leaves it there.
  EXPECT_EQ(FilesIn(new_), (std::set<std::string>{"ispell", "1_d", "TEMP"}));
}

class MoveProgressRecorder : public TIndexMoveProgress {
 public:
  // The parameter hides the member, so the announced total goes to the log and the member counts
  // Step calls separately.
  void Start(int steps) override { log += "start " + std::to_string(steps) + ";"; }
  void Step() override { ++steps; }
  void Finish() override { log += "finish;"; }
  std::string log;
  int steps = 0;
};

TEST_F(IndexDirMoveTest, ConfigurationMovesAPendingIndexAtStartUp) {
  WriteFile(ConfPath(), "[global]\nindx_dir=" + old_ + "\nnew_indx_dir=" + new_ + "\n");
  MoveProgressRecorder progress;
  TINDXCONF conf(true);
  // Set before loading, because the move happens inside LoadFromFile.
  conf.MoveProgress = &progress;
  ASSERT_TRUE(conf.LoadFromFile(1, true, false));
  EXPECT_EQ(conf.IndexDir, new_);
  EXPECT_EQ(conf.TempDir, new_ + "TEMP/");
  EXPECT_TRUE(conf.NewIndexDir.empty());
  EXPECT_EQ(progress.log, "start 20;finish;");
  // The 18 index files and the two ispell files add up to 20; TEMP/f123 is not counted.
  EXPECT_EQ(progress.steps, 20);
  EXPECT_TRUE(Exists(new_ + "1_sd"));
  // conf.txt now names the new folder and no pending move.
  platform::IniFile ini;
  ASSERT_TRUE(ini.Load(ConfPath()));
  EXPECT_EQ(ini.ReadString("global", "indx_dir", ""), new_);
  EXPECT_FALSE(ini.ValueExists("global", "new_indx_dir"));
  // The prohibited folders hold the index folder in force.
  EXPECT_TRUE(conf.IsProhibited(new_ + "1_d", 1));
}

TEST_F(IndexDirMoveTest, APendingMoveWaitsForStartUpAndMovingToTheSameFolderDoesNothing) {
  WriteFile(ConfPath(), "[global]\nindx_dir=" + old_ + "\nnew_indx_dir=" + new_ + "\n");
  TINDXCONF conf(true);
  // With 0 as the first argument, where the test above passes 1, the load reads both folders but
  // moves nothing.
  ASSERT_TRUE(conf.LoadFromFile(0, true, false));
  EXPECT_EQ(conf.IndexDir, old_);
  EXPECT_EQ(conf.NewIndexDir, new_);
  EXPECT_TRUE(Exists(old_ + "1_i"));
  // The old folder without its final slash still counts as the same folder, and IndexDir keeps its
  // slash.
  EXPECT_FALSE(conf.MoveIndexDir(old_.substr(0, old_.size() - 1)));
  EXPECT_EQ(conf.IndexDir, old_);
  EXPECT_TRUE(Exists(old_ + "1_i"));
}

}  // namespace
