// libchmplain.so on corrupt, truncated and hostile files, made in each test
// from the compiled fixtures by changing a few bytes: every walk must end
// (within a bounded number of calls) with the entries found before the
// damage, and nothing may crash, hang or read outside a listing chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "converters/chmplain_binding.h"
#include "test_support/temp_dir.h"

namespace {

// Reads four bytes, lowest first: 06 00 00 00 gives 6. The casts to uint8_t keep a byte of 0x80 or
// more from being sign-extended into the higher bits. The offset is not checked, so it must lie at
// least four bytes before the end.
uint32_t GetU32(const std::string& b, size_t at) {
  return uint32_t{static_cast<uint8_t>(b[at])} | uint32_t{static_cast<uint8_t>(b[at + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(b[at + 2])} << 16 |
         uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

// Overwrites four bytes in place, lowest first. The length of the file stays the same, so a Layout
// taken before the change still fits.
void PutU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The same for the 64-bit header fields, such as the directory offset at 0x48.
void PutU64(std::string& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Where the directory's parts lie in a compiled file (the ITSF and ITSP
// header fields, read independently of the library).
struct Layout {
  size_t itsp = 0;    // the ITSP header
  size_t chunks = 0;  // chunk 0
  // Length of one directory chunk in bytes. Chunks lie one after another, so chunk n starts n
  // times this length after chunk 0.
  uint32_t block = 0;
  size_t Chunk(int n) const { return chunks + static_cast<size_t>(n) * block; }
  // The field holds the number of unused bytes at the chunk's end, not a position: entries stop at
  // the chunk's start plus block minus this number.
  size_t FreeSpace(int n) const { return Chunk(n) + 4; }
  size_t Previous(int n) const { return Chunk(n) + 12; }
  // Number of the listing chunk that follows in the walk, with -1 for none. Previous holds the
  // link the other way.
  size_t Next(int n) const { return Chunk(n) + 16; }
};

// Reads only the low 32 bits of the directory offset, which is enough for these small fixtures.
// Call it on the intact bytes: after damage to the header the places it gives would be wrong.
Layout LayoutOf(const std::string& b) {
  Layout l;
  l.itsp = GetU32(b, 0x48);
  l.chunks = l.itsp + GetU32(b, l.itsp + 0x08);
  l.block = GetU32(b, l.itsp + 0x10);
  return l;
}

// The paths in listing chunk n, decoded here without the library.
std::vector<std::string> ChunkPaths(const std::string& b, const Layout& l, int n) {
  std::vector<std::string> paths;
  const size_t chunk = l.Chunk(n);
  // Entries begin after the 20-byte header of a listing chunk. Nothing below checks for broken
  // entries, so this decoder is for intact fixtures only.
  size_t pos = chunk + 20;
  const size_t end = chunk + l.block - GetU32(b, l.FreeSpace(n));
  auto number = [&] {
    uint64_t v = 0;
    while (static_cast<uint8_t>(b[pos]) & 0x80) v = v << 7 | (b[pos++] & 0x7F);
    return v << 7 | static_cast<uint8_t>(b[pos++]);
  };
  while (pos < end) {
    const uint64_t length = number();
    paths.push_back(b.substr(pos, length));
    pos += length;
    // Section, start and length follow the path. They are decoded only to get past them, because
    // each can take a different number of bytes.
    number();
    number();
    number();
  }
  return paths;
}

// The inverse of the number reader in ChunkPaths. The lowest seven bits go last with the top bit
// clear, and higher groups are put in front with it set: 257 becomes 01, then 82 01. Zero still
// gives one byte.
std::string EncInt(uint64_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

// One listing entry as it lies in a chunk. The path's length is counted in bytes and written as
// given, so a test can add a path with a zero byte or one that is too long.
std::string Entry(const std::string& path, uint64_t section, uint64_t start, uint64_t length) {
  return EncInt(path.size()) + path + EncInt(section) + EncInt(start) + EncInt(length);
}

// Keeps the intact bytes of both fixtures and the pages of an undamaged walk of many.chm. Tests
// damage copies and compare what comes back with these pages, so the members are not changed after
// SetUp.
class ChmPlainHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(chm_.Bind()) << chm_.Error();
    many_ = ReadFileBytes(ChmFixture("many.chm"));
    pages_ = ReadFileBytes(ChmFixture("pages.chm"));
    ASSERT_FALSE(many_.empty());
    ASSERT_FALSE(pages_.empty());
    full_ = Walk(many_);
    ASSERT_EQ(full_.size(), 240u);
    // many.chm: listing chunks 0 to 4 in order, chunk 5 its index chunk.
    const Layout l = LayoutOf(many_);
    // The directory's chunk count: five listing chunks and the index chunk. The chunk numbers
    // written into the damage cases depend on it.
    ASSERT_EQ(GetU32(many_, l.itsp + 0x2C), 6u);
    size_t pages = 0;
    for (int n = 0; n < 5; ++n) {
      for (const std::string& path : ChunkPaths(many_, l, n)) {
        // Must count just what a walk for ".htm" returns, or the chunk borders in full_ would
        // shift. The total of 240 checked below ties this count to the library's own walk.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".htm") == 0) ++pages;
      }
      // Running total, not the count of this chunk: with 50 pages in each of the first two chunks
      // the entries would be 50 and 100.
      chunk_end_.push_back(pages);
    }
    ASSERT_EQ(chunk_end_.back(), 240u);
    // The case that cuts chunk 0 short expects fewer pages than this, which could not hold if it
    // were 0.
    ASSERT_GT(chunk_end_[0], 0u);
  }
  void TearDown() override {
    // The pointer is null when Bind failed in SetUp, since TearDown runs even then. After a
    // complete walk this is one more finish on top of the one Walk made.
    if (chm_.finish) chm_.finish();
  }

  // Each call overwrites the same test.chm and page.out. That works because the binding's Walk
  // calls finish before it returns, so no earlier walk is still using the file.
  std::vector<ChmPage> Walk(const std::string& bytes, const std::string& ext_list = ".htm",
                            bool* ended = nullptr) {
    const std::string path = temp_.str() + "test.chm";
    WriteFileBytes(path, bytes);
    return chm_.Walk(path, ext_list, temp_.str() + "page.out", true, ended);
  }

  // The pages of many.chm's listing chunks, in the order given.
  std::vector<ChmPage> PagesOfChunks(const std::vector<int>& chunks) const {
    std::vector<ChmPage> pages;
    for (int n : chunks) {
      // Chunk n owns the pages from the total before it up to its own total; chunk 0 has no total
      // before it and starts at 0.
      const size_t begin = n == 0 ? 0 : chunk_end_[n - 1];
      pages.insert(pages.end(), full_.begin() + begin, full_.begin() + chunk_end_[n]);
    }
    return pages;
  }

  ChmPlainLibrary chm_;
  TempDir temp_;
  std::string many_, pages_;
  std::vector<ChmPage> full_;
  std::vector<size_t> chunk_end_;  // pages in chunks 0..n
};

// The size check comes first and leaves the function, so the loop never indexes past the shorter
// list. Sizes and read results are not compared here.
void ExpectSamePages(const std::vector<ChmPage>& got, const std::vector<ChmPage>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].content, want[i].content) << got[i].path;
  }
}

TEST_F(ChmPlainHostileTest, DamagedListingChunksEndTheWalkWithTheEntriesBefore) {
  struct Case {
    const char* name;
    std::function<void(std::string&, const Layout&)> damage;
    std::vector<int> chunks;  // the listing chunks whose pages come back
  };
  // Each case damages one place of many.chm. A bad link out of chunk 1 still leaves {0, 1}, as
  // both chunks are intact, and a link to a chunk already walked ends the walk. An empty chunk is
  // passed over, giving {0, 2, 3, 4}. For the back links, chunk 0 leading to 3 no longer confirms
  // chunk 1's link back to it, so the walk is expected to begin at chunk 1.
  const Case cases[] = {
      {"a chunk whose next link is itself",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(1), 1); },
       {0, 1}},
      {"a loop of two chunks",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(2), 1); },
       {0, 1, 2}},
      {"the last chunk leading back to the first",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(4), 0); },
       {0, 1, 2, 3, 4}},
      {"a next link past the directory",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(1), 1000); },
       {0, 1}},
      {"a next link past the file",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(1), 0x7FFFFFF0); },
       {0, 1}},
      {"a negative next link other than -1",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(1), 0xFFFFFFF9); },
       {0, 1}},
      {"a next link to the index chunk",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(1), 5); },
       {0, 1}},
      {"a header that counts two chunks",
       [](std::string& b, const Layout& l) { PutU32(b, l.itsp + 0x2C, 2); },
       {0, 1}},
      {"a header that counts 2^32 - 1 chunks",
       [](std::string& b, const Layout& l) { PutU32(b, l.itsp + 0x2C, 0xFFFFFFFF); },
       {0, 1, 2, 3, 4}},
      {"free space larger than the chunk",
       [](std::string& b, const Layout& l) { PutU32(b, l.FreeSpace(2), 0xFFFF0000); },
       {0, 1}},
      {"free space that leaves no entries",
       [](std::string& b, const Layout& l) { PutU32(b, l.FreeSpace(1), l.block - 20); },
       {0, 2, 3, 4}},
      {"a broken listing signature",
       [](std::string& b, const Layout& l) { b[l.Chunk(2)] = 'X'; },
       {0, 1}},
      {"a path longer than 256 bytes",
       [](std::string& b, const Layout& l) {
         // These two bytes replace the start of the chunk's first entry and read as the length
         // 257, one more than the longest path allowed. No entry of chunk 1 comes before it, so
         // only chunk 0 is expected.
         b[l.Chunk(1) + 20] = static_cast<char>(0x82);
         b[l.Chunk(1) + 21] = 0x01;
       },
       {0}},
      {"a path length past the chunk's entries",
       [](std::string& b, const Layout& l) {
         // The entries of chunk 2 now end 30 bytes in, inside the first
         // entry's 59-byte path.
         PutU32(b, l.FreeSpace(2), l.block - 20 - 30);
       },
       {0, 1}},
      {"a number that never ends",
       [](std::string& b, const Layout& l) {
         // Every byte says that another follows, up to the chunk's very end, so only a bound on
         // the position can stop the reader.
         for (size_t i = 20; i < l.block; ++i) b[l.Chunk(1) + i] = static_cast<char>(0x80);
       },
       {0}},
      {"a number wider than 64 bits",
       [](std::string& b, const Layout& l) {
         // Twelve bytes with the top bit set carry 12 * 7 = 84 bits, more than a 64-bit value
         // holds.
         for (size_t i = 20; i < 32; ++i) b[l.Chunk(2) + i] = static_cast<char>(0xFF);
       },
       {0, 1}},
      {"entries that end inside an entry",
       [](std::string& b, const Layout& l) {
         // Adding 30 to the free space moves the end of the entries 30 bytes back, into an entry
         // at the end of chunk 0. The entries before it still count, but the walk must not go on
         // to chunk 1.
         PutU32(b, l.FreeSpace(0), GetU32(b, l.FreeSpace(0)) + 30);
       },
       {}},  // checked below: fewer pages of chunk 0 and nothing after
      {"a back link that loops",
       [](std::string& b, const Layout& l) { PutU32(b, l.Previous(0), 1); },
       {0, 1, 2, 3, 4}},
      {"a back link whose chunk does not lead forward to it",
       [](std::string& b, const Layout& l) { PutU32(b, l.Next(0), 3); },
       {1, 2, 3, 4}},
  };
  // Taken once from the intact file, because some cases overwrite the very header fields it is
  // computed from.
  const Layout l = LayoutOf(many_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = many_;
    c.damage(bytes, l);
    bool ended = false;
    const std::vector<ChmPage> pages = Walk(bytes, ".htm", &ended);
    ASSERT_TRUE(ended);
    std::set<std::string> distinct;
    for (const ChmPage& page : pages) {
      // A walk caught in a loop of chunks would show here as a repeated path, even if it ended
      // later.
      EXPECT_TRUE(distinct.insert(page.path).second) << page.path << " came twice";
      EXPECT_EQ(page.read_result, 1) << page.path;
    }
    if (c.chunks.empty()) {
      EXPECT_LT(pages.size(), chunk_end_[0]);
      // It is not fixed how many pages survive the cut, only that they are the first ones of the
      // full walk, in the same order.
      ExpectSamePages(pages, std::vector<ChmPage>(full_.begin(), full_.begin() + pages.size()));
    } else {
      ExpectSamePages(pages, PagesOfChunks(c.chunks));
    }
  }
}

