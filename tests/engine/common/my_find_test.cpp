/*
 * Searches temporary folders by name or wildcard and checks which entries come back, what their
 * records hold and which code ends the search. A search starts with MyFindFirst, goes on with
 * MyFindNext on the same record while the result is 0, and ends with MyFindClose. The attribute
 * mask given at the start is turned into a set of excluded attributes, which the record carries.
 * The entries are real files, folders, a FIFO and symbolic links, so the results come from the
 * file system itself.
 */
#include "engine/common/my_find.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "test_support/temp_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names of the accepted entries of a full walk, in order, and the code that
// ended it.
std::vector<std::string> Walk(const std::string& pattern, uint32_t attr, uint32_t* end = nullptr) {
  std::vector<std::string> names;
  TMySearchRec rec;
  // If the first call fails the loop is skipped, so its code reaches end just as the final code of
  // a full walk does.
  uint32_t r = MyFindFirst(pattern, attr, rec);
  while (r == 0) {
    names.push_back(rec.Name);
    r = MyFindNext(rec);
  }
  if (end) *end = r;
  MyFindClose(rec);
  return names;
}

// A folder with one entry of each kind.
class MyFindTest : public ::testing::Test {
 protected:
  // The attribute mask test compares whole lists of names, so an entry added here also belongs in
  // each list whose mask lets it through.
  void SetUp() override {
    d_ = dir_.str();
    WriteFile(d_ + "file.txt", "12345");
    WriteFile(d_ + ".hidden", "");
    mkdir((d_ + "sub").c_str(), 0700);
    mkdir((d_ + ".hiddendir").c_str(), 0700);
    mkfifo((d_ + "fifo").c_str(), 0600);
    symlink((d_ + "sub").c_str(), (d_ + "link").c_str());
  }
  TempDir dir_;
  std::string d_;
};

}  // namespace

TEST_F(MyFindTest, AttributeMaskDecidesWhichEntriesAreSkipped) {
  struct Case {
    uint32_t attr;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"file.txt"}},
      {faReadOnly | faArchive, {"file.txt"}},  // bits outside 0x1E never exclude
      {faHidden, {".hidden", "file.txt"}},
      {faDirectory, {".", "..", "file.txt", "sub"}},
      {faHidden | faDirectory, {".", "..", ".hidden", ".hiddendir", "file.txt", "sub"}},
      // The FIFO and the link are system entries.
      {faSysFile, {"fifo", "file.txt", "link"}},
      {faAnyFile, {".", "..", ".hidden", ".hiddendir", "fifo", "file.txt", "link", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    uint32_t end = 0;
    EXPECT_EQ(Walk(d_ + "*.*", c.attr, &end), c.names);
    EXPECT_EQ(end, platform::kErrorNoMoreFiles);
  }
}

TEST_F(MyFindTest, RecordFieldsOfAFile) {
  // The first value is the access time, the second the modification time. They are 2 seconds
  // apart, one step of a DOS time, so taking the wrong one would show in Time.
  const struct timespec times[2] = {{1700000000, 0}, {1700000002, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d_ + "file.txt").c_str(), times, 0), 0);
  TMySearchRec rec;
  ASSERT_EQ(MyFindFirst(d_ + "file.txt", 0, rec), 0u);
  EXPECT_EQ(rec.Name, "file.txt");
  EXPECT_EQ(rec.Size, 5u);
  EXPECT_EQ(rec.Size64, 5);
  EXPECT_EQ(rec.Attr, faArchive);
  EXPECT_EQ(rec.ExcludeAttr, 0x1Eu);
  EXPECT_EQ(rec.Time, platform::DosDateTimeFromUnix(1700000002));
  EXPECT_EQ(rec.FindData.MtimeSec, 1700000002);
  EXPECT_EQ(rec.FindData.MtimeNsec, 987654321);
  // A plain name has no further entry.
  EXPECT_EQ(MyFindNext(rec), platform::kErrorNoMoreFiles);
  MyFindClose(rec);
  // A second close of the same record must do no harm.
  MyFindClose(rec);
}

