// Document insertion, saving, reopening and joining, through the store's
// own operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "platform/utf8.h"
#include "test_support/store_door.h"

namespace {

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i <= text.size(); ++i) {
    size_t len = i < text.size() ? platform::WordCharLenAt(text, i) : 0;
    if (len) {
      cur.append(text, i, len);
      i += len - 1;
    } else if (!cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
  }
  return out;
}

}  // namespace

TEST(IndxInsert, RoundTripThroughSavesJoinsAndReopen) {
  IndxFixture f;
  // The first merge that takes any time is followed by a join.
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e-12);
  const int kDocs = 3000;
  std::vector<std::string> texts(kDocs + 1);
  for (int n = 1; n <= kDocs; ++n) {
    texts[n] = GeneratedText(n, 30 + n % 50);
    ASSERT_TRUE(f.Insert(n, texts[n])) << n;
    if (n % 700 == 0) {
      ASSERT_TRUE(f.Save()) << n;
    }
  }
  ASSERT_TRUE(f.Save());
  EXPECT_GT(f.indx->Store().GetJoinCounters().historyjointcount, 0);
  f.Reopen();
  EXPECT_EQ(f.indx->Store().GetLastDocId(), kDocs);
  EXPECT_EQ(f.indx->Store().GetSearchDocs().Count(), kDocs);
  // Every word of every document lists exactly the documents that hold it,
  // in ascending order, across the join pair, the main pair and memory.
  std::map<std::string, std::set<int32_t>> expected;
  for (int n = 1; n <= kDocs; ++n) {
    for (const std::string& w : WordsOf(texts[n])) expected[platform::LowerKeepLength(w)].insert(n);
  }
  std::map<int32_t, std::set<int32_t>> by_id;  // words that share a stem share an id
  for (const auto& [w, docs] : expected) by_id[f.WordId(w)].insert(docs.begin(), docs.end());
  for (const auto& [id, docs] : by_id) {
    std::vector<int32_t> ids;
    ASSERT_TRUE(f.indx->Store().ReadWordDocIds(id, ids)) << id;
    ASSERT_EQ(ids, std::vector<int32_t>(docs.begin(), docs.end())) << id;
  }
  for (int n = 1; n <= kDocs; n += 97) EXPECT_EQ(f.StoredText(n), texts[n] + " ");
  // Everything saved before the last join lies in the join pair; the main
  // pair holds only what was merged since.
  EXPECT_GT(IndexFileSize(f.dir.str() + "1_w_j"), IndexFileSize(f.dir.str() + "1_w"));
}

TEST(IndxInsert, FirstDocumentOfANewIndex) {
  IndxFixture f;
  EXPECT_TRUE(IndexFileExists(f.dir.str() + "1_d"));
  EXPECT_TRUE(IndexFileExists(f.dir.str() + "1_b"));
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 0);
  EXPECT_EQ(f.indx->Store().GetBinsSize(), 0u);
  ASSERT_TRUE(f.Insert(1, "hello world"));
  TIndxDocRec rec;
  ASSERT_TRUE(f.indx->Store().ReadDocRecord(1, rec));  // from memory
  EXPECT_EQ(rec.DocId, 1);
  EXPECT_EQ(rec.TextLength, 12u);  // a blank appended after the last word
  EXPECT_EQ(rec.Title, "hello world");
  EXPECT_EQ(rec.Name, "/home/u/docs/file1.txt");
  EXPECT_EQ(f.Lookup("hello"), std::vector<int32_t>{1});
}

