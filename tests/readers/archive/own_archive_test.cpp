// The own ARC, ARJ and ZOO readers: archives made by arc, arj and (for ZOO's
// LZH) jlha, and by the writers of tests/test_support/old_archive_writers.h
// (every method they unpack, compared byte for byte with the source files),
// round trips of ZOO's LZW and ARC's old crunch, entries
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
#include "tests/test_support/old_archive_writers.h"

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

using old_archive::ArcEntry;
using old_archive::kArcEnd;
using old_archive::TZooItem;
using old_archive::ZooArchive;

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
      {"lh5.zoo", {"words.txt", "runs.txt", "long.txt"}},
      {"lzw.zoo", {"words.txt", "runs.txt", "long.txt"}},
      {"crunch.arc", {"words.txt", "runs.txt", "long.txt", "sq.txt"}},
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

// ARC does not mark an entry garbled with a password: its bytes fail the
// CRC as a damaged entry's do, so a failing entry is indexed by its name.
TEST_F(OwnArchiveTest, DamagedArcEntryIsGivenByNameAndTheNextOneIsRead) {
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
  EXPECT_TRUE(got[1].Read && !got[1].HasStream);  // runs.txt
  EXPECT_TRUE(got[3].Read && !got[3].HasStream);  // sq.txt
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
  // and the entry fails as damaged, given by its name with no text.
  got = ReadAll(Put("short.arc", ArcEntry(3, "s.txt", runs, 100, 0) + kArcEnd));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].Read);
  EXPECT_FALSE(got[0].HasStream);
}

TEST_F(OwnArchiveTest, ZooStoredEntriesWithFoldersDeletedAndUnknownMethodOnes) {
  const std::vector<TZooItem> items = {
      {"first.txt", "notes/old", "zoo stored words", 0, false, ""},
      {"gone.txt", "", "deleted entry", 0, true, ""},
      {"packed.txt", "", "a method ZOO never had", 3, false, "packed bytes"},
      {"Long Name.txt", "", "second", 0, false, ""},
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
      ZooArchive({{"a.txt", "", "aaa", 0, false, ""}, {"b.txt", "", "bbb", 0, false, ""}});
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

// The fixtures made by the test writers (checked with Debian's arc and
// unar when they were made) are what the writers still write, so the round
// trips below test the same encoders.
TEST_F(OwnArchiveTest, WrittenFixturesAreWhatTheWritersWrite) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  using namespace old_archive;
  const std::string w = Slurp(kFixtures / "src/words.txt");
  const std::string r = Slurp(kFixtures / "src/runs.txt");
  const std::string l = Slurp(kFixtures / "src/long.txt");
  const std::string q = Slurp(kFixtures / "src/sq.txt");
  const std::vector<TZooItem> items = {{"words.txt", "", w, 1, false, ZooLzwEncode(w)},
                                       {"runs.txt", "", r, 1, false, ZooLzwEncode(r)},
                                       {"long.txt", "", l, 1, false, ZooLzwEncode(l)}};
  EXPECT_EQ(ZooArchive(items), Slurp(kFixtures / "lzw.zoo"));
  const std::string arc =
      ArcEntry(7, "words.txt", ArcOldCrunch(ArcRunLengthEncode(w), true), 2861, Crc16Arc(w)) +
      ArcEntry(6, "runs.txt", ArcOldCrunch(ArcRunLengthEncode(r), false), 511, Crc16Arc(r)) +
      ArcEntry(5, "long.txt", ArcOldCrunch(l, false), 32448, Crc16Arc(l)) +
      ArcEntry(6, "sq.txt", ArcOldCrunch(ArcRunLengthEncode(q), false), 3001, Crc16Arc(q)) +
      kArcEnd;
  EXPECT_EQ(arc, Slurp(kFixtures / "crunch.arc"));
}

// A stream worked out by hand: clear, 'a', 'b', 258 ("ab"), 260 (not yet
// in the table: "ab" + 'a'), end; nine bits each from the low bit up.
TEST_F(OwnArchiveTest, ZooLzwDecodesAStreamWorkedOutByHand) {
  const std::string stream("\x00\xC3\x88\x11\x48\x30\x20", 7);
  const std::string text = "abababa";
  EXPECT_EQ(old_archive::ZooLzwEncode(text), stream);
  const std::string zoo = ZooArchive({{"hand.txt", "", text, 1, false, stream}});
  const auto got = ReadAll(Put("hand.zoo", zoo));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Bytes, text);
}

