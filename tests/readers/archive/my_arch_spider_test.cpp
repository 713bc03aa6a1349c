// The container reader over archives made by zip, tar and gzip at run time
// and over real RAR archives: entries found by extension, safe names, names
// under the C locale, the caps on extracted bytes, encrypted and link
// entries and those of a method not read (given by name), gzip streams cut
// short or damaged, files that do not open (each named in the log), the
// stop flag (also in the middle of a long skip).
#include "readers/archive/my_arch_spider.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
    dir_ = fs::temp_directory_path() /
           ("archspider_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "src/docs");
    conf_.TempDir = (dir_ / "TEMP/").string();
    fs::create_directories(dir_ / "log");
    conf_.Log.SetFolder((dir_ / "log/").string());
    conf_.Log.SetEnabled(true);
  }
  std::string LogText() {
    std::ifstream in(conf_.Log.FileName(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(dir_ / "src" / rel, std::ios::binary) << text;
  }
  bool Run(const std::string& cmd) {
    return std::system(
               ("cd '" + (dir_ / "src").string() + "' && " + cmd + " >/dev/null 2>&1").c_str()) ==
           0;
  }
  std::vector<std::pair<std::string, std::string>> ReadAll(TMyArchSpider& spider,
                                                           const std::string& path,
                                                           const std::vector<std::string>& exts) {
    std::vector<std::pair<std::string, std::string>> out;
    TSpiderFile doc;
    for (bool more = spider.Start(path, exts, doc); more; more = spider.GoNext(doc)) {
      std::unique_ptr<TMemoryStream> stream;
      const bool read = spider.Read(stream);
      out.emplace_back(doc.Path, !read    ? std::string("<unread>")
                                 : stream ? stream->Bytes()
                                          : std::string("<by name>"));
    }
    spider.Finish();
    return out;
  }
  fs::path dir_;
  TTestConf conf_;
};

TEST(SafeEntryName, DropsDotDotAndRootsAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {{"docs/a.txt", "docs/a.txt"},
                                                       {"docs\\sub\\b.txt", "docs/sub/b.txt"},
                                                       {"/etc/passwd", "etc/passwd"},
                                                       {"./x/./y.txt", "x/y.txt"},
                                                       {"C:\\win\\z.txt", "win/z.txt"},
                                                       {"//a//b.txt", "a/b.txt"},
                                                       {"../evil.txt", "evil.txt"},
                                                       {"../../x.txt", "x.txt"},
                                                       {"a/../../evil.txt", "a/evil.txt"},
                                                       {"a\\..\\b.txt", "a/b.txt"},
                                                       {"", ""},
                                                       {"../..", ""},
                                                       {"/../.", ""},
                                                       {"..a/b..txt", "..a/b..txt"}};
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

// Replaces every copy of From (a name in a local and a central header) by To
// of the same length; Utf8Flag also sets bit 11 of each header's flags.
void PatchZipName(const fs::path& zip, const std::string& From, const std::string& To,
                  bool Utf8Flag) {
  ASSERT_EQ(From.size(), To.size());
  std::string b;
  {
    std::ifstream in(zip, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    b = ss.str();
  }
  int found = 0;
  for (size_t at = b.find(From); at != std::string::npos; at = b.find(From, at + 1)) {
    b.replace(at, From.size(), To);
    ++found;
    if (!Utf8Flag) continue;
    if (at >= 30 && b.compare(at - 30, 4, "PK\x03\x04") == 0)
      b[at - 30 + 7] = static_cast<char>(b[at - 30 + 7] | 0x08);
    else if (at >= 46 && b.compare(at - 46, 4, "PK\x01\x02") == 0)
      b[at - 46 + 9] = static_cast<char>(b[at - 46 + 9] | 0x08);
    else
      ADD_FAILURE() << "no header before " << From;
  }
  EXPECT_EQ(found, 2) << From;
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << b;
}

// "GRößE.txt" and "Straße.txt" in UTF-8, and "GRößE.txt" in code page 437.
const std::string kGrosse = "GR\u00F6\u00DFE.txt";
const std::string kStrasse = "Stra\u00DFe.txt";
const std::string kGrosse437 = std::string("GR\x94\xE1") + "E.txt";

TEST_F(ArchSpiderTest, EntryNamesUnderTheCLocale) {
  const std::string old_locale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  Write("GRabcdE.txt", "flagged utf8");
  Write("GRxyE.txt", "oem name");
  Write(kStrasse, "utf8 bytes without the flag");
  ASSERT_TRUE(Run("zip -q ../n.zip GRabcdE.txt GRxyE.txt '" + kStrasse +
                  "' && tar --format=pax -cf ../n.tar '" + kStrasse + "'"));
  PatchZipName(dir_ / "n.zip", "GRabcdE.txt", kGrosse, true);
  PatchZipName(dir_ / "n.zip", "GRxyE.txt", kGrosse437, false);
  TMyArchSpider spider(&conf_);
  const std::string zip = (dir_ / "n.zip").string();
  const std::string tar = (dir_ / "n.tar").string();
  const auto got = ReadAll(spider, zip, {".txt"});
  const auto from_tar = ReadAll(spider, tar, {".txt"});
  // The reader puts the thread back under the process locale.
  EXPECT_EQ(::uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);
  std::setlocale(LC_ALL, old_locale.c_str());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, zip + "/" + kGrosse);
  EXPECT_EQ(got[0].second, "flagged utf8");
  EXPECT_EQ(got[1].first, zip + "/" + kGrosse);
  EXPECT_EQ(got[1].second, "oem name");
  EXPECT_EQ(got[2].first, zip + "/" + kStrasse);
  ASSERT_EQ(from_tar.size(), 1u);
  EXPECT_EQ(from_tar[0].first, tar + "/" + kStrasse);
}

TEST(EntryNameCodePage, Cp437AndUnflaggedZipNames) {
  const std::pair<std::string, std::string> cases[] = {
      {kGrosse437, kGrosse},
      {"\x80\x9A\xA4\xFF", "\u00C7\u00DC\u00F1\u00A0"},
      {"\xB0\xDB\xE0\xFB", "\u2591\u2588\u03B1\u221A"},
      {"plain.txt", "plain.txt"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Cp437ToUtf8(in), want) << in;
  // Valid UTF-8 without the flag stays as it is; anything else is CP437.
  EXPECT_EQ(ZipEntryNameToUtf8(kStrasse), kStrasse);
  EXPECT_EQ(ZipEntryNameToUtf8(kGrosse437), kGrosse);
}

TEST_F(ArchSpiderTest, EncryptedZipEntryIsGivenByNameAndTheRestAreRead) {
  Write("a.txt", "clear before");
  Write("b.txt", "secret words");
  Write("c.txt", "clear after");
  ASSERT_TRUE(Run("zip -q ../e.zip a.txt && zip -q -P pw ../e.zip b.txt && zip -q ../e.zip c.txt"));
  TMyArchSpider spider(&conf_);
  const std::string zip = (dir_ / "e.zip").string();
  const auto got = ReadAll(spider, zip, {".txt"});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, zip + "/a.txt");
  EXPECT_EQ(got[0].second, "clear before");
  EXPECT_EQ(got[1].first, zip + "/b.txt");
  EXPECT_EQ(got[1].second, "<by name>");
  EXPECT_EQ(got[2].first, zip + "/c.txt");
  EXPECT_EQ(got[2].second, "clear after");
  EXPECT_NE(
      LogText().find("[ARCHIVE] Entry b.txt is encrypted, indexed by its name filename=" + zip),
      std::string::npos);
}

// Archives made by arj, arc and 7z (tests/fixtures/archive/README.md):
// an entry whose bytes cannot be read is given by its name, the log saying
// so, and the readable entries beside it keep their text.
TEST_F(ArchSpiderTest, EntriesWhoseBytesCannotBeReadAreGivenByName) {
  const fs::path fixtures = fs::path(DESKSEEK_FIXTURES) / "archive";
  if (!fs::exists(fixtures / "d64.zip")) GTEST_SKIP() << "tests/fixtures not present";
  std::string small, words;
  {
    std::ifstream a(fixtures / "src/small.txt", std::ios::binary), b(fixtures / "src/words.txt");
    std::stringstream sa, sb;
    sa << a.rdbuf();
    sb << b.rdbuf();
    small = sa.str();
    words = sb.str();
  }
  const struct {
    const char* file;
    std::vector<std::pair<std::string, std::string>> entries;  // name, text
    std::vector<std::string> lines;
  } cases[] = {
      {"d64.zip",
       {{"small.txt", small}, {"words.txt", "<by name>"}},
       {"[ARCHIVE] Entry words.txt cannot be unpacked (Unsupported ZIP compression method (9: "}},
      {"g.arj",
       {{"small.txt", "<by name>"}},
       {"[ARCHIVE] ARJ entry small.txt is encrypted, indexed by its name filename="}},
      {"g.arc",
       {{"small.txt", "<by name>"}, {"words.txt", "<by name>"}},
       {"[ARCHIVE] ARC entry small.txt does not unpack to its CRC (damaged, or encrypted with a "
        "password), indexed by its name filename=",
        "[ARCHIVE] ARC entry words.txt does not unpack to its CRC"}},
  };
  TMyArchSpider spider(&conf_);
  for (const auto& c : cases) {
    const std::string path = (fixtures / c.file).string();
    const auto got = ReadAll(spider, path, {".txt"});
    ASSERT_EQ(got.size(), c.entries.size()) << c.file;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, path + "/" + c.entries[i].first) << c.file;
      EXPECT_EQ(got[i].second, c.entries[i].second) << c.file << " " << c.entries[i].first;
    }
    const std::string log = LogText();
    for (const std::string& line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_NE(LogText().find("indexed by its name filename=" + (fixtures / "d64.zip").string()),
            std::string::npos);
}

// A gzip stream cut short or damaged gives what inflates before the fault:
// the whole tar entries before it, a plain gzip file's bytes up to it.
TEST_F(ArchSpiderTest, CutAndDamagedGzipStreamsGiveWhatInflates) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + " of text\n";
  Write("long.txt", text);
  Write("small.txt", "whole before the cut");
  ASSERT_TRUE(Run("gzip -n -k long.txt && tar czf t.tar.gz small.txt long.txt"));
  const auto size_of = [&](const char* name) {
    return static_cast<long>(fs::file_size(dir_ / "src" / name));
  };
  const long gz = size_of("long.txt.gz");
  const long tgz = size_of("t.tar.gz");
  // A flipped byte in the middle of the deflate data.
  ASSERT_TRUE(
      Run("cp long.txt.gz ../bad.txt.gz && printf '\\377' | dd of=../bad.txt.gz bs=1 seek=" +
          std::to_string(gz / 2) + " conv=notrunc"));
  // (Run sends the command's output to /dev/null, so the cuts are made by
  // truncate.)
  const auto cut = [&](const char* from, const char* to, long size) {
    return Run(std::string("cp ") + from + " ../" + to + " && truncate -s " + std::to_string(size) +
               " ../" + to);
  };
  ASSERT_TRUE(cut("long.txt.gz", "cut.txt.gz", gz / 2));
  ASSERT_TRUE(cut("t.tar.gz", "cut.tar.gz", tgz / 2));
  ASSERT_TRUE(cut("t.tar.gz", "head.tar.gz", 12));

  TMyArchSpider spider(&conf_);
  for (const char* name : {"cut.txt.gz", "bad.txt.gz"}) {
    const std::string path = (dir_ / name).string();
    const auto got = ReadAll(spider, path, {".txt"});
    ASSERT_EQ(got.size(), 1u) << name;
    const std::string entry(name, std::strlen(name) - 3);
    EXPECT_EQ(got[0].first, path + "/" + entry);
    // The damage lies halfway through the packed bytes: what inflates
    // before it is the text's first part.
    ASSERT_GT(got[0].second.size(), 1000u) << name;
    EXPECT_EQ(got[0].second.substr(0, 1000), text.substr(0, 1000)) << name;
    if (entry == "cut.txt") {
      EXPECT_LT(got[0].second.size(), text.size());
      EXPECT_EQ(got[0].second, text.substr(0, got[0].second.size()));
    }
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("[ARCHIVE] the gzip stream is cut short after "), std::string::npos);
  EXPECT_NE(log.find(" bytes, the bytes inflated before it are indexed filename=" +
                     (dir_ / "cut.txt.gz").string()),
            std::string::npos);
  EXPECT_NE(log.find("[ARCHIVE] damaged gzip data ("), std::string::npos);

  // The tar's first entry is whole; the one the cut falls in is not read.
  const std::string cut_tar = (dir_ / "cut.tar.gz").string();
  const auto got = ReadAll(spider, cut_tar, {".txt"});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, cut_tar + "/small.txt");
  EXPECT_EQ(got[0].second, "whole before the cut");
  EXPECT_EQ(got[1].first, cut_tar + "/long.txt");
  EXPECT_EQ(got[1].second, "<unread>");
  EXPECT_NE(LogText().find("Exception TMyArchSpider.Read filename=" + cut_tar), std::string::npos);
  EXPECT_NE(LogText().find("the gzip stream is cut short after "), std::string::npos);

  // Cut inside the first block: nothing inflates, and the log says so.
  const std::string head = (dir_ / "head.tar.gz").string();
  EXPECT_TRUE(ReadAll(spider, head, {".txt"}).empty());
  EXPECT_NE(
      LogText().find("[ARCHIVE] Not opened (the gzip stream is cut short after 0 bytes) filename=" +
                     head),
      std::string::npos);
}

