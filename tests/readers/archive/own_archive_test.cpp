// The own ARC, ARJ and ZOO readers: archives made by arc and arj (every
// method they unpack, compared byte for byte with the source files), entries
// listed by name only, ZOO archives built byte by byte, and damaged or
// hostile archives (bad CRC, truncation, loops, hostile names, a run-length
// bomb), all read through the container reader as the walker reads them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/little_endian.h"
#include "readers/archive/arc_reader.h"
#include "readers/archive/archive_crc.h"
#include "readers/archive/arj_reader.h"
#include "readers/archive/my_arch_spider.h"
#include "readers/archive/zoo_reader.h"

namespace fs = std::filesystem;

namespace {

class TTestConf : public TReaderConf {
 public:
  void GetTempFileName(std::string& Name) const override { Name = TempDir + "t.tmp"; }
};

const fs::path kFixtures = fs::path(DESKSEEK_FIXTURES) / "archive";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TGot {
  std::string Path;
  bool Read = false;
  bool HasStream = false;
  std::string Bytes;
};

class OwnArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ownarch_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::vector<TGot> ReadAll(const std::string& path,
                            const std::vector<std::string>& exts = {".txt", ".exe"}) {
    std::vector<TGot> out;
    TMyArchSpider spider(&conf_);
    TSpiderFile doc;
    for (bool more = spider.Start(path, exts, doc); more; more = spider.GoNext(doc)) {
      TGot got;
      got.Path = doc.Path.substr(path.size());
      std::unique_ptr<TMemoryStream> stream;
      got.Read = spider.Read(stream);
      got.HasStream = stream != nullptr;
      if (stream) got.Bytes = stream->Bytes();
      out.push_back(std::move(got));
    }
    return out;
  }

  fs::path dir_;
  TTestConf conf_;
};

// One ARC entry head and its packed bytes.
std::string ArcEntry(int method, const std::string& name, const std::string& packed, uint32_t size,
                     uint16_t crc) {
  std::string e(29, '\0');
  auto* p = reinterpret_cast<uint8_t*>(e.data());
  p[0] = 0x1A;
  p[1] = static_cast<uint8_t>(method);
  name.copy(e.data() + 2, std::min<size_t>(name.size(), 12));
  platform::le::Put32(p + 15, static_cast<uint32_t>(packed.size()));
  platform::le::Put16(p + 23, crc);
  platform::le::Put32(p + 25, size);
  return e + packed;
}
const std::string kArcEnd("\x1A\0", 2);

TEST_F(OwnArchiveTest, EveryMethodOfArcAndArjUnpacksToTheSourceFiles) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  const struct {
    const char* archive;
    std::vector<std::string> entries;  // in archive order; "" where listed by name only
  } cases[] = {
      {"t.arc", {"b.exe", "runs.txt", "small.txt", "sq.txt", "words.txt"}},
      {"q.arc", {"words.txt"}},
      {"s.arj", {"small.txt", "b.exe"}},
      {"f.arj", {"words.txt", "runs.txt", "docs/deep.txt"}},
      {"m1.arj", {"words.txt"}},
      {"a1.arj", {"words.txt", "runs.txt", "long.txt"}},
      {"m2.arj", {"words.txt", "runs.txt", "docs/deep.txt"}},
      {"m3.arj", {"words.txt", "runs.txt"}},
  };
  for (const auto& c : cases) {
    const std::string path = (kFixtures / c.archive).string();
    const auto got = ReadAll(path);
    ASSERT_EQ(got.size(), c.entries.size()) << c.archive;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Path, "/" + c.entries[i]) << c.archive;
      EXPECT_TRUE(got[i].Read && got[i].HasStream) << c.archive << " " << c.entries[i];
      EXPECT_EQ(got[i].Bytes, Slurp(kFixtures / "src" / c.entries[i]))
          << c.archive << " " << c.entries[i];
    }
  }
}

