// The swap journal "_jr": its byte layout, and what opening an index does
// with each journal it may find (finished swaps, failed steps, damaged
// journals, stray output).
#include "engine/store/swap_journal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "platform/little_endian.h"
#include "test_support/store_door.h"
#include "test_support/temp_dir.h"

namespace {

// The values are matched to the fields of TFiles by position, and they are all strings, so two
// swapped entries would still compile and point the journal at the wrong files.
TSwapJournal::TFiles FilesIn(const TempDir& dir) {
  const std::string b = dir.str() + "1_";
  return {b + "jr",   b + "w",  b + "c",    b + "w_j", b + "c_j",   b + "xx",
          b + "xx_d", b + "tt", b + "tt_d", b + "ttx", b + "ttx_d", b + "c_s"};
}

// The integers all differ, so a field written or read at another's place shows up. 1.25 has an
// exact binary form, which lets the tests compare the double with plain equality.
TJoinCounters SomeCounters() {
  TJoinCounters c;
  c.hist_count = 21;
  c.historyjointcount = 3;
  c.sumjoin = 4;
  c.sumjoinstep = 5;
  c.firstjoin = 10;
  c.JoinBase = 1.25;
  return c;
}

}  // namespace

TEST(SwapJournal, WritesKindCountersAndJoinBaseFieldByField) {
  TempDir dir;
  TSwapJournal journal(FilesIn(dir), TLogTo());
  ASSERT_TRUE(journal.Write(kJournalJoinSwap, SomeCounters()));
  std::string b = ReadWholeFile(journal.FileName());
  // This must stop the test when the size is wrong, because the reads below use fixed offsets. Six
  // 4-byte integers fill bytes 0 to 23 and the double follows at 24.
  ASSERT_EQ(b.size(), kJournalSize);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
  EXPECT_EQ(platform::le::GetI32(p), kJournalJoinSwap);
  EXPECT_EQ(platform::le::GetI32(p + 4), 21);
  EXPECT_EQ(platform::le::GetI32(p + 8), 3);
  EXPECT_EQ(platform::le::GetI32(p + 12), 4);
  EXPECT_EQ(platform::le::GetI32(p + 16), 5);
  EXPECT_EQ(platform::le::GetI32(p + 20), 10);
  EXPECT_EQ(platform::le::GetDouble(p + 24), 1.25);
}

namespace {

// Every file starts with a content of its own; a journal of Kind is written
// (or the raw bytes Raw, or none), then Recover runs.
struct TRecoverCase {
  const char* what;
  std::optional<int32_t> kind;                              // journal written by Write
  // With neither kind nor raw set, no journal exists when Recover runs.
  std::optional<std::string> raw;                           // or these bytes as the journal
  bool output_present;                                      // "_xx"/"_xx_d" exist before
  bool apply_ok;                                            // what ApplyCounters answers
  bool result;                                              // what Recover answers
  bool applied;                                             // ApplyCounters was called
  // An empty optional means the file must be gone, while an empty string means it must exist with
  // no bytes. Files not listed are not checked.
  std::map<std::string, std::optional<std::string>> after;  // suffix -> content
};

}  // namespace