TEST_F(ChmPlainHostileTest, BadDirectoryHeadersGiveAnEmptyText) {
  struct Case {
    const char* name;
    std::function<void(std::string&, const Layout&)> damage;
  };
  // The values sit where careless arithmetic goes wrong: 0x80000000 is negative as a signed 32-bit
  // number, a chunk length of 0 would make a division or a step by chunks fail, and 2^64 - 9 wraps
  // round to a small offset once a header length is added to it.
  const Case cases[] = {
      {"an index head past the directory",
       [](std::string& b, const Layout& l) { PutU32(b, l.itsp + 0x20, 1000); }},
      {"an index head of -1",
       [](std::string& b, const Layout& l) { PutU32(b, l.itsp + 0x20, ~0u); }},
      {"a chunk length of 2 GB",
       [](std::string& b, const Layout& l) { PutU32(b, l.itsp + 0x10, 0x80000000); }},
      {"a chunk length of 0", [](std::string& b, const Layout& l) { PutU32(b, l.itsp + 0x10, 0); }},
      {"a directory offset past the file",
       [](std::string& b, const Layout&) { PutU64(b, 0x48, 1u << 30); }},
      {"a directory offset near 2^64",
       [](std::string& b, const Layout&) { PutU64(b, 0x48, ~0ull - 8); }},
      {"an unknown file version", [](std::string& b, const Layout&) { PutU32(b, 0x04, 4); }},
      {"a broken directory signature", [](std::string& b, const Layout& l) { b[l.itsp] = 'X'; }},
  };
  const Layout l = LayoutOf(many_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = many_;
    c.damage(bytes, l);
    EXPECT_TRUE(Walk(bytes).empty());
    // Walk has finished by now and no page was ever current, so read must report failure with 0
    // where a successful read gives 1.
    EXPECT_EQ(chm_.read((temp_.str() + "page.out").c_str()), 0);
  }
}

