// The file set of an index: its names, and deleting the whole set while the
// folder's other files stay.
#include "engine/store/index_file_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every file an index "1" can have on disk, written out here so that a
// file missing from the set shows.
const char* const kEveryFileOfIndex1[] = {"1_i",    "1_w",    "1_c",   "1_w_j",   "1_c_j", "1_xx",
                                          "1_xx_d", "1_d",    "1_b",   "1_sd",    "1_sdd", "1_u",
                                          "1_tt",   "1_tt_d", "1_ttx", "1_ttx_d", "1_jr",  "1_c_s"};

void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p.string(), std::ios::binary) << text;
}

std::set<std::string> FilesIn(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

TEST(IndexFileSet, NamesEveryFileOfTheIndexOnce) {
  const std::vector<std::string> names = IndexFileNames("1");
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            std::set<std::string>(std::begin(kEveryFileOfIndex1), std::end(kEveryFileOfIndex1)));
  EXPECT_EQ(names.size(), std::size(kEveryFileOfIndex1));
  EXPECT_EQ(IndexFilePath("/data/INDX/", "1", TIndexFile::FastDumpOutPostings),
            "/data/INDX/1_ttx_d");
  EXPECT_EQ(IndexFileName("7", TIndexFile::Journal), "7_jr");
}

TEST(IndexFileSet, DeletingTheSetRemovesEveryFileOfItAndNothingElse) {
  TempDir dir;
  TempDir outside;
  for (const char* name : kEveryFileOfIndex1) Write(dir.path() / name, name);
  // What a crash left aside beside two of them.
  Write(dir.path() / "1_ttx.new", "half a dump");
  Write(dir.path() / "1_sd.new", "half a table");
  // Files of the user, of another index, and a link into another folder
  // under a name of the set: the link goes, never what it points to.
  const std::set<std::string> bystanders = {"my_data.csv", "2_w", "1_wx", "1_TT", "notes_i.txt"};
  for (const std::string& name : bystanders) Write(dir.path() / name, "mine");
  Write(outside.path() / "kept", "kept");
  fs::remove(dir.path() / "1_u");
  fs::create_symlink(outside.path() / "kept", dir.path() / "1_u");

  // Without a trailing slash, as a configured folder may be written.
  std::string folder = dir.str();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  DeleteIndexFileSet(folder, "1");

  EXPECT_EQ(FilesIn(dir.path()), bystanders);
  std::ifstream kept((outside.path() / "kept").string());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}