// Every file given as a container that gives no entry because it does not
// open is named in the log with the reason.
TEST_F(ArchSpiderTest, ContainersThatDoNotOpenAreNamedWithTheReason) {
  const fs::path fixtures = fs::path(DESKSEEK_FIXTURES) / "archive";
  if (!fs::exists(fixtures / "t.7z")) GTEST_SKIP() << "tests/fixtures not present";
  Write("text.zip", "this is no archive at all, only words");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {(dir_ / "src/text.zip").string(), "Unrecognized archive format"},
      {(fixtures / "t.7z").string(), "a 7z archive, a format not read here"},
      {(fixtures / "t.tar.bz2").string(), "a bzip2 stream, a format not read here"},
      {(fixtures / "t.tar.xz").string(), "an xz stream, a format not read here"},
      {(dir_ / "missing.zip").string(), "No such file or directory"},
      {(dir_ / "src").string(), "not a regular file"},
  };
  TMyArchSpider spider(&conf_);
  for (const auto& c : cases) {
    TSpiderFile doc;
    EXPECT_FALSE(spider.Start(c.path, {".txt"}, doc)) << c.path;
    EXPECT_NE(LogText().find("[ARCHIVE] Not opened (" + c.reason + ") filename=" + c.path + "\r\n"),
              std::string::npos)
        << c.path;
  }
}

