// The mbox cutter: messages end before an empty line and a "From - " line,
// in any mix of CR LF and LF line ends, wherever the separator falls against the read windows; the
// first message needs its "From - " line; positions are 64-bit, so a
// message past 2 GB of a sparse mailbox is cut at its own position.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "readers/thunderbird/mbox_cutter.h"
#include "test_support/temp_dir.h"

namespace {

// Cuts the whole source the way the mailbox walk does: from 2 (one byte
// into the first "From - " line), then one byte past each separator.
std::vector<std::string> CutAll(const TMailByteSource& Source) {
  std::vector<std::string> out;
  int64_t position = 2;
  TMboxCut cut;
  while (CutMessage(Source, position, cut) && !cut.Message.empty() && out.size() < 100) {
    out.push_back(cut.Message);
    ++position;
  }
  return out;
}

TEST(MboxCutter, CutsAtBothSeparatorKindsAndKeepsTheSeparatorBytesOfTheNextMessage) {
  const std::string crlf = "From - a\r\nS: 1\r\n\r\nbody\r\n\r\nFrom - b\r\nS: 2\r\n\r\nlast\r\n";
  const std::vector<std::string> c = CutAll(TMailBytesInMemory(crlf));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "rom - a\r\nS: 1\r\n\r\nbody");
  EXPECT_EQ(c[1], "\n\r\nFrom - b\r\nS: 2\r\n\r\nlast\r\n");
  EXPECT_EQ(MboxSeparatorRest(c[1]), 3u);

  const std::string lf = "From - a\nS: 1\n\nbody\n\nFrom - b\nS: 2\n\nlast\n";
  const std::vector<std::string> l = CutAll(TMailBytesInMemory(lf));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "rom - a\nS: 1\n\nbody");
  EXPECT_EQ(l[1], "\nFrom - b\nS: 2\n\nlast\n");
  EXPECT_EQ(MboxSeparatorRest(l[1]), 1u);
}

// The line end before the empty line and the empty line's own, in every
// mix: each cuts, also where it straddles the 64 KiB read window, and the
// next message's "From - " line lies MboxSeparatorRest bytes into its cut.
TEST(MboxCutter, EveryMixOfCrLfAndLfBeforeAFromLineIsASeparator) {
  struct Case {
    std::string separator;
    size_t rest;
  } cases[] = {
      {"\n\nFrom - ", 1},
      {"\n\r\nFrom - ", 2},
      {"\r\n\nFrom - ", 2},
      {"\r\n\r\nFrom - ", 3},
  };
  for (const Case& c : cases) {
    for (const size_t at : {size_t{20}, size_t{65536 - 12}, size_t{65536 - 8}, size_t{65536 - 4},
                            size_t{65536 - 1}, size_t{65536}, size_t{65536 + 3}}) {
      std::string box = "From - x\r\n";
      box.resize(at, 'q');
      box += c.separator + "b\r\nS: 2\n\nsecond\n";
      const std::vector<std::string> cuts = CutAll(TMailBytesInMemory(box));
      ASSERT_EQ(cuts.size(), 2u) << at << " " << c.rest;
      EXPECT_EQ(cuts[0], box.substr(1, at - 1)) << at << " " << c.rest;
      EXPECT_EQ(MboxSeparatorRest(cuts[1]), c.rest) << at;
      EXPECT_EQ(cuts[1].substr(c.rest), "From - b\r\nS: 2\n\nsecond\n") << at << " " << c.rest;
    }
  }
  // A "From - " line with no empty line before it, or one inside a line,
  // cuts nothing.
  for (const char* box : {"From - a\nS: 1\n\nbody\nFrom - b\n", "From - a\r\n\r\nx From - b\r\n",
                          "From - a\n\rFrom - b\n", "From - a\n\n\rFrom - b\n"}) {
    const std::vector<std::string> cuts = CutAll(TMailBytesInMemory(box));
    ASSERT_EQ(cuts.size(), 1u) << box;
    EXPECT_EQ(cuts[0], std::string(box).substr(1)) << box;
  }
}

