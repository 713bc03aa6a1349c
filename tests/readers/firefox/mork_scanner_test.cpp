// The Mork scanner of history.dat: values decoded from UTF-16LE (every
// script, surrogate pairs), escapes and continuation lines as Firefox on
// Linux writes them (LF line ends), visit dates turned into local time, a
// row without a readable date dated 0, and a file cut short told apart
// from a complete one.
#include "readers/firefox/mork_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support/scoped_time_zone.h"

namespace {

class MapStore final : public TMorkValueStore {
 public:
  bool Put(uint64_t Id, std::string_view Value) override {
    values[Id] = std::string(Value);
    return true;
  }
  bool Get(uint64_t Id, std::string& Value) override {
    const auto it = values.find(Id);
    if (it == values.end()) return false;
    Value = it->second;
    return true;
  }
  std::map<uint64_t, std::string> values;
};

std::vector<TMorkRow> Scan(const std::string& Raw, TMorkScanner::TStep& Last, MapStore& Store) {
  TMorkScanner scanner(PrepareMorkText(Raw), Store);
  std::vector<TMorkRow> rows;
  TMorkRow row;
  while ((Last = scanner.Next(row)) == TMorkScanner::TStep::Row && rows.size() < 100)
    rows.push_back(row);
  return rows;
}

constexpr const char* kHeader =
    "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n"
    "< <(a=c)> // (f=iso-8859-1)\n"
    "  (B8=Typed)(B9=LastPageVisited)(BA=ByteOrder)(80=ns:history:db:row:scope:history:all)\n"
    "  (81=ns:history:db:table:kind:history)(82=URL)(83=Referrer)(84=LastVisitDate)\n"
    "  (85=FirstVisitDate)(86=VisitCount)(87=Name)(88=Hostname)(89=Hidden)>\n";

}  // namespace