// The read position of the descriptor this process has open on Path, or -1.
int64_t OpenFilePosition(const fs::path& Path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) != Path) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    std::string key;
    int64_t pos = -1;
    while (info >> key)
      if (key == "pos:" && info >> pos) return pos;
  }
  return -1;
}

TEST_F(ArchSpiderTest, StopEndsALongSkipOfAnUnwantedEntry) {
  // A multi-member gzip tar: the head of a 4 GiB entry of zeros (big.bin,
  // not wanted), 64 members of 64 MiB of zeros each, then a wanted entry.
  // Reaching wanted.txt means inflating 4 GiB.
  Write("wanted.txt", "after the skip");
  ASSERT_TRUE(
      Run("truncate -s 4G big.bin && { tar -cf - big.bin | head -c 512 | gzip -n; } "
          "> ../long.tar.gz && head -c 64M /dev/zero | gzip -n > z.gz && "
          "for i in $(seq 64); do cat z.gz; done >> ../long.tar.gz && rm big.bin && "
          "tar -cf - wanted.txt | gzip -n >> ../long.tar.gz"));
  const fs::path container = dir_ / "long.tar.gz";
  auto flag = std::make_shared<std::atomic<bool>>(false);
  TMyArchSpider spider(&conf_, flag);
  std::atomic<bool> done{false};
  std::atomic<bool> stopped_mid_skip{false};
  std::thread stopper([&] {
    // Stop once the reader is well into the zeros (past a few members).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
      if (OpenFilePosition(container) >= 512 * 1024) {
        spider.Stop();
        stopped_mid_skip = true;
        return;
      }
      std::this_thread::yield();
    }
  });
  TSpiderFile doc;
  const bool first = spider.Start(container.string(), {".txt"}, doc);
  done = true;
  stopper.join();
  ASSERT_TRUE(stopped_mid_skip.load());
  EXPECT_FALSE(first) << doc.Path;
  EXPECT_NE(LogText().find("[ARCHIVE] Stopped filename=" + container.string()), std::string::npos);
}

TEST_F(ArchSpiderTest, BombEndsTheContainerWithBoundedMemory) {
  Write("after.txt", "after the bomb");
  ASSERT_TRUE(
      Run("head -c 1073741824 /dev/zero | zip -q ../bomb.zip - && zip -q ../bomb.zip after.txt && "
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