// The offset of the ARJ head whose basic part holds Name, or npos.
size_t ArjHeadOf(const std::string& bytes, const std::string& Name) {
  const size_t name_at = bytes.find(Name + '\0');
  for (size_t p = 0; name_at != std::string::npos && p + 5 < name_at; ++p)
    if (bytes.compare(p, 2, "\x60\xEA") == 0 &&
        p + 4 + static_cast<uint8_t>(bytes[p + 4]) == name_at)
      return p;
  return std::string::npos;
}

// Sets the method of the entry Name and gives its head a matching CRC.
std::string WithArjMethod(std::string bytes, const std::string& Name, int method) {
  const size_t head = ArjHeadOf(bytes, Name);
  if (head == std::string::npos) return std::string();
  auto* p = reinterpret_cast<uint8_t*>(bytes.data()) + head;
  const size_t size = platform::le::Get16(p + 2);
  p[4 + 5] = static_cast<uint8_t>(method);
  platform::le::Put32(p + 4 + size, Crc32Arj(bytes.substr(head + 4, size)));
  return bytes;
}

TEST_F(OwnArchiveTest, UnknownMethodAndEncryptedEntriesAreListedByNameOnly) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  const std::string method7 = WithArjMethod(Slurp(kFixtures / "m1.arj"), "words.txt", 7);
  ASSERT_FALSE(method7.empty());
  for (const std::string& archive : {Put("m7.arj", method7), (kFixtures / "g.arj").string()}) {
    const auto got = ReadAll(archive);
    ASSERT_EQ(got.size(), 1u) << archive;
    EXPECT_TRUE(got[0].Read) << archive;
    EXPECT_FALSE(got[0].HasStream) << archive;
  }
  // Only wanted extensions are given.
  const auto got = ReadAll((kFixtures / "t.arc").string(), {".exe"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Path, "/b.exe");
}

TEST_F(OwnArchiveTest, DamagedArcEntryIsNotReadAndTheNextOneIs) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  std::string bytes = Slurp(kFixtures / "t.arc");
  // The packed bytes of sq.txt (squeezed) and runs.txt (packed) lose a byte
  // each in the middle: the CRC no longer matches.
  TArcReader reader(bytes);
  TOwnArchiveEntry e;
  while (reader.Next(e)) {
    if (e.Name == "SQ.TXT" || e.Name == "sq.txt" || e.Name == "RUNS.TXT" || e.Name == "runs.txt")
      bytes[e.DataOffset + e.PackedSize / 2] ^= 0x5A;
  }
  const auto got = ReadAll(Put("bad.arc", bytes));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_FALSE(got[1].Read);  // runs.txt
  EXPECT_FALSE(got[3].Read);  // sq.txt
  EXPECT_TRUE(got[4].Read && got[4].HasStream);
  EXPECT_EQ(got[4].Bytes, Slurp(kFixtures / "src/words.txt"));
}

TEST_F(OwnArchiveTest, TruncatedOrCorruptArjEndsAfterTheGoodEntries) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  const std::string whole = Slurp(kFixtures / "f.arj");
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    const auto got = ReadAll(Put("cut.arj", whole.substr(0, cut)));
    EXPECT_LE(got.size(), 3u);
    for (const TGot& g : got)
      if (g.HasStream) {
        EXPECT_EQ(g.Bytes, Slurp(kFixtures / "src" / g.Path.substr(1))) << cut;
      }
  }
  // The Huffman methods: cut anywhere, every entry given is either its whole
  // source file or not read.
  const std::string packed = Slurp(kFixtures / "a1.arj");
  for (size_t cut = 0; cut < packed.size(); cut += 37) {
    for (const TGot& g : ReadAll(Put("cut1.arj", packed.substr(0, cut))))
      if (g.HasStream) {
        EXPECT_EQ(g.Bytes, Slurp(kFixtures / "src" / g.Path.substr(1))) << cut;
      }
  }
  // A changed byte in the first entry's head fails the head's CRC: nothing
  // at all is given, rather than a misread head.
  std::string bad = whole;
  bad[bad.find("words.txt")] = 'W';
  EXPECT_TRUE(ReadAll(Put("bad.arj", bad)).empty());
}

