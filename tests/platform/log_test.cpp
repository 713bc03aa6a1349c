#include "platform/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string kBanner = "[" + std::string(67, '#') + "]\r\n";

}  // namespace

TEST(TIndxLog, DisabledWritesNothing) {
  TempDir dir;
  TIndxLog log;
  log.SetFolder(dir.path());
  log.Write("[TEST] nothing", 0);
  EXPECT_FALSE(fs::exists(dir.path() / "log_0.txt"));
}

TEST(TIndxLog, FirstWriteCreatesFileWithBannerAndLine) {
  TempDir dir;
  TIndxLog log;
  log.SetFolder(dir.path());
  log.SetEnabled(true);
  log.Write("[TEST] hello", 0);
  std::string text = ReadAll(dir.path() / "log_0.txt");
  ASSERT_EQ(text.rfind(kBanner, 0), 0u);
  std::string line = text.substr(kBanner.size());
  // "hh:nn:ss:zzz " then the message and CR LF.
  ASSERT_EQ(line.size(), 13u + 12u + 2u);
  EXPECT_EQ(line[2], ':');
  EXPECT_EQ(line[5], ':');
  EXPECT_EQ(line[8], ':');
  EXPECT_EQ(line[12], ' ');
  EXPECT_EQ(line.substr(13), "[TEST] hello\r\n");
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(dir.path() / "log_0.txt").permissions() & fs::perms::all);
}

TEST(TIndxLog, SecondObjectWritesItsOwnBanner) {
  TempDir dir;
  for (int i = 0; i < 2; ++i) {
    TIndxLog log;
    log.SetFolder(dir.path());
    log.SetEnabled(true);
    log.Write("a", 0);
    log.Write("b", 0);
  }
  std::string text = ReadAll(dir.path() / "log_0.txt");
  size_t first = text.find(kBanner);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find(kBanner, first + 1), std::string::npos);
}

TEST(TIndxLog, RollsOverAfterTwentyThousandBlocks) {
  struct Case {
    size_t existing_bytes;
    const char* expect_file;
  } cases[] = {
      {2560000, "log_0.txt"},  // 20,000 blocks: still appended
      {2560127, "log_0.txt"},  // still 20,000 whole blocks
      {2560128, "log_1.txt"},  // 20,001 blocks: next file
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      std::ofstream out(dir.path() / "log_0.txt", std::ios::binary);
      out << std::string(c.existing_bytes, 'x');
    }
    TIndxLog log;
    log.SetFolder(dir.path());
    log.SetEnabled(true);
    log.Write("rolled", 0);
    std::string text = ReadAll(dir.path() / c.expect_file);
    EXPECT_NE(text.find("rolled\r\n"), std::string::npos) << c.existing_bytes;
  }
}

TEST(TIndxLog, RollSkipsFullFilesAndKeepsNumber) {
  TempDir dir;
  for (const char* name : {"log_0.txt", "log_1.txt"}) {
    std::ofstream out(dir.path() / name, std::ios::binary);
    out << std::string(2560128, 'x');
  }
  TIndxLog log;
  log.SetFolder(dir.path());
  log.SetEnabled(true);
  log.Write("third", 0);
  EXPECT_EQ(log.Number(), 2);
  EXPECT_NE(ReadAll(dir.path() / "log_2.txt").find("third"), std::string::npos);
  log.Reset();
  EXPECT_EQ(log.Number(), 0);
  EXPECT_FALSE(log.Enabled());
}

TEST(TIndxLog, BoundedKeepsOneOlderFileHoweverMuchIsWritten) {
  TempDir dir;
  TIndxLog log;
  log.SetFolder(dir.path());
  log.SetBounded(true);
  log.SetEnabled(true);
  // More than two files' worth of lines: the full file moves aside each time.
  const std::string body(1000, 'b');
  const size_t limit = static_cast<size_t>((TIndxLog::kMaxBlocks + 1) * TIndxLog::kBlockSize);
  const int lines = static_cast<int>(limit * 5 / 2 / body.size());
  for (int i = 0; i < lines; ++i) log.Write(std::to_string(i) + " " + body, 0);
  log.Write("last line", 0);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"log_0.txt", "log_1.txt"}));
  EXPECT_EQ(log.Number(), 0);
  const size_t line_size = 13 + body.size() + 8 + 2;
  for (const char* name : {"log_0.txt", "log_1.txt"})
    EXPECT_LE(fs::file_size(dir.path() / name), limit + line_size) << name;
  // The older file was full; the newest line is in the current one.
  EXPECT_GE(fs::file_size(dir.path() / "log_1.txt"), limit);
  EXPECT_NE(ReadAll(dir.path() / "log_0.txt").find("last line\r\n"), std::string::npos);
}

