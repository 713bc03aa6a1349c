// libchmplain.so on CHM files compiled by chmcmd (tests/fixtures/chm): the
// pages come back in directory order, filtered by extension, with their
// sizes and their bytes exactly as in the help projects' sources.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "converters/chmplain_binding.h"
#include "test_support/temp_dir.h"

namespace {

// Checks the CHM library by walking compiled help files and comparing paths, sizes and bytes with
// the source files they were built from. A walk is state kept inside the library: start opens a
// file and gives the first matching path, gonext moves on, read writes the current entry to a
// given path, and finish ends the walk. An empty path, with size 0, means there is no entry. Tests
// either take a whole walk at once through Walk or make the calls one by one where their order is
// the point.
std::string Source(const std::string& relative) {
  return ChmFixture("src/" + relative);
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// itself holds. These extras are the same in each call, so compare two counts rather than reading
// one as a true total.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

class ChmPlainTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests call the bound
  // functions without checking them for null.
  void SetUp() override { ASSERT_TRUE(chm_.Bind()) << chm_.Error(); }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then finish may never have been bound.
    if (chm_.finish) chm_.finish();
  }

  // The name is joined without a separator, so temp_.str() has to end in one for the file to land
  // inside the folder. Reads within a test share this file.
  std::string Out() const { return temp_.str() + "page.out"; }

  // Keeps the order of the walk, so comparing the result with a list checks the order as well as
  // the filter.
  std::vector<std::string> Paths(const std::string& ext_list,
                                 const std::string& file = "pages.chm") {
    std::vector<std::string> paths;
    for (const ChmPage& page : chm_.Walk(ChmFixture(file), ext_list, Out(), false)) {
      paths.push_back(page.path);
    }
    return paths;
  }

  ChmPlainLibrary chm_;
  TempDir temp_;
};

TEST_F(ChmPlainTest, HiddenSymbolsAreNotExported) {
  platform::DynLib lib;
  ASSERT_TRUE(lib.Open(std::string(DESKSEEK_BIN_DIR) + "/libchmplain.so")) << lib.Error();
  // The lookup goes by exact exported name, so the plain name must miss although the function
  // itself can be bound.
  EXPECT_EQ(lib.Symbol("chm_start"), nullptr);
  EXPECT_EQ(lib.Symbol("_ZN8chmplain15ParseItsfHeaderEPKhmRm"), nullptr);
  // In 32-bit stdcall naming the number after @ is the size of the arguments in bytes: start takes
  // four of 4 bytes, which makes 16, so the form with 8 must miss.
  EXPECT_EQ(lib.Symbol("_chm_start@8"), nullptr) << "only the decorated name with 16";
}

TEST_F(ChmPlainTest, EveryPageReadsBackAsItsSource) {
  // The two names are kept apart because their case can differ: the entry /Html/Intro.htm comes
  // from Intro.HTM, and the source must be opened under its exact name on a case-sensitive file
  // system.
  struct Expected {
    const char* path;
    const char* source;
  };
  // Directory order: chmcmd sorts the paths without regard to case.
  const Expected expected[] = {
      {"/css/style.css", "css/style.css"},
      {"/Html/Intro.htm", "Html/Intro.HTM"},
      {"/Html/umlauts.htm", "Html/umlauts.htm"},
      {"/index.hhk", "index.hhk"},
      {"/pages/big.htm", "pages/big.htm"},
      {"/pages/deep/code.h", "pages/deep/code.h"},
      {"/pages/deep/notes.txt", "pages/deep/notes.txt"},
      {"/pages/plain.html", "pages/plain.html"},
      {"/toc.hhc", "toc.hhc"},
  };
  const std::vector<ChmPage> pages =
      chm_.Walk(ChmFixture("pages.chm"), ".htm,.html,.h,.txt,.css,.hhc,.hhk", Out());
  // Must be fatal: the loop indexes expected by the position in pages, and a longer result would
  // read past the array.
  ASSERT_EQ(pages.size(), std::size(expected));
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    const std::string source = ReadFileBytes(Source(expected[i].source));
    // A source that could not be read would come back empty and turn the comparison below into one
    // of two empty strings.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(pages[i].path, expected[i].path);
    EXPECT_EQ(pages[i].size, static_cast<int32_t>(source.size()));
    EXPECT_EQ(pages[i].read_result, 1);
    EXPECT_EQ(pages[i].content, source);
  }
}