TEST_F(OwnArchiveTest, DamagedHuffmanCodedArjEntriesAreRefusedAndTheNextOneIsRead) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  const std::string whole = Slurp(kFixtures / "a1.arj");
  const std::string words = Slurp(kFixtures / "src/words.txt");
  const std::string runs = Slurp(kFixtures / "src/runs.txt");
  const std::string long_text = Slurp(kFixtures / "src/long.txt");
  TArjReader reader(whole);
  TOwnArchiveEntry e;
  ASSERT_TRUE(reader.Next(e));
  ASSERT_EQ(e.Name, "words.txt");
  // Changed bits all over words.txt's packed bytes (its head is untouched):
  // the entry is refused or, where the change did not matter, exact; the
  // entries after it are read whole.
  for (uint64_t at = 0; at < e.PackedSize; at += 5) {
    std::string bad = whole;
    bad[e.DataOffset + at] = static_cast<char>(bad[e.DataOffset + at] ^ (1 << (at % 8)));
    const auto got = ReadAll(Put("flip.arj", bad));
    ASSERT_EQ(got.size(), 3u) << at;
    if (got[0].HasStream) {
      EXPECT_EQ(got[0].Bytes, words) << at;
    }
    EXPECT_EQ(got[1].Bytes, runs) << at;
    EXPECT_EQ(got[2].Bytes, long_text) << at;
  }
  // Packed bytes that are all ones or all zeros, under a head that asks for
  // 60 MB: refused at once, nothing given.
  for (const char fill : {'\xFF', '\0'}) {
    std::string bad = whole;
    std::fill_n(bad.begin() + static_cast<std::ptrdiff_t>(e.DataOffset), e.PackedSize, fill);
    TArjReader hostile(bad);
    TOwnArchiveEntry h;
    ASSERT_TRUE(hostile.Next(h));
    h.Size = 60u << 20;
    std::string out;
    EXPECT_EQ(hostile.Unpack(h, TMyArchSpider::kMaxEntryBytes, out), TUnpackResult::Corrupt);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(OwnArchiveTest, HostileArcNamesAndARunLengthBomb) {
  const std::string text = "plain text";
  std::string arc = ArcEntry(2, "../e.txt", text, 10, Crc16Arc(text)) +
                    ArcEntry(2, "/abs.txt", text, 10, Crc16Arc(text)) +
                    ArcEntry(2, "C:x.txt", text, 10, Crc16Arc(text));
  auto got = ReadAll(Put("names.arc", arc + kArcEnd));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Path, "/e.txt");
  EXPECT_EQ(got[0].Bytes, text);
  EXPECT_EQ(got[1].Path, "/abs.txt");
  EXPECT_EQ(got[2].Path, "/x.txt");
  EXPECT_EQ(got[2].Bytes, text);

  // 'a' and 0x90 0xFF repeated: each pair is 254 more bytes; the head says
  // 1 GB, past the entry cap, so the container ends unread.
  std::string runs = "a";
  for (int i = 0; i < 1000; ++i) runs += "\x90\xFF";
  arc = ArcEntry(3, "bomb.txt", runs, 1u << 30, 0) +
        ArcEntry(2, "after.txt", text, 10, Crc16Arc(text));
  got = ReadAll(Put("bomb.arc", arc + kArcEnd));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].Read);
  // A head that says less than the runs give: the output stops at the size
  // and the entry is refused as damaged.
  got = ReadAll(Put("short.arc", ArcEntry(3, "s.txt", runs, 100, 0) + kArcEnd));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].Read);
}

// A ZOO archive: the archive head, then one type-2 head per entry (with a
// long name and folder in the variable part) followed by its bytes, then the
// closing head.
struct TZooItem {
  std::string Name, Folder, Data;
  int Method = 0;
  bool Deleted = false;
};

