/*
 * Checks how an attachment's name is reduced to a bare file name, and how data is then written
 * under that name to a new file in a temp folder. The tests go from the name rule alone to real
 * files on disk; the last one supplies its own name prefixes, so the names tried are known in
 * advance.
 */
#include "ui/actions/temp_item_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support/temp_dir.h"

namespace {

TEST(TempItemFileTest, SafeNamesKeepTheLastComponentOnly) {
  // Slash and backslash both end a component, and control characters are dropped, not replaced; a
  // leading dot or dash stays.
  const std::pair<std::string, std::string> kept[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"C:\\Users\\x\\..\\evil.exe", "evil.exe"},
      {"/abs/path/f.txt", "f.txt"},
      {std::string("a\nb\r\x01.txt"), "ab.txt"},
      {"-rf", "-rf"},
  };
  for (const auto& [name, safe] : kept) {
    std::string out;
    EXPECT_TRUE(SafeAttachmentName(name, out)) << name;
    EXPECT_EQ(out, safe) << name;
  }
  for (const char* bad : {"", ".", "..", "x/..", "x/.", "dir/", "\\", "\r\n"}) {
    // Filled beforehand, so the check below proves that a refusal clears the output.
    std::string out = "left";
    EXPECT_FALSE(SafeAttachmentName(bad, out)) << bad;
    EXPECT_TRUE(out.empty());
  }
  std::string out;
  // 305 bytes go in; the cut to at most 200 must come out of the stem, since the extension has to
  // survive.
  ASSERT_TRUE(SafeAttachmentName(std::string(300, 'n') + ".docx", out));
  EXPECT_LE(out.size(), 200u);
  EXPECT_EQ(out.substr(out.size() - 5), ".docx");
}

TEST(TempItemFileTest, EachFileIsNewAndPrivateInsideTheFolder) {
  TempDir dir;
  const std::string temp = dir.str() + "TEMP/";
  std::string first, second;
  ASSERT_TRUE(WriteTempItemFile(temp, "../a.txt", "one", first));
  ASSERT_TRUE(WriteTempItemFile(temp, "../a.txt", "two", second));
  EXPECT_NE(first, second);
  for (const std::string& p : {first, second}) {
    EXPECT_EQ(std::filesystem::path(p).parent_path().string() + "/", temp);
    struct stat st {};
    // lstat does not follow links, so a symlink at this path would fail the regular-file check.
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string unusable = "x";
  EXPECT_FALSE(WriteTempItemFile(temp, "..", "data", unusable));
  EXPECT_TRUE(unusable.empty());
}

// A link or a file planted under the name the writer picks is never written
// through or over: the writer takes the next name.
TEST(TempItemFileTest, PlantedLinksAndFilesAreNotWrittenThrough) {
  TempDir dir;
  const std::string temp = dir.str();
  const std::string target = temp + "target";
  std::ofstream(target) << "keep";
  ASSERT_EQ(::symlink(target.c_str(), (temp + "P1_a.txt").c_str()), 0);
  std::ofstream(temp + "P2_a.txt") << "other";
  int calls = 0;
  std::string path;
  // The prefixes run P1_, P2_, P3_: the first name is the link, the second the existing file, so
  // the third is the first one free.
  ASSERT_TRUE(WriteTempItemFile(temp, "a.txt", "new", path,
                                [&calls] { return "P" + std::to_string(++calls) + "_"; }));
  EXPECT_EQ(path, temp + "P3_a.txt");
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    std::string text;
    in >> text;
    return text;
  };
  EXPECT_EQ(read(target), "keep");
  EXPECT_EQ(read(temp + "P2_a.txt"), "other");
  EXPECT_EQ(read(path), "new");
}

}  // namespace