TEST(IndxInsert, FragmentsAndEmptyTexts) {
  IndxFixture f;
  struct Case {
    std::string text;
    uint32_t length;
    uint32_t fragments;
  };
  std::string words;
  while (words.size() < 7000) words += "abcdefghi ";
  const Case cases[] = {
      {"", 1, 0},
      {"-", 1, 0},
      {std::string(7000, 'a'), 7001, 2},  // 3,000 at the blank, then 4,001
      {words, static_cast<uint32_t>(words.size()), 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // The insertion borrows the document's text: it gets it back as it
    // was, without the blank the body scan adds.
    TSpiderFile d = f.Doc(n, c.text);
    ASSERT_TRUE(f.indx->PROC_INSERT_DOC(nullptr, d, -1));
    EXPECT_EQ(d.Text, c.text) << n;
    TIndxDocRec rec;
    ASSERT_TRUE(f.indx->Store().ReadDocRecord(n, rec));
    EXPECT_EQ(rec.TextLength, c.length) << n;
    EXPECT_EQ(rec.CoordBytes, 4 * c.fragments) << n;
    if (c.fragments == 0) {
      EXPECT_EQ(rec.FragmentBytes, 0u);
    }
  }
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(f.StoredText(3), std::string(7000, 'a') + " ");
  EXPECT_EQ(f.StoredText(4), words);
}

// The stored text of a document comes back byte for byte from its fragments
// whichever inflater reads them: libdeflate in one call (the readers' usual
// path) and zlib step by step (taken when a stream does not fit the first
// room), before and after the bins are saved. The cases sit on the fragment
// size: one character, exactly 3,000 and 3,001 bytes, bytes that do not
// compress, and a three-byte character cut by the fragment end at 3,000.
TEST(IndxInsert, FragmentsRoundTripThroughBothInflaters) {
  std::string three_thousand;
  while (three_thousand.size() < kFragmentChars) three_thousand += "text of words ";
  three_thousand.resize(kFragmentChars - 1);
  three_thousand += ' ';
  std::string noise(7000, '\0');
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  // "\xE2\x80\x94" (an em dash, a separator) at bytes 2,998 to 3,000: the
  // first fragment ends after its first two bytes.
  std::string cut(2998, 'a');
  for (size_t i = 5; i < cut.size(); i += 6) cut[i] = ' ';
  cut += "\xE2\x80\x94 tail of the text";
  ASSERT_EQ(cut.substr(kFragmentChars - 2, 4), "\xE2\x80\x94 ");
  while (cut.size() < 6500) cut += " more";
  cut += ' ';

  struct TCase {
    const char* name;
    std::string text;
    std::vector<size_t> fragments;  // decompressed lengths
  };
  const std::vector<TCase> cases = {
      {"one character", "x", {2}},  // a blank follows a final word character
      {"exactly 3,000", three_thousand, {3000}},
      {"3,001", three_thousand + ".", {3001}},
      {"incompressible", noise, {}},
      {"character cut at 3,000", cut, {3000, 3000, cut.size() - 6000}},
  };
  IndxFixture f;
  for (size_t n = 1; n <= cases.size(); ++n) {
    ASSERT_TRUE(f.Insert(static_cast<int>(n), cases[n - 1].text));
  }
  for (bool saved : {false, true}) {
    if (saved) {
      ASSERT_TRUE(f.Save());
    }
    const std::string bins =
        ReadWholeFile(f.dir.str() + "1_b") +
        std::string(reinterpret_cast<const char*>(f.indx->Store().GetMemory().BinsData()),
                    f.indx->Store().GetMemory().BinsUsed());
    for (size_t n = 1; n <= cases.size(); ++n) {
      const TCase& c = cases[n - 1];
      SCOPED_TRACE(std::string(c.name) + (saved ? " saved" : " in memory"));
      TIndxDocRec rec;
      ASSERT_TRUE(f.indx->Store().ReadDocRecord(static_cast<int32_t>(n), rec));
      ASSERT_GE(rec.TextLength, c.text.size());
      ASSERT_LE(rec.BinOffset + rec.CoordBytes + rec.FragmentBytes, bins.size());
      const auto* entry = reinterpret_cast<const uint8_t*>(bins.data()) + rec.BinOffset;
      const uint32_t count = rec.CoordBytes / 4;
      ASSERT_GT(count, 0u);
      if (!c.fragments.empty()) {
        EXPECT_EQ(count, c.fragments.size());
      }
      std::string by_libdeflate, by_zlib;
      std::vector<uint8_t> whole_buf, steps_buf;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = platform::le::Get32(entry + 4 * i);
        const uint32_t to =
            i + 1 < count ? platform::le::Get32(entry + 4 * (i + 1)) : rec.FragmentBytes;
        ASSERT_LE(from, to);
        const uint8_t* stream = entry + rec.CoordBytes + from;
        size_t len = 0;
        // The room of the text left, as the whole-text reader gives it.
        ASSERT_TRUE(ZInflateWhole(stream, to - from, rec.TextLength - by_libdeflate.size(),
                                  whole_buf, 256, len));
        by_libdeflate.append(reinterpret_cast<const char*>(whole_buf.data()), len);
        if (i < c.fragments.size()) {
          EXPECT_EQ(len, c.fragments[i]) << i;
        } else if (i + 1 < count) {
          EXPECT_EQ(len, kFragmentChars) << i;
        }
        // A first room of 1 byte: zlib has to grow the room to the end.
        const int64_t stepped = ZInflateSteps(stream, to - from, 1, steps_buf, len);
        ASSERT_GE(stepped, 0);
        ASSERT_EQ(static_cast<size_t>(stepped), len);
        by_zlib.append(reinterpret_cast<const char*>(steps_buf.data()), len);
      }
      ASSERT_EQ(by_libdeflate.size(), rec.TextLength);
      EXPECT_EQ(by_libdeflate.substr(0, c.text.size()), c.text);
      EXPECT_EQ(by_zlib, by_libdeflate);
      EXPECT_EQ(f.StoredText(static_cast<int32_t>(n)), by_libdeflate);
    }
  }
}