TEST_F(MyFindTest, ExcludeSetIsTheComplementOfTheMaskWithin0x1E) {
  const struct {
    // The excluded set is 0x1E without the mask's bits: faDirectory is 0x10, which leaves 0x0E,
    // and faHidden is 0x02, which leaves 0x1C, as faArchive lies outside 0x1E.
    uint32_t attr, exclude;
  } cases[] = {{0, 0x1E}, {0x3F, 0}, {faDirectory, 0x0E}, {faHidden | faArchive, 0x1C}};
  for (const auto& c : cases) {
    TMySearchRec rec;
    MyFindFirst(d_ + "*", c.attr, rec);
    EXPECT_EQ(rec.ExcludeAttr, c.exclude) << c.attr;
  }
}

TEST(MyFind, OnlySubfoldersAndHiddenFilesWithMaskZeroIsNoMoreFiles) {
  TempDir dir;
  mkdir((dir.str() + "a").c_str(), 0700);
  mkdir((dir.str() + "b").c_str(), 0700);
  WriteFile(dir.str() + ".h1", "x");
  WriteFile(dir.str() + ".h2", "y");
  TMySearchRec rec;
  // The pattern matches, but the mask filters out every entry, so the code is not the
  // kErrorFileNotFound that a pattern matching nothing gives.
  EXPECT_EQ(MyFindFirst(dir.str() + "*.*", 0, rec), platform::kErrorNoMoreFiles);
  // The search was closed again.
  EXPECT_FALSE(rec.FindHandle.IsOpen());
  EXPECT_EQ(MyFindNext(rec), platform::kErrorNoMoreFiles);
}

TEST(MyFind, MissingPathsGiveWindowsCodes) {
  TempDir dir;
  WriteFile(dir.str() + "f", "");
  struct Case {
    std::string pattern;
    uint32_t code;
  } cases[] = {
      {dir.str() + "none/*.*", platform::kErrorPathNotFound},
      {dir.str() + "f/*.*", platform::kErrorPathNotFound},
      {dir.str() + "none", platform::kErrorFileNotFound},
      {dir.str() + "*.zzz", platform::kErrorFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    TMySearchRec rec;
    EXPECT_EQ(MyFindFirst(c.pattern, faAnyFile, rec), c.code);
    EXPECT_FALSE(rec.FindHandle.IsOpen());
  }
}

TEST(MyFind, LinkIntoAFolderIsNeverFollowed) {
  TempDir dir;
  const std::string outside = dir.str() + "outside";
  mkdir(outside.c_str(), 0700);
  WriteFile(outside + "/secret.txt", "x");
  const std::string root = dir.str() + "root";
  mkdir(root.c_str(), 0700);
  symlink(outside.c_str(), (root + "/link").c_str());
  TMySearchRec rec;
  ASSERT_EQ(MyFindFirst(root + "/link", faAnyFile, rec), 0u);
  // Following the link would report a folder; the record describes the link itself.
  EXPECT_EQ(rec.Attr, faSysFile);
  // Asking for folders only never offers the link as one.
  EXPECT_EQ(Walk(root + "/*", faDirectory), (std::vector<std::string>{".", ".."}));
}

TEST(MyFind, SizeKeepsTheLow32BitsAndTheWholeValue) {
  TempDir dir;
  const std::string path = dir.str() + "big";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // 5 GiB and 7 bytes, set as a length without writing data. Size loses the 4 GiB that do not fit
  // in 32 bits, which leaves 1 GiB and 7 bytes.
  const int64_t size = (int64_t{5} << 30) + 7;
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  TMySearchRec rec;
  ASSERT_EQ(MyFindFirst(path, 0, rec), 0u);
  EXPECT_EQ(rec.Size64, size);
  EXPECT_EQ(rec.Size, (1u << 30) + 7);
}

TEST(MyFind, RecordsMoveIntoAStackAndContinue) {
  TempDir dir;
  for (const char* n : {"a", "b", "c"}) WriteFile(dir.str() + n, "");
  std::vector<TMySearchRec> stack;
  stack.emplace_back();
  ASSERT_EQ(MyFindFirst(dir.str() + "*", 0, stack.back()), 0u);
  EXPECT_EQ(stack.back().Name, "a");
  for (int i = 0; i < 20; ++i) stack.emplace_back();  // reallocates
  // Growing the vector moved the record while its search was open, and the moved record has to go
  // on after "a".
  EXPECT_EQ(MyFindNext(stack.front()), 0u);
  EXPECT_EQ(stack.front().Name, "b");
}