// pages.chm's one listing chunk has room at its end: hostile entries are
// added there, after the real ones that chmlib needs to open the file.
TEST_F(ChmPlainHostileTest, HostileEntryValuesAreReadSafely) {
  const Layout l = LayoutOf(pages_);
  const uint32_t free_space = GetU32(pages_, l.FreeSpace(0));
  // With the leading "/" this makes 256 bytes, the limit for a path. Dropping four letters makes
  // room for ".htm" at the same length: 1 + 251 + 4.
  const std::string exact(255, 'x');
  // The order matters. Skipped entries stand between good ones to show that the walk goes on after
  // them, while the path of 260 bytes must come last but one because it ends the walk.
  const std::string added =
      Entry("/huge.htm", 0, 0, 0x100000100ull) +         // past the end of the file
      Entry("/far.htm", 0, 1ull << 62, 100) +            // starts far past the file
      Entry("/farz.htm", 1, 1ull << 62, 100) +           // far past the compressed content
      Entry("/allz.htm", 1, 0, 1ull << 62) +             // runs past the compressed content
      Entry("/empty.htm", 1, 0, 0) +                     // nothing to read
      Entry(std::string("/nul\0.htm", 9), 1, 0, 10) +    // not a text: skipped
      Entry("noslash.htm", 1, 0, 10) +                   // no leading "/": skipped
      Entry("/folder.htm/", 0, 0, 0) +                   // a folder: skipped
      Entry("/" + exact, 1, 0, 10) +                     // 256 bytes, no "."
      Entry("/" + exact.substr(4) + ".htm", 1, 0, 10) +  // 256 bytes: the longest path
      Entry("/" + exact + ".htm", 1, 0, 10) +            // 260 bytes: a parse error
      Entry("/after.htm", 1, 0, 10);                     // never reached
  // Keeps at least 64 bytes at the chunk's end as they were.
  ASSERT_LT(added.size() + 64, free_space) << "room for the added entries";
  std::string bytes = pages_;
  // Writes over the unused bytes right after the last real entry, the same number as it removes,
  // so nothing behind them moves. The entries count only once the free space is lowered by their
  // length, as the next line does.
  bytes.replace(l.Chunk(0) + l.block - free_space, added.size(), added);
  PutU32(bytes, l.FreeSpace(0), free_space - static_cast<uint32_t>(added.size()));

  const std::vector<ChmPage> pages = Walk(bytes);
  std::vector<std::string> paths;
  for (const ChmPage& page : pages) paths.push_back(page.path);
  // "/pages/deep/code.h" belongs here although the list is ".htm": the extension ".h" is a part of
  // that text and so counts as wanted.
  const std::vector<std::string> expected = {"/Html/Intro.htm", "/Html/umlauts.htm",
                                             "/pages/big.htm",  "/pages/deep/code.h",
                                             "/huge.htm",       "/far.htm",
                                             "/farz.htm",       "/allz.htm",
                                             "/empty.htm",      "/" + exact.substr(4) + ".htm"};
  ASSERT_EQ(paths, expected);
  // Reading succeeds even for the pages with nothing to read; their result is an empty file, not a
  // failure.
  for (const ChmPage& page : pages) EXPECT_EQ(page.read_result, 1) << page.path;
  // The indexes below follow the expected list: 4 is huge, 5 far, 6 farz, 7 allz, 8 empty and 9
  // the path of 256 bytes.
  const ChmPage& huge = pages[4];
  EXPECT_EQ(huge.size, 0x100) << "the low 32 bits of the length";
  const size_t data_offset = GetU32(pages_, 0x58);
  // The entry starts at 0 of the stored section, which begins at data_offset. Its length of 4 GB
  // and 256 bytes runs past the file, so the content stops at the last byte, although the reported
  // size is 256.
  EXPECT_EQ(huge.content, bytes.substr(data_offset)) << "the stored section up to the file's end";
  EXPECT_TRUE(pages[5].content.empty());
  EXPECT_TRUE(pages[6].content.empty());
  EXPECT_GT(pages[7].content.size(), 88241u) << "the whole compressed content, then the end";
  // The low 32 bits of 2^62 are all 0, so the reported size says nothing about how much read
  // writes.
  EXPECT_EQ(pages[7].size, 0);
  EXPECT_TRUE(pages[8].content.empty());
  // Both entries start at 0 of the compressed section, so the one with length 10 must give the
  // first ten bytes of the other.
  EXPECT_EQ(pages[9].content, pages[7].content.substr(0, 10));
}