TEST_F(ChmPlainTest, PageSpanningSeveralCompressionFramesIsWhole) {
  const std::string source = ReadFileBytes(Source("pages/big.htm"));
  // 65536 is 2 x 32768, so a longer page reaches into a third frame wherever it starts.
  ASSERT_GT(source.size(), 65536u) << "the page must span more than two 32 KB frames";
  int32_t size = 0;
  // The walk has to stop on the wanted page, since read takes no path and works on the current
  // entry.
  std::string path = chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size);
  while (!path.empty() && path != "/pages/big.htm") path = chm_.gonext(&size);
  ASSERT_EQ(path, "/pages/big.htm");
  EXPECT_EQ(size, static_cast<int32_t>(source.size()));
  ASSERT_EQ(chm_.read(Out().c_str()), 1);
  EXPECT_EQ(ReadFileBytes(Out()), source);
  // A second read of the same entry truncates the output first.
  ASSERT_EQ(chm_.read(Out().c_str()), 1);
  EXPECT_EQ(ReadFileBytes(Out()), source);
  struct stat st {};
  ASSERT_EQ(stat(Out().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "pages hold private text";
}

TEST_F(ChmPlainTest, NonAsciiTextIsCopiedUnchanged) {
  int32_t size = 0;
  std::string path = chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size);
  while (!path.empty() && path != "/Html/umlauts.htm") path = chm_.gonext(&size);
  // Also catches a page that was not found: the loop then ends on an empty path, where read
  // returns 0.
  ASSERT_EQ(chm_.read(Out().c_str()), 1);
  const std::string content = ReadFileBytes(Out());
  // The two searches prove that the fixture really holds umlauts and Cyrillic as UTF-8, which the
  // whole-file comparison alone would not show.
  EXPECT_NE(content.find("Grüße aus Köln"), std::string::npos);
  EXPECT_NE(content.find("съешь же ещё"), std::string::npos);
  EXPECT_EQ(content, ReadFileBytes(Source("Html/umlauts.htm")));
}

TEST_F(ChmPlainTest, ExtensionListIsASubstringTest) {
  struct Case {
    const char* ext_list;
    std::vector<std::string> paths;
  };
  // The path's extension is looked up inside the list text, with no splitting at separators.
  // ".htm" contains ".h", so code.h matches, but it does not contain ".html", so plain.html stays
  // out until the list is ".html,".
  const Case cases[] = {
      {".htm", {"/Html/Intro.htm", "/Html/umlauts.htm", "/pages/big.htm", "/pages/deep/code.h"}},
      {".html,",
       {"/Html/Intro.htm", "/Html/umlauts.htm", "/pages/big.htm", "/pages/deep/code.h",
        "/pages/plain.html"}},
      {".txt", {"/pages/deep/notes.txt"}},
      {".hhc;.hhk", {"/index.hhk", "/pages/deep/code.h", "/toc.hhc"}},  // ".h" is in ".hhc"
      {".css", {"/css/style.css"}},
      {".HTM", {}},  // the path's extension is lower-cased, the list is not
      {".pdf", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext_list);
    EXPECT_EQ(Paths(c.ext_list), c.paths);
  }
}

TEST_F(ChmPlainTest, SystemFoldersAndInternalEntriesAreNeverReturned) {
  // A list that holds every character a system path could need to match.
  for (const std::string& path : Paths(".htm,.html,.h,.txt,.css,.hhc,.hhk,/,#,$,:")) {
    EXPECT_EQ(path.front(), '/') << path;
    // A trailing slash marks a folder entry, which has no page to read.
    EXPECT_NE(path.back(), '/') << path;
    // CHM system entries carry these characters, as in /#SYSTEM and /$OBJINST.
    EXPECT_EQ(path.find('#'), std::string::npos) << path;
    EXPECT_EQ(path.find('$'), std::string::npos) << path;
  }
}

TEST_F(ChmPlainTest, DirectoryOverSeveralListingChunksGivesEveryPage) {
  // many.chm spreads its directory over five listing chunks, and chmcmd
  // names the second of them as the first: the pages of the first chunk
  // must come back all the same.
  const std::vector<ChmPage> pages = chm_.Walk(ChmFixture("many.chm"), ".htm", Out());
  ASSERT_EQ(pages.size(), 240u);
  for (size_t i = 0; i < pages.size(); ++i) {
    // The longest name takes 58 characters and the terminator, so nothing is cut.
    char relative[96];
    // Twenty pages share a section: i = 19 gives section_01/page_020, i = 20 gives
    // section_02/page_021, and i = 239 gives section_12/page_240. Zero padding makes the sorted
    // order equal the numeric order, so the index predicts the path.
    std::snprintf(relative, sizeof relative,
                  "section_%02zu/page_%03zu_with_a_longer_name_for_the_listing.htm", i / 20 + 1,
                  i + 1);
    SCOPED_TRACE(relative);
    const std::string source = ReadFileBytes(ChmFixture(std::string("many_src/") + relative));
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(pages[i].path, std::string("/") + relative);
    EXPECT_EQ(pages[i].size, static_cast<int32_t>(source.size()));
    EXPECT_EQ(pages[i].content, source);
  }
}

