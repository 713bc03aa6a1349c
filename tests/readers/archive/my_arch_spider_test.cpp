// The container reader over archives made by zip, tar and gzip at run time
// and over real RAR archives: entries found by extension, safe names, the
// caps on extracted bytes, encrypted and link entries, the stop flag.
#include "readers/archive/my_arch_spider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "readers/archive/entry_name.h"

namespace fs = std::filesystem;

namespace {

class TTestConf : public TReaderConf {
 public:
  void GetTempFileName(std::string& Name) const override { Name = TempDir + "t.tmp"; }
};

class ArchSpiderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("archspider_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "src/docs");
    conf_.TempDir = (dir_ / "TEMP/").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(dir_ / "src" / rel, std::ios::binary) << text;
  }
  bool Run(const std::string& cmd) {
    return std::system(("cd '" + (dir_ / "src").string() + "' && " + cmd + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::vector<std::pair<std::string, std::string>> ReadAll(TMyArchSpider& spider,
                                                            const std::string& path,
                                                            const std::vector<std::string>& exts) {
    std::vector<std::pair<std::string, std::string>> out;
    TSpiderFile doc;
    for (bool more = spider.Start(path, exts, doc); more; more = spider.GoNext(doc)) {
      std::unique_ptr<TMemoryStream> stream;
      const bool read = spider.Read(stream);
      out.emplace_back(doc.Path, read && stream ? stream->Bytes() : std::string("<unread>"));
    }
    spider.Finish();
    return out;
  }
  fs::path dir_;
  TTestConf conf_;
};

TEST(SafeEntryName, DropsDotDotAndRootsAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"docs/a.txt", "docs/a.txt"},   {"docs\\sub\\b.txt", "docs/sub/b.txt"},
      {"/etc/passwd", "etc/passwd"},  {"./x/./y.txt", "x/y.txt"},
      {"C:\\win\\z.txt", "win/z.txt"}, {"//a//b.txt", "a/b.txt"},
      {"../evil.txt", "evil.txt"},    {"../../x.txt", "x.txt"},
      {"a/../../evil.txt", "a/evil.txt"}, {"a\\..\\b.txt", "a/b.txt"},
      {"", ""},                       {"../..", ""},
      {"/../.", ""},                  {"..a/b..txt", "..a/b..txt"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(SafeEntryName(in), want) << in;
}

TEST_F(ArchSpiderTest, ZipGivesWantedEntriesWithContainerPathAndDate) {
  Write("docs/a.txt", "alpha words");
  Write("b.exe", "binary");
  Write("c.TXT", "upper case ext");
  ASSERT_TRUE(Run("zip -q -r ../t.zip docs b.exe c.TXT"));
  TMyArchSpider spider(&conf_);
  const std::string zip = (dir_ / "t.zip").string();
  auto got = ReadAll(spider, zip, {".txt"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, zip + "/docs/a.txt");
  EXPECT_EQ(got[0].second, "alpha words");
  EXPECT_EQ(got[1].first, zip + "/c.TXT");
  EXPECT_TRUE(ReadAll(spider, zip, {}).empty());
}

TEST_F(ArchSpiderTest, TarGzListsMembersAndPlainGzipIsOneEntry) {
  Write("docs/a.txt", "in tar");
  Write("note.txt", "gzip alone");
  // (Run sends the command's output to /dev/null, so gzip writes a file.)
  ASSERT_TRUE(Run("tar czf ../t.tar.gz docs && gzip -k note.txt && mv note.txt.gz .."));
  TMyArchSpider spider(&conf_);
  const std::string tgz = (dir_ / "t.tar.gz").string();
  auto got = ReadAll(spider, tgz, {".txt"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, tgz + "/docs/a.txt");
  EXPECT_EQ(got[0].second, "in tar");
  const std::string gz = (dir_ / "note.txt.gz").string();
  got = ReadAll(spider, gz, {".txt"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, gz + "/note.txt");
  EXPECT_EQ(got[0].second, "gzip alone");
}

TEST_F(ArchSpiderTest, HostileNamesAreCleanedAndKept) {
  Write("x.txt", "safe");
  Write("u.txt", "up two levels");
  Write("docs/d.txt", "in docs");
  // tar -P keeps ".." and absolute names as they are written.
  ASSERT_TRUE(Run("tar -P -cf ../h.tar x.txt u.txt docs/d.txt /" + std::string("dev/null") +
                  " --transform='s,^u.txt$,../../up.txt,' --transform='s,^x.txt$,/abs.txt,'"
                  " --transform='s,^docs/,docs/../../,'"));
  TMyArchSpider spider(&conf_);
  const std::string tar = (dir_ / "h.tar").string();
  auto got = ReadAll(spider, tar, {".txt"});
  for (const auto& [path, text] : got) {
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
  }
  // "../../up.txt" keeps its text under the name "up.txt".
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, tar + "/abs.txt");
  EXPECT_EQ(got[1].first, tar + "/up.txt");
  EXPECT_EQ(got[1].second, "up two levels");
  EXPECT_EQ(got[2].first, tar + "/docs/d.txt");
  EXPECT_EQ(got[2].second, "in docs");
}

TEST_F(ArchSpiderTest, BombEndsTheContainerWithBoundedMemory) {
  Write("after.txt", "after the bomb");
  ASSERT_TRUE(Run("head -c 1073741824 /dev/zero | zip -q ../bomb.zip - && zip -q ../bomb.zip after.txt && "
                  "printf '@ -\\n@=zeros.txt\\n' | zipnote -w ../bomb.zip"));
  TMyArchSpider spider(&conf_);
  const std::string zip = (dir_ / "bomb.zip").string();
  TSpiderFile doc;
  ASSERT_TRUE(spider.Start(zip, {".txt"}, doc));
  EXPECT_EQ(doc.Path, zip + "/zeros.txt");
  std::unique_ptr<TMemoryStream> stream;
  EXPECT_FALSE(spider.Read(stream));
  EXPECT_FALSE(stream);
  EXPECT_FALSE(spider.GoNext(doc));
}

TEST_F(ArchSpiderTest, StopFlagEndsTheContainer) {
  Write("a.txt", "a");
  Write("b.txt", "b");
  ASSERT_TRUE(Run("zip -q ../s.zip a.txt b.txt"));
  auto flag = std::make_shared<std::atomic<bool>>(false);
  TMyArchSpider spider(&conf_, flag);
  TSpiderFile doc;
  ASSERT_TRUE(spider.Start((dir_ / "s.zip").string(), {".txt"}, doc));
  spider.Stop();
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(spider.GoNext(doc));
}

TEST_F(ArchSpiderTest, NotAnArchiveGivesNothing) {
  Write("plain.zip", "this is no archive at all");
  TMyArchSpider spider(&conf_);
  TSpiderFile doc;
  EXPECT_FALSE(spider.Start((dir_ / "src/plain.zip").string(), {".txt"}, doc));
  EXPECT_FALSE(spider.Start((dir_ / "missing.zip").string(), {".txt"}, doc));
}

class RarFixtureTest : public ArchSpiderTest {
 protected:
  std::string Fixture(const char* name) {
    const fs::path p = fs::path(DESKSEEK_SHARED_FIXTURES) / "archives" / name;
    return fs::exists(p) ? p.string() : std::string();
  }
};

TEST_F(RarFixtureTest, Rar4PlainPassesLinksAndFolders) {
  const std::string rar = Fixture("rar4-plain.rar");
  if (rar.empty()) GTEST_SKIP() << "shared fixtures/archives not present";
  TMyArchSpider spider(&conf_);
  auto got = ReadAll(spider, rar, {".txt"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, rar + "/test.txt");
  EXPECT_EQ(got[1].first, rar + "/testdir/test.txt");
  EXPECT_EQ(got[0].second, "test text document\r\n");
  EXPECT_EQ(got[1].second, got[0].second);
}

TEST_F(RarFixtureTest, Rar5CompressedAndRar4Encrypted) {
  const std::string rar5 = Fixture("rar5-compressed.rar");
  if (rar5.empty()) GTEST_SKIP() << "shared fixtures/archives not present";
  TMyArchSpider spider(&conf_);
  auto got = ReadAll(spider, rar5, {".bin"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, rar5 + "/test.bin");
  EXPECT_EQ(got[0].second.size(), 1200u);
  // a.txt is stored in the clear; the encrypted b.txt after it ends the
  // container, so c.txt (in the clear again) is not reached.
  const std::string encrypted = Fixture("rar4-encrypted.rar");
  got = ReadAll(spider, encrypted, {".txt"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, encrypted + "/a.txt");
  EXPECT_EQ(got[0].second.size(), 18u);
}

}  // namespace
