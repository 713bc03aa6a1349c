#include "pipeline/config/indx_ext_table.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/common/crc_32.h"
#include "pipeline/config/indx_formats.h"

namespace {

struct Lookup {
  int32_t category = 0, format = 0;
  bool found = false;
};

Lookup Find(const TIndxExtTable& t, const std::string& path, bool defaults) {
  Lookup l;
  l.found = t.GetFileFormat(path, defaults, l.category, l.format);
  return l;
}

TEST(NormalizeExtTest, Cases) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {".TXT", true, ".txt"},
      {"txt", true, ".txt"},
      {"  .Doc\t", true, ".doc"},
      {"\x01pdf\n", true, ".pdf"},
      {"", false, ""},
      {"   ", false, ""},
      {".", true, "."},
      {"\xC3\x84xt", true, ".\xC3\x84xt"},  // only ASCII is lowered
  };
  for (const Case& c : cases) {
    std::string ext = c.in;
    EXPECT_EQ(NormalizeExt(ext), c.ok) << c.in;
    EXPECT_EQ(ext, c.out) << c.in;
  }
}

TEST(ExtListTest, CommasAndSemicolonsBothSeparate) {
  struct Case {
    const char* list;
    int32_t count;
    std::vector<std::string> items;
  } cases[] = {
      {"", 1, {}},
      {".doc", 1, {".doc"}},
      {".doc;.dot", 2, {".doc", ".dot"}},
      {".a,.b;.c", 3, {".a", ".b", ".c"}},
      {".a,", 2, {".a"}},
      {",,.a;;", 5, {".a"}},
      {" .a , .b ", 2, {" .a ", " .b "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountExtItems(c.list), c.count) << c.list;
    std::vector<std::string> items;
    ForEachExtItem(c.list, [&](std::string_view s) { items.emplace_back(s); });
    EXPECT_EQ(items, c.items) << c.list;
  }
}

TEST(ExtTableTest, DefaultsAndExclusionsWithNothingEnabled) {
  auto t = TIndxExtTable::Build({});
  struct Case {
    const char* path;
    bool with_defaults;
    Lookup expected;
  } cases[] = {
      // Known by a default list only: recognised, but indexed only with defaults.
      {"/a/b.wav", true, {3, 11, true}},
      {"/a/b.wav", false, {3, 11, false}},
      // The first default list naming an extension wins.
      {"/a/b.mp2", true, {3, 11, true}},
      {"/a/b.ram", true, {3, 11, true}},
      // Upper case in a default list (".IVF") and in a path.
      {"/a/b.ivf", true, {4, 10, true}},
      {"/a/B.IVF", true, {4, 10, true}},
      // Excluded wins over the HTML default list.
      {"/a/b.xml", true, {0, 0, false}},
      {"/a/b.XML", true, {0, 0, false}},
      {"/a/b.tmp", true, {0, 0, false}},
      // Unknown, none, a dot in a folder name only.
      {"/a/b.qqq", true, {0, 0, false}},
      {"/a/b", true, {0, 0, false}},
      {"/a.d/b", true, {0, 0, false}},
      {"", true, {0, 0, false}},
  };
  for (const Case& c : cases) {
    Lookup l = Find(*t, c.path, c.with_defaults);
    EXPECT_EQ(l.found, c.expected.found) << c.path;
    EXPECT_EQ(l.category, c.expected.category) << c.path;
    EXPECT_EQ(l.format, c.expected.format) << c.path;
  }
  EXPECT_TRUE(t->ConfiguredExts().empty());
  EXPECT_TRUE(t->IsExcludedExt(".pdb"));
  EXPECT_FALSE(t->IsExcludedExt(".pdf"));
  EXPECT_FALSE(t->IsExcludedExt(""));
}

TEST(ExtTableTest, ConfiguredListsRaiseTheirDefaultsAndAddNewExtensions) {
  std::vector<TIndxCategoryEntry> cats = {
      {1, {{3, ".TXT;.md,.log,"}, {4, ".htm,.xml"}, {1, "doc;dot"}}},
      {3, {{11, ".mp3,.mp3,.flac"}}},
      {4, {{10, ".mp2,.mkv"}}},  // .mp2 belongs to music already
      {2, {{6, ".eml"}}},        // mail has no extensions in the table
  };
  auto t = TIndxExtTable::Build(cats);
  struct Case {
    const char* path;
    Lookup expected;
  } cases[] = {
      {"/x.txt", {1, 3, true}},   {"/x.md", {1, 3, true}},    {"/x.doc", {1, 1, true}},
      {"/x.dot", {1, 1, true}},   {"/x.htm", {1, 4, true}},   {"/x.html", {1, 4, false}},
      {"/x.log", {0, 0, false}},  {"/x.xml", {0, 0, false}},  // excluded stays excluded
      {"/x.mp3", {3, 11, true}},  {"/x.flac", {3, 11, true}}, {"/x.wav", {3, 11, false}},
      {"/x.mp2", {3, 11, false}},  // the music default registered it first
      {"/x.mkv", {4, 10, true}},  {"/x.eml", {0, 0, false}},  {"/x.csv", {1, 3, false}},
  };
  for (const Case& c : cases) {
    Lookup l = Find(*t, c.path, false);
    EXPECT_EQ(l.found, c.expected.found) << c.path;
    EXPECT_EQ(l.category, c.expected.category) << c.path;
    EXPECT_EQ(l.format, c.expected.format) << c.path;
  }
  // Configured extensions in insertion order, each once.
  EXPECT_EQ(t->ConfiguredExts(), (std::vector<std::string>{".txt", ".md", ".htm", ".doc", ".dot",
                                                           ".mp3", ".flac", ".mkv"}));
  // Every entry is reachable through the hash, and each extension is in the table once.
  std::set<std::string> seen;
  for (size_t i = 0; i < t->ExtTable().size(); ++i) {
    const std::string& ext = t->ExtTable()[i].Ext;
    EXPECT_TRUE(seen.insert(ext).second) << ext;
    int32_t index = -1;
    ASSERT_TRUE(t->FindExt(ext, index)) << ext;
    EXPECT_EQ(index, static_cast<int32_t>(i));
  }
}

TEST(ExtTableTest, SemicolonListsAreSizedForAllTheirItems) {
  // A long list separated by semicolons only: counting commas alone would
  // leave the hash too small for its items.
  std::string list;
  for (int i = 0; i < 400; ++i) list += ".e" + std::to_string(i) + ";";
  auto t = TIndxExtTable::Build({{1, {{3, list}}}});
  EXPECT_GE(t->ExtHashSize(), 2 * static_cast<int32_t>(t->ExtTable().size()));
  for (int i = 0; i < 400; ++i) {
    int32_t c = 0, f = 0;
    EXPECT_TRUE(t->GetFileFormat("/d/x.E" + std::to_string(i), false, c, f)) << i;
  }
  EXPECT_EQ(t->ConfiguredExts().size(), 400u);
}

TEST(ExtTableTest, TheHashUsesTheFixedHomeSlot) {
  auto t = TIndxExtTable::Build({});
  // The first extension registered (".tmp" of the excluded list) sits in its
  // home slot: (StringCrc32 XOR 0x80000000) mod size.
  ASSERT_EQ(t->ExtTable()[0].Ext, ".tmp");
  const uint32_t home =
      (StringCrc32(".tmp") ^ 0x80000000u) % static_cast<uint32_t>(t->ExtHashSize());
  EXPECT_EQ(t->ExtHash()[home], 0);
  int32_t index = 0;
  EXPECT_FALSE(TIndxExtTable::Empty()->FindExt(".txt", index));
}

TEST(FormatTablesTest, ReferenceOnlyListJoinsTheDefaultListsOfTheReferenceFormats) {
  using namespace indx_formats;
  const std::string expected = std::string(".ppt,") + std::string(DefaultFormatExts(3, 11)) + "," +
                               std::string(DefaultFormatExts(4, 10)) + "," +
                               std::string(DefaultFormatExts(5, 10)) + "," +
                               std::string(DefaultFormatExts(9, 13)) + ",";
  EXPECT_EQ(RefOnlyExtList(), expected);
  EXPECT_NE(RefOnlyExtList().find(".wma,,.3g2"),
            std::string::npos);  // a list ending in "," ends in two
  EXPECT_EQ(FormatName(4, 10), "Video files");
  EXPECT_EQ(FormatName(1, 10), "Documents (indexed as reference)");
  EXPECT_TRUE(CategoryHasFormat(2, 18));
  EXPECT_FALSE(CategoryHasFormat(1, 6));
  EXPECT_FALSE(CategoryHasFormat(10, 1));
}

}  // namespace