TEST(MboxCutter, TheSecondMessageOfAFileWithAHundredByteFirstOneStartsAtOneHundredAndFive) {
  std::string first = "From - x\r\n";
  first.resize(100, 'a');
  const std::string box = first + "\r\n\r\nFrom - y\r\n\r\nz";
  TMailBytesInMemory source(box);
  int64_t position = 2;
  TMboxCut cut;
  ASSERT_TRUE(CutMessage(source, position, cut));
  EXPECT_EQ(position, 101);  // the separator at offset 100
  ++position;
  ASSERT_TRUE(CutMessage(source, position, cut));
  EXPECT_EQ(position, static_cast<int64_t>(box.size()) + 1);  // ran to the end
  // The walk's key: the cut began at offset 101, three line-end bytes on.
  EXPECT_EQ(101 + static_cast<int64_t>(MboxSeparatorRest(cut.Message)) + 1, 105);
}

TEST(MboxCutter, ASeparatorStraddlingAReadWindowIsFoundAtEveryOffset) {
  const std::string sep = "\r\n\r\nFrom - ";
  for (size_t at = 65536 - sep.size(); at <= 65536 + 1; ++at) {
    std::string box = "From - x\r\n";
    box.resize(at, 'q');
    box += sep + "next\r\n";
    TMailBytesInMemory source(box);
    int64_t position = 2;
    TMboxCut cut;
    ASSERT_TRUE(CutMessage(source, position, cut)) << at;
    EXPECT_EQ(position, static_cast<int64_t>(at) + 1) << at;
    EXPECT_EQ(cut.Message.size(), at - 1) << at;
  }
}

TEST(MboxCutter, AFirstMessageNeedsItsFromLineAndALoneMessageRunsToTheEnd) {
  struct Case {
    std::string box;
    bool cut;
  } cases[] = {
      {"From - x\r\nS: 1\r\n\r\nonly", true},
      {"Subject: no from line\r\n\r\nbody", false},
      // LF LF without "From - " after it is no separator.
      {"From - x\n\nFrom x\n", true},
      {"", false},
  };
  for (const Case& c : cases) {
    TMailBytesInMemory source(c.box);
    int64_t position = 2;
    TMboxCut cut;
    EXPECT_EQ(CutMessage(source, position, cut), c.cut) << c.box;
    if (c.cut) {
      EXPECT_EQ(cut.Message, c.box.substr(1));
      EXPECT_EQ(position, static_cast<int64_t>(c.box.size()) + 1);
    }
  }
  // A position at or past the end cuts nothing.
  const std::string box = "From - x\r\n";
  int64_t position = static_cast<int64_t>(box.size()) + 1;
  TMboxCut cut;
  EXPECT_FALSE(CutMessage(TMailBytesInMemory(box), position, cut));
}

TEST(MboxCutter, AMessagePastTwoGigabytesOfASparseMailboxIsCutAtItsSixtyFourBitPosition) {
  TempDir tmp;
  const std::string path = tmp.str() + "Inbox";
  const int64_t far = (int64_t{1} << 31) + 4096;  // past 2 GB: a 32-bit position goes negative
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string first = "From - a\r\nSubject: first\r\n\r\nbody\r\n";
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(ftruncate(fd, far), 0);
    const std::string second = "\r\n\r\nFrom - b\r\nSubject: far away\r\n\r\nfar body\r\n";
    ASSERT_EQ(pwrite(fd, second.data(), second.size(), far), static_cast<ssize_t>(second.size()));
    close(fd);
  }
  TMailFileBytes file(path);
  ASSERT_TRUE(file.Valid());
  // The key of the far message: its "From - " line, 1-based.
  const int64_t key = far + 4 + 1;
  int64_t position = key + 1;
  TMboxCut cut;
  ASSERT_TRUE(CutMessage(file, position, cut));
  EXPECT_EQ(cut.Message, "rom - b\r\nSubject: far away\r\n\r\nfar body\r\n");
  EXPECT_GT(position, far);
}

}  // namespace