// Inputs that reach every corner of the LZW tables: nothing, one byte, a
// long run (codes used the moment they are made), bytes that fill ZOO's
// 8,192 codes several times over (clears) and ARC's 3,840 strings (a full
// table that takes no more), and 0x90 bytes among runs for ARC's
// run-length coding.
std::vector<std::string> RoundTripInputs() {
  std::vector<std::string> inputs = {"", "x", std::string(70000, 'a')};
  std::string noise;
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>((seed >> 16) & (i < 100000 ? 0xFF : 0x0F));
  }
  inputs.push_back(noise);
  std::string dle;
  for (int i = 0; i < 3000; ++i)
    dle +=
        i % 7 == 0 ? std::string("\x90\x90\x90", 3) : std::string(static_cast<size_t>(i % 5), 'q');
  inputs.push_back(dle);
  return inputs;
}

TEST_F(OwnArchiveTest, ZooLzwAndArcOldCrunchRoundTrips) {
  using namespace old_archive;
  for (const std::string& data : RoundTripInputs()) {
    const std::string zoo = ZooArchive({{"d.bin", "", data, 1, false, ZooLzwEncode(data)}});
    TZooReader zoo_reader(zoo);
    TOwnArchiveEntry e;
    ASSERT_TRUE(zoo_reader.Next(e));
    std::string out;
    EXPECT_EQ(zoo_reader.Unpack(e, 1 << 20, out), TUnpackResult::Ok) << data.size();
    EXPECT_TRUE(out == data) << data.size();

    const auto crc = Crc16Arc(data);
    const auto size = static_cast<uint32_t>(data.size());
    const std::string arc =
        ArcEntry(5, "d5", ArcOldCrunch(data, false), size, crc) +
        ArcEntry(6, "d6", ArcOldCrunch(ArcRunLengthEncode(data), false), size, crc) +
        ArcEntry(7, "d7", ArcOldCrunch(ArcRunLengthEncode(data), true), size, crc) + kArcEnd;
    TArcReader arc_reader(arc);
    for (int method = 5; method <= 7; ++method) {
      ASSERT_TRUE(arc_reader.Next(e));
      EXPECT_EQ(e.Method, method);
      EXPECT_EQ(arc_reader.Unpack(e, 1 << 20, out), TUnpackResult::Ok)
          << method << " " << data.size();
      EXPECT_TRUE(out == data) << method << " " << data.size();
    }
  }
}

// Changed bits all over each packed entry of the ZOO and ARC fixtures:
// every entry is refused or, where the change did not matter, exact, and
// the other entries are read whole.
TEST_F(OwnArchiveTest, DamagedZooAndCrunchedArcEntriesAreRefusedAndTheOthersRead) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/archive not present";
  for (const char* name : {"lh5.zoo", "lzw.zoo", "crunch.arc"}) {
    const std::string whole = Slurp(kFixtures / name);
    const bool is_zoo = std::string(name).find(".zoo") != std::string::npos;
    std::vector<TOwnArchiveEntry> entries;
    {
      const auto reader = OpenOwnArchive(is_zoo ? TOwnFormat::Zoo : TOwnFormat::Arc, whole);
      TOwnArchiveEntry e;
      while (reader->Next(e)) entries.push_back(e);
    }
    ASSERT_GE(entries.size(), 3u) << name;
    for (size_t k = 0; k < entries.size(); ++k) {
      const TOwnArchiveEntry& e = entries[k];
      const uint64_t step = std::max<uint64_t>(1, e.PackedSize / 40);
      for (uint64_t at = 0; at < e.PackedSize; at += step) {
        std::string bad = whole;
        bad[e.DataOffset + at] = static_cast<char>(bad[e.DataOffset + at] ^ (1 << (at % 8)));
        const auto got = ReadAll(Put(is_zoo ? "flip.zoo" : "flip.arc", bad));
        ASSERT_EQ(got.size(), entries.size()) << name << " " << at;
        for (size_t i = 0; i < got.size(); ++i) {
          const std::string src = Slurp(kFixtures / "src" / got[i].Path.substr(1));
          if (i != k) {
            EXPECT_EQ(got[i].Bytes, src) << name << " " << k << " " << at;
          } else if (got[i].HasStream) {
            EXPECT_EQ(got[i].Bytes, src) << name << " " << k << " " << at;
          }
        }
      }
    }
  }
}