TEST(TIndxLog, LinesAboveTheLevelLimitAreDropped) {
  struct Case {
    int max_level;
    int level;
    bool written;
  } cases[] = {
      {1, 0, true}, {1, 1, true}, {1, 2, false}, {1, 9, false}, {9, 9, true}, {0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_level) + " " + std::to_string(c.level));
    TempDir dir;
    TIndxLog log;
    log.SetFolder(dir.path());
    log.SetEnabled(true);
    log.SetMaxLevel(c.max_level);
    EXPECT_EQ(log.Wants(c.level), c.written);
    log.Write("levelled", c.level);
    const std::string text =
        fs::exists(dir.path() / "log_0.txt") ? ReadAll(dir.path() / "log_0.txt") : "";
    EXPECT_EQ(text.find("levelled") != std::string::npos, c.written) << text;
  }
}

// The logger builds a message given as a callable only for a line the log
// keeps: a detail line of a log at the user's level, of a log switched off,
// or of no log at all costs no string.
TEST(TLogTo, AMessageIsBuiltOnlyForALineThatIsKept) {
  struct Case {
    bool enabled;
    int max_level;
    bool null_log;
    int level;
    bool built;
  } cases[] = {
      {true, 1, false, TIndxLog::kDetail, false},
      {true, 9, false, TIndxLog::kDetail, true},
      {false, 9, false, 0, false},
      {true, 1, true, 0, false},
      {true, 0, false, TIndxLog::kError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_level) + " " + std::to_string(c.level));
    TempDir dir;
    TIndxLog log;
    log.SetFolder(dir.path());
    log.SetEnabled(c.enabled);
    log.SetMaxLevel(c.max_level);
    int builds = 0;
    auto build = [&builds] {
      ++builds;
      return std::string("Exception built");
    };
    TLogTo(c.null_log ? nullptr : &log)(build, c.level);
    EXPECT_EQ(builds, c.built ? 1 : 0);
    const std::string text =
        fs::exists(dir.path() / "log_0.txt") ? ReadAll(dir.path() / "log_0.txt") : "";
    EXPECT_EQ(text.find("Exception built") != std::string::npos, c.built) << text;
  }
}

// A prefixed logger opens each line with its tag; a one-line logger folds
// each run of line breaks (and the blanks after it) into one space, none at
// either end of the message, so a name from a mail or a file cannot start
// a line of its own.
TEST(TLogTo, APrefixOpensEachLineAndOneLineFoldsTheBreaks) {
  struct Case {
    const char* prefix;
    bool one_line;
    std::string message;
    std::string written;
  } cases[] = {
      {"[ITEM_ACTION] ", false, "saved", "[ITEM_ACTION] saved"},
      {"", true, "a\r\n  b\n\tc", "a b c"},
      {"", true, "a \r\nb", "a b"},
      {"[T] ", true, "\r\nhead and tail\n", "[T] head and tail"},
      {"[T] ", true, "a\r\n\r\n", "[T] a"},
      {"", false, "kept", "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    TIndxLog log;
    log.SetFolder(dir.path());
    log.SetEnabled(true);
    TLogTo to(&log);
    if (*c.prefix) to = to.WithPrefix(c.prefix);
    if (c.one_line) to = to.OneLine();
    to(c.message, TIndxLog::kNotice);
    to([&] { return c.message; }, TIndxLog::kNotice);
    const std::string text = ReadAll(dir.path() / "log_0.txt");
    const std::string line = " " + c.written + "\r\n";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << text;
    EXPECT_EQ(to.Sink(), &log);
  }
}

// A line is kept or dropped by the level its caller gives, whatever its
// words say: a failure given as a detail goes with the details, a step
// given as an error stays at the user's level.
TEST(TIndxLog, ALinesLevelIsTheOneItsCallerGives) {
  struct Case {
    const char* text;
    int level;
    bool written_at_users_level;
  } cases[] = {
      {"Exception TINDXSpider.ReadSource filename=/a", TIndxLog::kError, true},
      {"[INDX_FLASH_FINISH] Can't write the live changes", TIndxLog::kDetail, false},
      {"[SPIDER] a/b is not indexed: it lies in /proc", TIndxLog::kNotice, true},
      {"[INDX_PROC_INSERT_DOC] Try Write Coord to TempBin", TIndxLog::kDetail, false},
      {"[SEARCH_THREAD] End,Try Del mode=1", TIndxLog::kError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (int max_level : {1, 9}) {
      TempDir dir;
      TIndxLog log;
      log.SetFolder(dir.path());
      log.SetEnabled(true);
      log.SetMaxLevel(max_level);
      log.Write(c.text, c.level);
      const std::string text =
          fs::exists(dir.path() / "log_0.txt") ? ReadAll(dir.path() / "log_0.txt") : "";
      EXPECT_EQ(text.find(c.text) != std::string::npos, c.written_at_users_level || max_level == 9)
          << max_level;
    }
  }
}