// chmlib looks its LZX entries up itself, down the index chunks: damage
// there must be caught before chmlib sees the file.
TEST_F(ChmPlainHostileTest, DamageOnChmlibsOwnLookupRefusesTheFile) {
  const Layout l = LayoutOf(many_);
  // The cases below rewrite chunk 5 as an index chunk, whose entries start at byte 8 and not at
  // 20.
  ASSERT_EQ(many_.substr(l.Chunk(5), 4), "PMGI");
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"an index chunk whose children are itself",
       [&](std::string& b) {
         // Entries of ENCINT name length, name, one-byte child number.
         size_t pos = l.Chunk(5) + 8;
         // An index chunk keeps its free space at the same place as a listing chunk, 4 bytes in.
         const size_t end = l.Chunk(5) + l.block - GetU32(b, l.Chunk(5) + 4);
         while (pos < end) {
           // Steps over the length byte and the name to the child number. It takes the length as
           // one byte, so names must be shorter than 128 bytes.
           pos += 1 + static_cast<uint8_t>(b[pos]);
           // Makes sure the child number is a single byte: replacing the first byte of a longer
           // one would leave the rest behind and shift the entries after it.
           ASSERT_LT(static_cast<uint8_t>(b[pos]), 0x80);
           // 5 is this chunk's own number, so whichever name is looked up, the way down leads back
           // here.
           b[pos++] = 5;
         }
       }},
      {"a listing chunk on the lookup's way whose entries end inside a name",
       [&](std::string& b) { PutU32(b, l.FreeSpace(4), l.block - 20 - 30); }},
      {"an index root of -2", [&](std::string& b) { PutU32(b, l.itsp + 0x1C, 0xFFFFFFFE); }},
      {"a lookup entry of section 5",
       [&](std::string& b) {
         const size_t at = b.find("InstanceData/ResetTable");
         ASSERT_NE(at, std::string::npos);
         // The searched text is 23 bytes long, so this is the byte right after the name: the
         // entry's section, 0 in the intact file.
         ASSERT_EQ(b[at + 23], 0);
         b[at + 23] = 5;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = many_;
    c.damage(bytes);
    EXPECT_TRUE(Walk(bytes).empty());
  }
  // Files the fuzzer found: a reset table of a section beyond 1, found by
  // chmlib past a name with bytes beyond ASCII.
  EXPECT_TRUE(Walk(ReadFileBytes(ChmFixture("fuzz/reset_table_of_unknown_section.chm"))).empty());
  EXPECT_TRUE(Walk(ReadFileBytes(ChmFixture("fuzz/lookup_past_non_ascii_name.chm"))).empty());
  // And one on which chm_open never returned: an index root of -2, which
  // chmlib takes for "none", and a first chunk that is an index chunk
  // naming itself.
  EXPECT_TRUE(Walk(ReadFileBytes(ChmFixture("fuzz/index_root_of_minus_two.chm"))).empty());
}