TEST_F(OwnArchiveTest, HostileLzwAndCrunchStreamsAreRefused) {
  using namespace old_archive;
  const auto zoo_unpack = [](const std::string& stream, uint32_t size, uint16_t crc) {
    std::string zoo = ZooArchive({{"h.txt", "", "a", 1, false, stream}});
    // The head's size and CRC as given, not those of the filler.
    TZooReader reader(zoo);
    TOwnArchiveEntry e;
    EXPECT_TRUE(reader.Next(e));
    e.Size = size;
    e.Crc = crc;
    std::string out;
    const TUnpackResult result = reader.Unpack(e, 1 << 26, out);
    EXPECT_TRUE(result == TUnpackResult::Ok || out.empty());
    return result;
  };
  const auto lzw = [](std::vector<std::pair<uint32_t, int>> codes) {
    TLowBitWriter w;
    for (const auto& [code, bits] : codes) w.Put(code, bits);
    return w.Take();
  };
  const std::string text = "abababa";
  EXPECT_EQ(zoo_unpack(ZooLzwEncode(text), 7, Crc16Arc(text)), TUnpackResult::Ok);
  // A code past the next free one (259 when 258 is next), under the size
  // and CRC of what taking it for the next one would give.
  EXPECT_EQ(zoo_unpack(lzw({{256, 9}, {97, 9}, {259, 9}, {257, 9}}), 3, Crc16Arc("aaa")),
            TUnpackResult::Corrupt);
  // After a clear a code that is not a byte.
  EXPECT_EQ(zoo_unpack(lzw({{256, 9}, {300, 9}, {257, 9}}), 2, 0), TUnpackResult::Corrupt);
  // More output than the head says, and a wrong CRC.
  EXPECT_EQ(zoo_unpack(ZooLzwEncode(text), 6, Crc16Arc(text.substr(0, 6))), TUnpackResult::Corrupt);
  EXPECT_EQ(zoo_unpack(ZooLzwEncode(text), 7, Crc16Arc(text) ^ 1), TUnpackResult::Corrupt);
  // A head asking for 60 MB over a few codes that repeat themselves: the
  // stream ends long before and the entry is refused.
  std::vector<std::pair<uint32_t, int>> runaway = {{256, 9}, {97, 9}};
  for (uint32_t code = 258; code < 511; ++code) runaway.push_back({code, 9});
  EXPECT_EQ(zoo_unpack(lzw(runaway), 60u << 20, 0), TUnpackResult::Corrupt);

  const auto arc_unpack = [](int method, const std::string& packed, uint32_t size,
                             uint16_t crc = 0) {
    const std::string arc = ArcEntry(method, "h.txt", packed, size, crc) + kArcEnd;
    TArcReader reader(arc);
    TOwnArchiveEntry e;
    EXPECT_TRUE(reader.Next(e));
    std::string out;
    const TUnpackResult result = reader.Unpack(e, 1 << 26, out);
    EXPECT_TRUE(result == TUnpackResult::Ok || out.empty());
    return result;
  };
  // The first code is the place of a string of two bytes, not of one.
  const std::vector<uint16_t> abab = ArcOldCrunchCodes("abab", false);
  ASSERT_EQ(abab.size(), 3u);
  EXPECT_EQ(arc_unpack(5, ArcPackCodes({abab[2]}), 2), TUnpackResult::Corrupt);
  // After 'a', a code not yet placed must be the place of "aa", the next
  // string; the place of "ab" is refused, even under the CRC of "aaa".
  const std::vector<uint16_t> aaa = ArcOldCrunchCodes("aaa", false);
  ASSERT_EQ(aaa.size(), 2u);
  ASSERT_NE(aaa[1], abab[2]);
  EXPECT_EQ(arc_unpack(5, ArcPackCodes({aaa[0], aaa[1]}), 3, Crc16Arc("aaa")), TUnpackResult::Ok);
  EXPECT_EQ(arc_unpack(5, ArcPackCodes({aaa[0], abab[2]}), 3, Crc16Arc("aaa")),
            TUnpackResult::Corrupt);
  // All ones and all zeros under a head of 60 MB.
  EXPECT_EQ(arc_unpack(7, std::string(3000, '\xFF'), 60u << 20), TUnpackResult::Corrupt);
  EXPECT_EQ(arc_unpack(5, std::string(3000, '\0'), 60u << 20), TUnpackResult::Corrupt);
}

}  // namespace