TEST(SwapJournal, RecoveryFinishesWhatTheJournalRecords) {
  using M = std::map<std::string, std::optional<std::string>>;
  const std::optional<std::string> gone;
  // The kind is valid and eight extra bytes follow the layout. Such a journal is still obeyed,
  // whereas one that is a byte short is dropped.
  const std::string merge_raw_long = [] {
    std::string s(kJournalSize + 8, '\0');
    platform::le::PutI32(reinterpret_cast<uint8_t*>(s.data()), kJournalMergeSwap);
    return s;
  }();
  std::string kind9(kJournalSize, '\0');
  platform::le::PutI32(reinterpret_cast<uint8_t*>(kind9.data()), 9);
  // Rows without output stand for a stop after the renames: recovery must accept the missing files
  // and still do the rest, such as emptying the main pair after a join. Where the counters cannot
  // be written, the files keep their old content, so the counters have to come before any move. A
  // journal that is dropped leaves the pairs as they were, but stray output is still removed.
  const TRecoverCase cases[] = {
      {"no journal: stray output dropped", std::nullopt, std::nullopt, true, true, true, false,
       M{{"w", "W"}, {"c", "C"}, {"w_j", "WJ"}, {"c_j", "CJ"}, {"xx", gone}, {"xx_d", gone}}},
      {"merge swap: output over the main pair", kJournalMergeSwap, std::nullopt, true, true, true,
       false,
       M{{"w", "XX"}, {"c", "XXD"}, {"w_j", "WJ"}, {"c_j", "CJ"}, {"xx", gone}, {"jr", gone}}},
      {"merge swap already renamed", kJournalMergeSwap, std::nullopt, false, true, true, false,
       M{{"w", "W"}, {"c", "C"}, {"jr", gone}}},
      {"journal longer than its layout", std::nullopt, merge_raw_long, true, true, true, false,
       M{{"w", "XX"}, {"c", "XXD"}, {"jr", gone}}},
      {"join swap: counters, output over the join pair, main pair emptied", kJournalJoinSwap,
       std::nullopt, true, true, true, true,
       M{{"w", ""}, {"c", ""}, {"w_j", "XX"}, {"c_j", "XXD"}, {"xx", gone}, {"jr", gone}}},
      {"join swap already renamed", kJournalJoinSwap, std::nullopt, false, true, true, true,
       M{{"w", ""}, {"c", ""}, {"w_j", "WJ"}, {"c_j", "CJ"}, {"jr", gone}}},
      {"first join: counters, main pair emptied", kJournalFirstJoin, std::nullopt, true, true, true,
       true, M{{"w", ""}, {"c", ""}, {"w_j", "WJ"}, {"c_j", "CJ"}, {"xx", gone}, {"jr", gone}}},
      {"join swap whose counters cannot be written: nothing moves", kJournalJoinSwap, std::nullopt,
       true, false, false, true,
       M{{"w", "W"}, {"c", "C"}, {"w_j", "WJ"}, {"xx", "XX"}, {"xx_d", "XXD"}}},
      {"first join whose counters cannot be written: nothing moves", kJournalFirstJoin,
       std::nullopt, true, false, false, true, M{{"w", "W"}, {"c", "C"}, {"xx", "XX"}}},
      {"short journal: dropped unread", std::nullopt, std::string(kJournalSize - 1, '\1'), true,
       true, true, false, M{{"w", "W"}, {"c", "C"}, {"xx", gone}, {"jr", gone}}},
      {"unknown kind: dropped", std::nullopt, kind9, true, true, true, false,
       M{{"w", "W"}, {"c", "C"}, {"w_j", "WJ"}, {"xx", gone}, {"jr", gone}}},
      {"dump swap: the new dump over the dump pair", kJournalFastDumpSwap, std::nullopt, true, true,
       true, false,
       M{{"tt", "TTX"},
         {"tt_d", "TTXD"},
         {"ttx", gone},
         {"ttx_d", gone},
         {"w", "W"},
         {"c", "C"},
         {"jr", gone},
         {"tt_d.new", gone},
         {"ttx_d.new", gone}}},
      {"no journal: a new dump is dropped, the old one kept whole", std::nullopt, std::nullopt,
       true, true, true, false,
       M{{"tt", "TT"},
         {"tt_d", "TTD"},
         {"ttx", gone},
         {"ttx_d", gone},
         {"tt_d.new", gone},
         {"ttx_d.new", gone}}},
  };
  for (const TRecoverCase& t : cases) {
    SCOPED_TRACE(t.what);
    TempDir dir;
    const std::string base = dir.str() + "1_";
    // An ASSERT inside the lambda leaves just the lambda, so a failed write is reported but the
    // case goes on.
    auto put = [&](const char* suffix, const std::string& content) {
      ASSERT_TRUE(ReplaceFileWith(base + suffix, content.data(), content.size()));
    };
    put("w", "W");
    put("c", "C");
    put("w_j", "WJ");
    put("c_j", "CJ");
    put("tt", "TT");
    put("tt_d", "TTD");
    // What a writer stopped mid-way leaves aside.
    put("tt_d.new", "half");
    put("ttx_d.new", "half");
    if (t.output_present) {
      put("xx", "XX");
      put("xx_d", "XXD");
      put("ttx", "TTX");
      put("ttx_d", "TTXD");
    }
    TSwapJournal journal(FilesIn(dir), TLogTo());
    if (t.kind) {
      ASSERT_TRUE(journal.Write(*t.kind, SomeCounters()));
    }
    // This comes after the journal object is built and before Recover, so the raw bytes are what
    // recovery finds on disk.
    if (t.raw) put("jr", *t.raw);
    // The bytes are taken before Recover, which may delete the journal. They are compared later in
    // the rows where recovery fails.
    const std::string journal_bytes =
        IndexFileExists(base + "jr") ? ReadWholeFile(base + "jr") : std::string();

    bool applied = false;
    TJoinCounters got;
    // The callback stands in for the code that stores the counters. It copies them into got, so
    // they can be checked after Recover returns, and its answer decides whether a join may go on
    // to move files.
    bool ok = journal.Recover([&](const TJoinCounters& c) {
      applied = true;
      got = c;
      return t.apply_ok;
    });
    EXPECT_EQ(ok, t.result);
    EXPECT_EQ(applied, t.applied);
    // The values must be those given to Write, which shows that they went through the file and
    // back. In rows without a call got keeps its defaults and is not looked at.
    if (applied) {
      EXPECT_EQ(got.hist_count, 21);
      EXPECT_EQ(got.historyjointcount, 3);
      EXPECT_EQ(got.sumjoin, 4);
      EXPECT_EQ(got.sumjoinstep, 5);
      EXPECT_EQ(got.firstjoin, 10);
      EXPECT_EQ(got.JoinBase, 1.25);
    }
    // A failed recovery keeps the journal for the next open.
    if (!t.result) {
      EXPECT_EQ(ReadWholeFile(base + "jr"), journal_bytes);
    }
    for (const auto& [suffix, content] : t.after) {
      SCOPED_TRACE(suffix);
      if (!content) {
        EXPECT_FALSE(IndexFileExists(base + suffix));
      } else {
        // Existence is asserted first so that a missing file is not mistaken for an empty one,
        // which matters for the main pair after a join, where "" is expected.
        ASSERT_TRUE(IndexFileExists(base + suffix));
        EXPECT_EQ(ReadWholeFile(base + suffix), *content);
      }
    }
  }
}