TEST_F(ChmPlainHostileTest, UnsafeCompressionParametersRefuseTheFile) {
  // The reset table and control data of pages.chm, found by their fixed
  // places in this fixture (see the fixture's README).
  const size_t data_offset = GetU32(pages_, 0x58);
  const size_t reset_table = data_offset + 4519;
  const size_t control_data = data_offset + 4445;
  // Confirms that the fixed places still point at the block length and the control signature. If
  // the fixture were rebuilt with another layout, the cases would otherwise damage unrelated
  // bytes.
  ASSERT_EQ(GetU32(pages_, reset_table + 0x20), 0x8000u);
  ASSERT_EQ(pages_.substr(control_data + 4, 4), "LZXC");
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Some values only look wrong at full width. 0x100000060 keeps 0x60 in its low 32 bits, and an
  // interval of 0x20000 counted in units of 0x8000 bytes is 2^17 * 2^15 = 2^32, which is 0 in 32
  // bits. Checks must therefore come before any narrowing or multiplying in 32 bits.
  const Case cases[] = {
      {"a block length over 32 bits",
       [&](std::string& b) { PutU64(b, reset_table + 0x20, 0x100000060ull); }},
      {"a block length of 0", [&](std::string& b) { PutU64(b, reset_table + 0x20, 0); }},
      {"a block length of 4 MB", [&](std::string& b) { PutU64(b, reset_table + 0x20, 1u << 22); }},
      {"a window of 3 units", [&](std::string& b) { PutU32(b, control_data + 0x10, 3); }},
      {"a window of 128 units", [&](std::string& b) { PutU32(b, control_data + 0x10, 128); }},
      {"a reset interval of 0", [&](std::string& b) { PutU32(b, control_data + 0x0C, 0); }},
      {"no windows per reset", [&](std::string& b) { PutU32(b, control_data + 0x14, 0); }},
      {"windows per reset that make 2^32 blocks",
       [&](std::string& b) { PutU32(b, control_data + 0x14, 0x80000000); }},
      {"a reset interval that wraps to 0 in 32 bits",
       [&](std::string& b) { PutU32(b, control_data + 0x0C, 0x20000); }},
      {"a broken control signature", [&](std::string& b) { b[control_data + 4] = 'X'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = pages_;
    c.damage(bytes);
    EXPECT_TRUE(Walk(bytes).empty());
  }
  // The files the fuzzer found with the first of these and with no windows
  // per reset (chmlib divides by the blocks per reset).
  EXPECT_TRUE(Walk(ReadFileBytes(ChmFixture("fuzz/reset_block_length_over_32_bits.chm"))).empty());
  EXPECT_TRUE(Walk(ReadFileBytes(ChmFixture("fuzz/no_windows_per_reset.chm"))).empty());
}

TEST_F(ChmPlainHostileTest, TruncatedFilesEndCleanly) {
  const Layout l = LayoutOf(pages_);
  const size_t data_offset = GetU32(pages_, 0x58);
  // The cuts go forward through the file: nothing at all, just the first signature, around the
  // content offset at 0x58, inside the directory header, before and inside chunk 0, then at and
  // within the content, and at last one byte short.
  const size_t cuts[] = {0,
                         4,
                         0x58,
                         0x60,
                         l.itsp + 40,
                         l.chunks,
                         l.chunks + 100,
                         data_offset,
                         data_offset + 5000,
                         pages_.size() / 2,
                         pages_.size() - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    bool ended = false;
    // The wider list brings in more kinds of pages than ".htm" alone, so that more of the cut
    // content is read.
    const std::vector<ChmPage> pages = Walk(pages_.substr(0, cut), ".htm,.html,.txt,.css", &ended);
    EXPECT_TRUE(ended);
    // The only listing chunk is not complete below this length, so no entry may be reported, not
    // even one that lies before the cut.
    if (cut < l.chunks + l.block) {
      EXPECT_TRUE(pages.empty());
    }
    for (const ChmPage& page : pages) {
      // The size comes from the listing and the content from what is left of the file, so a page
      // may be shorter than its size but not longer.
      EXPECT_LE(page.content.size(), static_cast<size_t>(page.size)) << page.path;
    }
  }
}

TEST_F(ChmPlainHostileTest, FilesThatAreNoChmGiveAnEmptyText) {
  std::string noise(65536, '\0');
  // A fixed start value makes the noise the same on every run, so a failure can be repeated.
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245 + 12345;
    // Takes the top byte because the low bits of such a generator repeat after a few steps. The
    // multiplication above wraps in 32 bits, which is well defined for unsigned numbers.
    c = static_cast<char>(x >> 24);
  }
  // Gets past a check of the signature alone; every header field after it reads as 0.
  std::string itsf_then_zeros = "ITSF" + std::string(4096, '\0');
  const std::string cases[] = {
      "",
      "plain text, not a help file\n",
      noise,
      itsf_then_zeros,
      ReadFileBytes(ChmFixture("src/pages/big.htm")),
  };
  for (const std::string& bytes : cases) {
    // The first 16 bytes name the case in a failure message. For the empty text substr gives an
    // empty text, since position 0 is still allowed.
    SCOPED_TRACE(bytes.substr(0, 16));
    EXPECT_TRUE(Walk(bytes).empty());
  }
}

}  // namespace