std::string ZooArchive(const std::vector<TZooItem>& items, bool loop = false) {
  std::string out(34, '\0');
  std::string("ZOO 2.10 Archive.\x1A").copy(out.data(), 18);
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  platform::le::Put32(p + 20, 0xFDC4A7DCu);
  platform::le::Put32(p + 24, 34);
  for (size_t i = 0; i <= items.size(); ++i) {
    const bool closing = i == items.size();
    const TZooItem item = closing ? TZooItem() : items[i];
    const size_t var = 2 + item.Name.size() + item.Folder.size();
    const size_t start = out.size();
    std::string h(56 + var, '\0');
    auto* q = reinterpret_cast<uint8_t*>(h.data());
    platform::le::Put32(q, 0xFDC4A7DCu);
    q[4] = 2;
    q[5] = static_cast<uint8_t>(item.Method);
    const size_t data_at = start + h.size();
    const size_t next = closing ? 0 : (loop && i == 2 ? 34 : data_at + item.Data.size());
    platform::le::Put32(q + 6, static_cast<uint32_t>(next));
    platform::le::Put32(q + 10, static_cast<uint32_t>(data_at));
    platform::le::Put16(q + 18, Crc16Arc(item.Data));
    platform::le::Put32(q + 20, static_cast<uint32_t>(item.Data.size()));
    platform::le::Put32(q + 24, static_cast<uint32_t>(item.Data.size()));
    q[30] = item.Deleted ? 1 : 0;
    std::string("SHORT.TXT").copy(h.data() + 38, 9);
    platform::le::Put16(q + 51, static_cast<uint16_t>(var));
    q[56] = static_cast<uint8_t>(item.Name.size());
    q[57] = static_cast<uint8_t>(item.Folder.size());
    item.Name.copy(h.data() + 58, item.Name.size());
    item.Folder.copy(h.data() + 58 + item.Name.size(), item.Folder.size());
    out += h;
    out += item.Data;
  }
  return out;
}

TEST_F(OwnArchiveTest, ZooStoredEntriesWithFoldersDeletedAndPackedOnes) {
  const std::vector<TZooItem> items = {
      {"first.txt", "notes/old", "zoo stored words", 0, false},
      {"gone.txt", "", "deleted entry", 0, true},
      {"packed.txt", "", "lzw bytes", 1, false},
      {"Long Name.txt", "", "second", 0, false},
  };
  auto got = ReadAll(Put("t.zoo", ZooArchive(items)));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Path, "/notes/old/first.txt");
  EXPECT_EQ(got[0].Bytes, "zoo stored words");
  EXPECT_EQ(got[1].Path, "/packed.txt");
  EXPECT_TRUE(got[1].Read);
  EXPECT_FALSE(got[1].HasStream);
  EXPECT_EQ(got[2].Path, "/Long Name.txt");
  EXPECT_EQ(got[2].Bytes, "second");

  // The third head points back at the first: the walk ends there.
  got = ReadAll(Put("loop.zoo", ZooArchive(items, true)));
  EXPECT_EQ(got.size(), 2u);

  // A stored entry whose bytes were changed fails its CRC.
  std::string bad = ZooArchive(items);
  bad[bad.find("zoo stored")] = 'Z';
  got = ReadAll(Put("bad.zoo", bad));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].Read);
  EXPECT_EQ(got[2].Bytes, "second");
}

TEST_F(OwnArchiveTest, ZooHeadsPointingOutsideTheFileEndTheWalk) {
  const std::string whole =
      ZooArchive({{"a.txt", "", "aaa", 0, false}, {"b.txt", "", "bbb", 0, false}});
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const auto got = ReadAll(Put("cut.zoo", whole.substr(0, cut)));
    EXPECT_LE(got.size(), 2u);
    for (const TGot& g : got)
      if (g.HasStream) {
        EXPECT_TRUE(g.Bytes == "aaa" || g.Bytes == "bbb") << cut;
      }
  }
  // Head fields of all ones: offsets and sizes far outside the file.
  std::string wild = whole;
  for (size_t i = 40; i < 62; ++i) wild[i] = '\xFF';
  EXPECT_LE(ReadAll(Put("wild.zoo", wild)).size(), 1u);
}

}  // namespace
