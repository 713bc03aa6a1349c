/*
 * Stores small documents through an index fixture and reads them back as whole text, snippet or
 * header, checking the text, the hits and the placeholder title given on failure. Save() puts
 * documents into files, while those inserted after it are read from memory, so the order of the
 * two calls picks the source. Reads within a test share one view, so leftovers of an earlier read
 * would show. The last test only merges lists of term indexes.
 */
#include "engine/doc_read_back.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/indx_fields.h"
#include "indx_fixture.h"

namespace {

// Filler words with "needle" at byte NeedleAt, Size bytes in all.
std::string TextWithNeedle(size_t NeedleAt, size_t Size) {
  std::string t;
  while (t.size() < NeedleAt) t += "filler ";
  // The cut can fall inside a word, so the last byte becomes a blank to keep "needle" a word of
  // its own: at 4000 the text ends in "fil", which turns into "fi ". NeedleAt must be at least 1,
  // since back() needs a byte.
  t.resize(NeedleAt);
  t.back() = ' ';
  t += "needle ";
  while (t.size() < Size) t += "filler ";
  t.resize(Size);
  return t;
}

const std::vector<THitTerm> kNeedle{{"needl", 1, kWordKindLatin}};

}  // namespace

TEST(DocReadBack, FullTextFromFileAndFromMemory) {
  IndxFixture fx;
  const std::string saved = TextWithNeedle(4000, 7000);
  ASSERT_TRUE(fx.Insert(1, saved));
  ASSERT_TRUE(fx.Save());
  const std::string unsaved = "a short needle text";
  ASSERT_TRUE(fx.Insert(2, unsaved));
  TDocReadBuffers buf;
  TDocView view;
  // Entry 0 is an index into kNeedle; the two 41s are the first and last block of the window.
  const uint16_t pos[] = {0, 41, 41};
  ASSERT_TRUE(ReadDocFull(*fx.indx, 1, pos, 3, kNeedle, buf, view));
  EXPECT_EQ(view.Text, fx.StoredText(1));
  EXPECT_EQ(view.Text.substr(0, saved.size()), saved);
  ASSERT_EQ(view.Hits.Recs.size(), 1u);
  EXPECT_EQ(int32_t{view.Hits.Recs[0].Pos}, 4001);
  EXPECT_EQ(view.Hits.Recs[0].Len, 6);
  EXPECT_EQ(view.Hits.Recs[0].Color, 1);

  // No positions means no terms to look for: the text holds "needle", yet the hits must come back
  // empty.
  ASSERT_TRUE(ReadDocFull(*fx.indx, 2, nullptr, 0, kNeedle, buf, view));
  EXPECT_EQ(view.Text, fx.StoredText(2));
  EXPECT_EQ(view.Text.substr(0, unsaved.size()), unsaved);
  EXPECT_TRUE(view.Hits.Recs.empty());

  EXPECT_FALSE(ReadDocFull(*fx.indx, 99, nullptr, 0, kNeedle, buf, view));
  EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
  EXPECT_TRUE(view.Text.empty());
}

TEST(DocReadBack, SnippetAroundTheWindowWithEndMarker) {
  IndxFixture fx;
  ASSERT_TRUE(fx.Insert(1, TextWithNeedle(4000, 7000)));
  ASSERT_TRUE(fx.Insert(2, "tiny needle"));
  TDocReadBuffers buf;
  TDocView view;
  const uint16_t block = BodyBlockPosition(4001, icDocuments);
  const uint16_t pos[] = {0, block, block};
  ASSERT_TRUE(ReadDocFragment(*fx.indx, 1, pos, 3, kNeedle, buf, view));
  EXPECT_EQ(view.Text.size(), 250u);
  ASSERT_EQ(view.Hits.Recs.size(), 2u);
  // SnippetStart counts from 0 and Pos from 1 within the snippet: a snippet starting at 3900 would
  // put the needle at 101.
  EXPECT_EQ(int32_t{view.Hits.Recs[0].Pos}, 4000 - view.SnippetStart + 1);
  EXPECT_EQ(view.Text.substr(static_cast<size_t>(view.Hits.Recs[0].Pos - 1), 6), "needle");
  // The last record is the end marker: no length, no colour, and Pos carries the snippet's start
  // in the whole text.
  EXPECT_EQ(int32_t{view.Hits.Recs[1].Pos}, view.SnippetStart);
  EXPECT_EQ(view.Hits.Recs[1].Len, 0);
  EXPECT_EQ(view.Hits.Recs[1].Color, 0);

  ASSERT_TRUE(ReadDocFragment(*fx.indx, 2, nullptr, 0, kNeedle, buf, view));
  EXPECT_EQ(view.Text.substr(0, 11), "tiny needle");
  EXPECT_EQ(view.SnippetStart, 0);
  EXPECT_TRUE(view.Hits.Recs.empty());
}