TEST(MorkValueTest, ValuesAreDecodedFromUtf16LeWhateverTheScript) {
  const struct {
    const char* raw;
    const char* text;
  } cases[] = {
      {"T$00e$00s$00t$00", "Test"},
      // U+0430, U+0435, U+0451 (ё), U+0401 (Ё), U+040F, U+045F.
      {"0$045$04Q$04", "\xD0\xB0\xD0\xB5\xD1\x91"},
      {"$01$04$0F$04_$04", "\xD0\x81\xD0\x8F\xD1\x9F"},
      // Greek alpha, Hebrew alef, a CJK character, an emoji as a surrogate pair.
      {"$B1$03$D0$05-N=$D8$00$DE", "\xCE\xB1\xD7\x90\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      // Latin-1 letters stored as their low byte and a zero high byte.
      {"c$00a$00f$00$E9$00", "caf\xC3\xA9"},
      // Escapes take the next character; plain text stays as it is.
      {"a\\)b\\$c\\\\d", "a)b$c\\d"},
      {"http://example.com/x?a=1", "http://example.com/x?a=1"},
      // Escaped bytes that are UTF-8 already (an odd count cannot be UTF-16).
      {"caf$C3$A9", "caf\xC3\xA9"},
      // A lone surrogate becomes the replacement character.
      {"$00$D8A$00",
       "\xEF\xBF\xBD"
       "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeMorkValue(c.raw), c.text) << c.raw;
}

TEST(MorkValueTest, ContinuationLinesAreJoinedAfterLfAndCrLf) {
  EXPECT_EQ(PrepareMorkText("(A1=long\\\nvalue)\n(A2=other\\\r\npart)\r\n"),
            "(A1=longvalue)(A2=otherpart)");
  // An escaped backslash before a line end continues nothing.
  EXPECT_EQ(PrepareMorkText("(A1=end\\\\\n)"), "(A1=end\\\\)");
}

TEST(MorkScannerTest, RowsResolveDictionaryValuesAndLiterals) {
  MapStore store;
  TMorkScanner::TStep last{};
  const std::string text = std::string(kHeader) +
                           "<(A3=T$00e$00s$00t$00)(A4=http://example.com/a\\)b)\n"
                           "  (A5=0$041$042$04)(A6=1136073600000000)>\n"
                           "{1:^80 {(k^81:c)(s=9)}\n"
                           "  [1(^82^A4)(^84^A6)(^87^A3)]\n"
                           "  [2(^82=http://example.com/literal\\)x)(^87^A5)(^84=11360736\\\n"
                           "00000000)]\n"
                           "  [3(^87^A3)]\n"
                           "  [4(^82=http://example.com/[brackets])(^87=Br)]}\n";
  const auto rows = Scan(text, last, store);
  EXPECT_EQ(last, TMorkScanner::TStep::End);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].URL, "http://example.com/a)b");
  EXPECT_EQ(rows[0].Title, "Test");
  EXPECT_EQ(rows[1].URL, "http://example.com/literal)x");
  EXPECT_EQ(rows[1].Title, "\xD0\xB0\xD0\xB1\xD0\xB2");
  EXPECT_EQ(rows[1].LastVisited, rows[0].LastVisited);
  EXPECT_EQ(rows[2].URL, "http://example.com/[brackets]");
  EXPECT_EQ(store.values.at(0xA3), "Test");
}

// Visit dates are UTC: 1 January 2006 00:00 UTC is 01:00 in Berlin and
// 19:00 the day before in New York.
TEST(MorkScannerTest, VisitDatesBecomeLocalTimeAndUnreadableOnesZero) {
  const std::string text = std::string(kHeader) +
                           "{1:^80 {(k^81:c)(s=9)}\n"
                           "  [1(^82=http://a/)(^84=1136073600000000)]\n"
                           "  [2(^82=http://b/)]\n"
                           "  [3(^82=http://c/)(^84=later)]\n"
                           "  [4(^82=http://d/)(^84=1136073600000000)]\n"
                           "  [5(^82=http://e/)(^84^FF)]}\n";
  for (const auto& [zone, hour, day] :
       {std::tuple{"Europe/Berlin", 1, 1}, std::tuple{"America/New_York", 19, 31}}) {
    const deskseek::test::ScopedTimeZone tz(zone);
    MapStore store;
    TMorkScanner::TStep last{};
    const auto rows = Scan(text, last, store);
    ASSERT_EQ(rows.size(), 5u);
    const platform::DateParts parts = platform::DecodeDateTime(rows[0].LastVisited);
    EXPECT_EQ(parts.hour, hour) << zone;
    EXPECT_EQ(parts.day, day) << zone;
    EXPECT_EQ(rows[1].LastVisited, 0) << "a row without a date";
    EXPECT_EQ(rows[2].LastVisited, 0) << "a date that is not a number";
    EXPECT_EQ(rows[3].LastVisited, rows[0].LastVisited);
    EXPECT_EQ(rows[4].LastVisited, 0) << "a date naming no value";
  }
}

TEST(MorkScannerTest, GroupsAndUpdateRowsOutsideTablesAreRead) {
  MapStore store;
  TMorkScanner::TStep last{};
  const std::string text = std::string(kHeader) +
                           "{1:^80 {(k^81:c)(s=9)}[1(^82=http://a/)]}\n"
                           "@$${2{@<(B1=G$00r$00)>[2(^82=http://b/)(^87^B1)]@$$}2}@\n"
                           "{1:^80 [3(^82=http://c/)]}\n";
  const auto rows = Scan(text, last, store);
  EXPECT_EQ(last, TMorkScanner::TStep::End);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].URL, "http://b/");
  EXPECT_EQ(rows[1].Title, "Gr");
  EXPECT_EQ(rows[2].URL, "http://c/");
}

// A file cut short (Firefox rewriting it) ends as Cut after the rows before
// the cut, wherever the cut falls.
TEST(MorkScannerTest, AFileCutShortEndsAsCut) {
  const std::string whole = std::string(kHeader) +
                            "<(A3=T$00i$00)>{1:^80 {(k^81:c)(s=9)}\n"
                            "  [1(^82=http://a/)(^87^A3)]\n"
                            "  [2(^82=http://b/)(^87=second)]}\n";
  const size_t second = whole.find("[2");
  for (const size_t cut : {whole.find("(A3=") + 5, second + 1, second + 8, whole.size() - 3}) {
    MapStore store;
    TMorkScanner::TStep last{};
    const auto rows = Scan(whole.substr(0, cut), last, store);
    EXPECT_EQ(last, TMorkScanner::TStep::Cut) << cut;
    EXPECT_EQ(rows.size(), cut > second ? 1u : 0u) << cut;
  }
  MapStore store;
  TMorkScanner::TStep last{};
  EXPECT_EQ(Scan(whole, last, store).size(), 2u);
  EXPECT_EQ(last, TMorkScanner::TStep::End);
}