TEST_F(ChmPlainTest, EndOfTheWalkClosesTheFile) {
  // Starts at a value no page can have, so a size that was never written shows.
  int32_t size = -1;
  std::string path = chm_.start("/tmp/", ".txt", ChmFixture("pages.chm").c_str(), &size);
  ASSERT_EQ(path, "/pages/deep/notes.txt");
  EXPECT_EQ(size, 61);
  // The end is an empty text, not a null pointer, so its first character can be read.
  EXPECT_EQ(*chm_.gonext(&size), '\0');
  EXPECT_EQ(size, 0);
  EXPECT_EQ(chm_.read(Out().c_str()), 0) << "no current entry after the end";
  EXPECT_EQ(*chm_.gonext(&size), '\0') << "next after the end stays at the end";
  EXPECT_EQ(chm_.finish(), 1);
}

TEST_F(ChmPlainTest, FinishTwiceAndWithoutStartReturnsOne) {
  EXPECT_EQ(chm_.finish(), 1);
  int32_t size = 0;
  EXPECT_STRNE(chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size), "");
  EXPECT_EQ(chm_.finish(), 1);
  EXPECT_EQ(chm_.finish(), 1);
  EXPECT_EQ(chm_.read(Out().c_str()), 0) << "read works only while walking";
  EXPECT_EQ(*chm_.gonext(&size), '\0');
  EXPECT_EQ(size, 0);
}

TEST_F(ChmPlainTest, StartAgainBeginsAtTheFirstPage) {
  int32_t size = 0;
  // Copied into a string, so the later comparison does not depend on how long the library's
  // pointer stays valid.
  const std::string first = chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size);
  ASSERT_EQ(first, "/Html/Intro.htm");
  // Moves off the first page, so that a restart which kept the old position would show.
  EXPECT_EQ(std::string(chm_.gonext(&size)), "/Html/umlauts.htm");
  chm_.finish();
  EXPECT_EQ(std::string(chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size)),
            first);
  EXPECT_EQ(chm_.read(Out().c_str()), 1);
  EXPECT_EQ(ReadFileBytes(Out()), ReadFileBytes(Source("Html/Intro.HTM")));
}

TEST_F(ChmPlainTest, StartWithoutFinishClosesTheOpenFile) {
  int32_t size = 0;
  chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size);
  chm_.gonext(&size);
  // Taken while one CHM is open; one is open after the loop too, so the counts must be equal,
  // while a leak would add up over 50 starts.
  const int before = OpenDescriptorCount();
  // Odd rounds open pages.chm. The last round is i = 49, which is why the read after the loop
  // gives Intro.
  for (int i = 0; i < 50; ++i) {
    ASSERT_STREQ(
        chm_.start("/tmp/", ".htm", ChmFixture(i % 2 ? "pages.chm" : "many.chm").c_str(), &size),
        i % 2 ? "/Html/Intro.htm" : "/section_01/page_001_with_a_longer_name_for_the_listing.htm");
  }
  EXPECT_EQ(OpenDescriptorCount(), before) << "each start closed the CHM left open";
  ASSERT_EQ(chm_.read(Out().c_str()), 1);
  EXPECT_EQ(ReadFileBytes(Out()), ReadFileBytes(Source("Html/Intro.HTM")));
}

TEST_F(ChmPlainTest, ReadToAPathThatCannotBeCreatedReturnsZero) {
  int32_t size = 0;
  ASSERT_STRNE(chm_.start("/tmp/", ".htm", ChmFixture("pages.chm").c_str(), &size), "");
  // The parent folder is missing, and read is expected to fail rather than create it.
  EXPECT_EQ(chm_.read((temp_.str() + "missing/folder/page.out").c_str()), 0);
  EXPECT_EQ(chm_.read(temp_.path().c_str()), 0) << "a folder";
  EXPECT_EQ(chm_.read(Out().c_str()), 1) << "the entry is still current";
}

TEST_F(ChmPlainTest, FilesThatCannotBeOpenedGiveAnEmptyText) {
  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open in start
  // would hang this test.
  const std::string fifo = temp_.str() + "fifo.chm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[] = {temp_.str() + "missing.chm", temp_.str(), fifo, ""};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    int32_t size = -1;
    EXPECT_STREQ(chm_.start("/tmp/", ".htm", path.c_str(), &size), "");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(chm_.read(Out().c_str()), 0);
  }
  int32_t size = -1;
  // Null is accepted for the three texts, and the answer is still an empty text rather than a null
  // pointer.
  EXPECT_STREQ(chm_.start(nullptr, nullptr, nullptr, &size), "");
  EXPECT_STREQ(chm_.start(nullptr, nullptr, ChmFixture("pages.chm").c_str(), &size), "")
      << "no extension list wants nothing";
}

}  // namespace