TEST(IndxInsert, StopInTheBodyLeavesNothingBehind) {
  IndxFixture f;
  ASSERT_TRUE(f.Insert(1, "first document"));
  TTestThread stopper(40);
  TSpiderFile stopped = f.Doc(2, GeneratedText(2, 200));
  EXPECT_FALSE(f.indx->PROC_INSERT_DOC(&stopper, stopped, -1));
  EXPECT_EQ(stopped.Text, GeneratedText(2, 200));
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 1);
  EXPECT_EQ(f.indx->Store().GetMemory().DocCount(), 1);
  EXPECT_EQ(f.indx->Store().GetSearchDocs().Count(), 1);
  EXPECT_EQ(f.indx->Store().GetInsertingDocId(), 0);
  for (int32_t i = 0; i < f.indx->Store().GetMemory().RowCount(); ++i)
    EXPECT_NE(f.indx->Store().GetMemory().Row(i).LastDocId, 2);
  ASSERT_TRUE(f.Insert(2, "second document"));
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 2);
  EXPECT_EQ(f.Lookup("second"), std::vector<int32_t>{2});
}

TEST(IndxInsert, LengthTestUsesTheStoredNameOfTheCategory) {
  IndxFixture f;
  TSpiderFile d = f.Doc(1, "text");
  d.Path = "/" + std::string(254, 'p');  // 255 bytes: indexed
  EXPECT_TRUE(f.indx->PROC_INSERT_DOC(nullptr, d, -1));
  d.Path = "/" + std::string(255, 'p');  // 256 bytes: refused
  EXPECT_FALSE(f.indx->PROC_INSERT_DOC(nullptr, d, -1));
  // A mail item keeps a stale long path from an earlier file: still indexed.
  TSpiderFile mail = d;
  mail.Category = icMail;
  mail.Format = ifThunderbird;
  mail.Title = MakeMailTitle(false, 17, "subject words");
  mail.Key = "1234";
  mail.SenderName = "Ann";
  EXPECT_TRUE(f.indx->PROC_INSERT_DOC(nullptr, mail, -1));
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 2);
  // A mail subject word is found as a body word and in its field.
  EXPECT_EQ(f.Lookup("subject"), std::vector<int32_t>{2});
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(FieldTermId(fldSubject, "subject"), ids);
  EXPECT_EQ(ids, std::vector<int32_t>{2});
}

TEST(IndxInsert, TableEntryFailureIsReportedAndTheIdListedDeleted) {
  IndxFixture f;  // update mode: an empty table has room for 2,000 entries
  for (int n = 1; n <= 2000; ++n) ASSERT_TRUE(f.Insert(n, "w" + std::to_string(n)));
  // The table must be written to make room; make that write fail.
  ASSERT_TRUE(std::filesystem::create_directory(f.dir.str() + "1_sd.new"));
  EXPECT_FALSE(f.Insert(2001, "last one"));
  EXPECT_TRUE(f.indx->Store().GetSearchDocs().IsDeleted(2001));
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 2001);
}

TEST(IndxInsert, DocumentThatWouldPassFourGigabytesIsRefused) {
  IndxFixture f;
  StorePeer(*f.indx).SetBinsSize(0xFFFFFFFFu - 10);
  EXPECT_FALSE(f.Insert(1, "some text that needs more than ten bytes compressed"));
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 0);
  EXPECT_TRUE(f.Lookup("some").empty());
}

TEST(IndxInsert, WordsFullInTheMiddleOfADocument) {
  IndxFixture f;
  // 30,000 words of document 1, then 20,000 of document 2: the 40,000 rows
  // fill in the middle of document 2.
  std::string one = "shared ", two = "shared ";
  for (int i = 0; i < 30000; ++i) one += "a" + std::to_string(i) + "y ";
  for (int i = 0; i < 20000; ++i) two += "b" + std::to_string(i) + "y ";
  ASSERT_TRUE(f.Insert(1, one));
  ASSERT_TRUE(f.Insert(2, two));
  EXPECT_GE(f.indx->Store().GetJoinCounters().hist_count, 1);
  // Only the held-back words of document 2 stay in memory.
  EXPECT_LT(f.indx->Store().GetMemory().RowCount(), 20100);
  ASSERT_TRUE(f.Insert(3, "after shared"));
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(f.Lookup("shared"), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(f.Lookup("a29999y"), std::vector<int32_t>{1});
    EXPECT_EQ(f.Lookup("b0y"), std::vector<int32_t>{2});
    EXPECT_EQ(f.Lookup("b19999y"), std::vector<int32_t>{2});
    ASSERT_TRUE(f.Save());
    f.Reopen();
  }
}

TEST(IndxInsert, ADocumentWithMoreWordsThanMemoryIsStoredWithWhatFits) {
  IndxFixture f;
  std::string big;
  for (int i = 0; i < 45000; ++i) big += "z" + std::to_string(i) + "y ";
  ASSERT_TRUE(f.Insert(1, big));
  EXPECT_EQ(f.Lookup("z0y"), std::vector<int32_t>{1});
  EXPECT_TRUE(f.Lookup("z44999y").empty());
  EXPECT_EQ(f.StoredText(1), big);
}