TEST(DocReadBack, WindowPastTheFragmentTableUsesTheLastFragment) {
  IndxFixture fx;
  const std::string text = TextWithNeedle(10, 3500);
  ASSERT_TRUE(fx.Insert(1, text));
  TDocReadBuffers buf;
  TDocView view;
  const uint16_t pos[] = {0, 200, 200};
  ASSERT_TRUE(ReadDocFragment(*fx.indx, 1, pos, 3, kNeedle, buf, view));
  EXPECT_EQ(view.SnippetStart, static_cast<int32_t>(fx.StoredText(1).size()) - 250);
  EXPECT_EQ(view.Text.size(), 250u);
}

TEST(DocReadBack, HeaderCacheServesOnlyRecordsItRead) {
  IndxFixture fx;
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(fx.Insert(n, "doc " + std::to_string(n)));
  ASSERT_TRUE(fx.Save());
  TDocHeaderCache cache;
  cache.Capacity = 10;
  TDocView view;
  ASSERT_TRUE(ReadDocHeader(*fx.indx, 1, view, true, cache));
  // Only three records exist on disk, so the fill stops below the capacity of 10.
  EXPECT_EQ(cache.Count, 3);
  EXPECT_EQ(view.DocRec.DocId, 1);
  for (int n = 4; n <= 5; ++n) ASSERT_TRUE(fx.Insert(n, "doc " + std::to_string(n)));
  ASSERT_TRUE(fx.Save());
  // Id 5 lies inside FirstId .. FirstId + Capacity - 1 but was never read.
  ASSERT_TRUE(ReadDocHeader(*fx.indx, 5, view, true, cache));
  EXPECT_EQ(view.DocRec.DocId, 5);
  EXPECT_EQ(cache.FirstId, 5);
  ASSERT_TRUE(ReadDocHeader(*fx.indx, 2, view, false, cache));
  EXPECT_EQ(view.DocRec.DocId, 2);
  EXPECT_FALSE(ReadDocHeader(*fx.indx, 40, view, true, cache));
  EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
}

TEST(DocReadBack, CorruptFragmentIsLoggedNotFatal) {
  IndxFixture fx;
  ASSERT_TRUE(fx.Insert(1, TextWithNeedle(4000, 7000)));
  ASSERT_TRUE(fx.Save());
  TIndxDocRec rec;
  ASSERT_TRUE(fx.indx->ReadDocRecord(1, rec));
  const std::string first_fragment = fx.StoredText(1).substr(0, 3000);
  {
    // Overwrite the start of the second fragment.
    std::fstream f(fx.dir.str() + "1_b", std::ios::in | std::ios::out | std::ios::binary);
    std::string table(rec.CoordBytes, '\0');
    f.seekg(rec.BinOffset);
    f.read(table.data(), rec.CoordBytes);
    // The entry begins with a table of four-byte offsets, one per fragment, counted from the
    // table's end; the second lies at byte 4.
    const uint32_t second = indx_le::Get32(reinterpret_cast<const uint8_t*>(table.data()) + 4);
    f.seekp(rec.BinOffset + rec.CoordBytes + second);
    // The stream closes with this block, which flushes the eight bytes to the file before the
    // document is read again.
    f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  }
  TDocReadBuffers buf;
  TDocView view;
  // The whole-text read keeps what came before the damage, but the snippet below lies in the
  // damaged fragment and has nothing to return.
  ASSERT_TRUE(ReadDocFull(*fx.indx, 1, nullptr, 0, kNeedle, buf, view));
  EXPECT_EQ(view.Text, first_fragment);
  const uint16_t pos[] = {0, 41, 41};
  EXPECT_FALSE(ReadDocFragment(*fx.indx, 1, pos, 3, kNeedle, buf, view));
  EXPECT_TRUE(view.Text.empty());
}

TEST(DocReadBack, RowColumnTermsJoinBodyAndColumnTerms) {
  TQueryTerms terms;
  for (const char* t : {"run", "report", "run", "title"}) {
    terms.push_back(std::make_unique<TQueryTerm>());
    terms.back()->Text = t;
  }
  TColumnHitLists lists{};
  lists[0][0] = 3;  // column 0 lists terms 1, 2, 3; term 2 repeats body term 0's text
  lists[0][1] = 1;
  lists[0][2] = 2;
  lists[0][3] = 3;
  lists[1][0] = 1;
  lists[1][1] = 3;
  std::array<TColumnTerms, kDocViewColumns> out{};
  const uint16_t pos[] = {0, 5, 9};
  BuildRowColumnTerms(pos, 3, terms, lists, 2, out);
  // Body term 0 comes first, then the column's terms; 2 is dropped because "run" is already there.
  EXPECT_EQ(std::vector<uint16_t>(out[0].Terms.begin(), out[0].Terms.begin() + out[0].Count),
            (std::vector<uint16_t>{0, 1, 3}));
  EXPECT_EQ(std::vector<uint16_t>(out[1].Terms.begin(), out[1].Terms.begin() + out[1].Count),
            (std::vector<uint16_t>{0, 3}));

  BuildRowColumnTerms(nullptr, 0, terms, lists, 2, out);
  // Count is 3 as in the first call, so Terms[1] tells the two apart: without body terms, term 2
  // repeats nothing and stays.
  EXPECT_EQ(out[0].Count, 3);
  EXPECT_EQ(out[0].Terms[1], 2);
}
