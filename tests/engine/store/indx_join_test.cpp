// The segment join: decision, first join by copy, later joins by merge, stop
// requests, recovery of an interrupted swap.
#include <gtest/gtest.h>

#include "engine/store/indx_stream.h"
#include "platform/little_endian.h"
#include "test_support/store_door.h"

namespace {

void AddRow(TINDX& indx, int32_t word, std::initializer_list<int32_t> docs, uint16_t pos = 0) {
  for (int32_t d : docs) ASSERT_TRUE(indx.Store().GetMemory().AddPosting(word, pos, d));
}

bool Merge(TINDX& indx) {
  bool terminated = false;
  return indx.WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, false, false);
}

void Join(TINDX& indx, TIndxBaseThread* thread = nullptr, bool* aborted_out = nullptr) {
  double seconds = 0;
  bool aborted = false;
  indx.NEW_INDX_JOIN(thread, seconds, aborted);
  if (aborted_out) *aborted_out = aborted;
}

}  // namespace

TEST(IndxJoin, LaterJoinsFollowTheCounterFormula) {
  IndxFixture f;
  TINDX& x = *f.indx;
  TINDX::TJoinCounters j = x.Store().GetJoinCounters();
  j.firstjoin = 10;
  j.sumjoin = 1;
  j.sumjoinstep = 2;
  j.historyjointcount = 2;
  std::vector<int> due;
  for (j.hist_count = 11; j.hist_count <= 50; ++j.hist_count) {
    x.Store().SetJoinCounters(j);
    if (x.JoinDue()) {
      due.push_back(j.hist_count);
      j.sumjoin += j.sumjoinstep;
      j.historyjointcount += 1;
      j.sumjoinstep += 1;
    }
  }
  EXPECT_EQ(due, (std::vector<int>{21, 33, 45}));
}

TEST(IndxJoin, FirstJoinDecisionComparesWithTheBase) {
  IndxFixture f;
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 2.0);
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::LastSaveSeconds, 6.0);
  EXPECT_FALSE(f.indx->JoinDue());
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::LastSaveSeconds, 6.1);
  EXPECT_TRUE(f.indx->JoinDue());
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, -1.0);
  EXPECT_FALSE(f.indx->JoinDue());
}

TEST(IndxJoin, JoinsMoveTheMainPairIntoTheJoinPair) {
  IndxFixture f;
  TINDX& x = *f.indx;
  AddRow(x, 10, {1, 2}, 3);
  AddRow(x, 20, {1});
  ASSERT_TRUE(Merge(x));
  SetJoinCounter(x, &TINDX::TJoinCounters::hist_count, 4);
  Join(x);  // first join: a copy
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 2);
  EXPECT_EQ(x.Store().GetJoinCounters().firstjoin, 4);
  EXPECT_EQ(x.Store().GetJoinCounters().sumjoin, 1);
  EXPECT_EQ(x.Store().GetJoinCounters().sumjoinstep, 2);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_w"), 0);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_c"), 0);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_w_j"), 40);

  AddRow(x, 10, {3}, 4);
  AddRow(x, 15, {3});
  ASSERT_TRUE(Merge(x));
  Join(x);  // a merge of both pairs
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 3);
  EXPECT_EQ(x.Store().GetJoinCounters().sumjoin, 3);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_w"), 0);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_w_j"), 60);
  std::vector<int32_t> ids;
  x.Store().ReadWordDocIds(10, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  TIndxWordRec rec;
  ASSERT_TRUE(StorePeer(x).GetJoinDictStream()->ReadRecord(1, rec));
  EXPECT_EQ(rec.WordId, 10);
  EXPECT_EQ(rec.DocCount, 3);
  EXPECT_EQ(rec.PosCount, 3);

  // The header knows of the joins: the join pair survives a reopen.
  f.Reopen();
  EXPECT_EQ(f.indx->Store().GetJoinCounters().historyjointcount, 3);
  f.indx->Store().ReadWordDocIds(15, ids);
  EXPECT_EQ(ids, std::vector<int32_t>{3});
  f.indx->Store().ReadWordDocIds(20, ids);
  EXPECT_EQ(ids, std::vector<int32_t>{1});
}

TEST(IndxJoin, JoinWithEmptyMainPairChangesNothing) {
  IndxFixture f;
  Join(*f.indx);
  EXPECT_EQ(f.indx->Store().GetJoinCounters().historyjointcount, 0);
  EXPECT_EQ(f.indx->Store().GetJoinCounters().sumjoin, 0);
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_w_j"));
}

TEST(IndxJoin, StopDuringJoinLeavesBothPairs) {
  IndxFixture f;
  TINDX& x = *f.indx;
  AddRow(x, 10, {1});
  ASSERT_TRUE(Merge(x));
  Join(x);
  AddRow(x, 10, {2});
  ASSERT_TRUE(Merge(x));
  std::string w = ReadWholeFile(f.dir.str() + "1_w");
  std::string wj = ReadWholeFile(f.dir.str() + "1_w_j");
  TTestThread stopper(1);
  bool aborted = false;
  Join(x, &stopper, &aborted);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w"), w);
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w_j"), wj);
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_xx"));
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 2);
  // Without live indexing the join runs to its end.
  x.Store().SetLivePossible(false);
  TTestThread stopper2(1);
  Join(x, &stopper2, &aborted);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 3);
  std::vector<int32_t> ids;
  x.Store().ReadWordDocIds(10, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
}

TEST(IndxJoin, InterruptedSwapsAreFinishedOnOpen) {
  // A join whose output and journal were written, then the process died
  // before any file was replaced: the next open completes it.
  IndxFixture f;
  TINDX& x = *f.indx;
  AddRow(x, 10, {1});
  ASSERT_TRUE(Merge(x));
  Join(x);
  AddRow(x, 10, {2});
  AddRow(x, 11, {2});
  ASSERT_TRUE(Merge(x));
  // Build the join output by hand: merge the pairs' contents.
  std::vector<int32_t> before;
  x.Store().ReadWordDocIds(10, before);
  ASSERT_EQ(before, (std::vector<int32_t>{1, 2}));
  x.Store().SetLivePossible(false);
  Join(x);  // a finished join, for the expected result
  std::string w_j = ReadWholeFile(f.dir.str() + "1_w_j");
  std::string c_j = ReadWholeFile(f.dir.str() + "1_c_j");
  int32_t hjc = x.Store().GetJoinCounters().historyjointcount;
  f.indx->Store().New_Indx_Close_Files(true);
  // Roll back to "output written, journal written, nothing replaced".
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_xx", w_j.data(), w_j.size()));
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_xx_d", c_j.data(), c_j.size()));
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_w_j", "garbage-old-pair-", 17));
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_w", "x", 1));
  uint8_t jr[kJournalSize] = {};
  platform::le::PutI32(jr, kJournalJoinSwap);
  platform::le::PutI32(jr + 4, x.Store().GetJoinCounters().hist_count);
  platform::le::PutI32(jr + 8, hjc);
  platform::le::PutI32(jr + 12, x.Store().GetJoinCounters().sumjoin);
  platform::le::PutI32(jr + 16, x.Store().GetJoinCounters().sumjoinstep);
  platform::le::PutI32(jr + 20, x.Store().GetJoinCounters().firstjoin);
  platform::le::PutDouble(jr + 24, x.Store().GetJoinCounters().JoinBase);
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_jr", jr, kJournalSize));
  f.Open(true, 3, false);
  EXPECT_EQ(f.indx->Store().GetJoinCounters().historyjointcount, hjc);
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w_j"), w_j);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_w"), 0);
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_jr"));
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(10, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
}

TEST(IndxJoin, StrayJoinOutputWithoutJournalIsDropped) {
  IndxFixture f;
  AddRow(*f.indx, 10, {1});
  ASSERT_TRUE(Merge(*f.indx));
  std::string w = ReadWholeFile(f.dir.str() + "1_w");
  f.indx->Store().New_Indx_Close_Files(true);
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_xx", "half", 4));
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_w_j", "stale", 5));  // no join history
  f.Open(true, 3, false);
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_xx"));
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_w_j"));
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w"), w);
}

TEST(IndxJoin, JoinsInTheMiddleOfADocumentKeepItsHeldBackPostings) {
  IndxFixture f;
  TINDX& x = *f.indx;
  // The first merge is followed by a join (bottom join).
  SetJoinCounter(x, &TINDX::TJoinCounters::JoinBase, 1e-12);
  AddRow(x, 10, {1}, 5);
  AddRow(x, 10, {2}, 6);
  AddRow(x, 11, {2}, 7);  // only the half-inserted document
  AddRow(x, 12, {1});
  x.Store().SetInsertingDocId(2);
  bool terminated = false;
  ASSERT_TRUE(x.WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, true, false));
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 2);
  ASSERT_EQ(x.Store().GetMemory().RowCount(), 2);  // document 2's entries, read back from the dump
  // The document goes on: its next positions join its held-back entry.
  ASSERT_TRUE(x.Store().GetMemory().AddPosting(10, 8, 2));
  ASSERT_TRUE(x.Store().GetMemory().AddPosting(13, 9, 2));
  // A merge that leaves a word in the main pair, then a join at the start of
  // the next merge (top join), both still in the middle of document 2.
  AddRow(x, 20, {1});
  ASSERT_TRUE(x.WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, true, false));
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 2);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_w"), 20);
  SetJoinCounter(x, &TINDX::TJoinCounters::hist_count, 3);
  ASSERT_TRUE(x.JoinDue());
  ASSERT_TRUE(x.WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, true, false));
  EXPECT_EQ(x.Store().GetJoinCounters().historyjointcount, 3);
  ASSERT_TRUE(x.Store().GetMemory().AddPosting(10, 10, 2));
  x.Store().SetInsertingDocId(0);
  ASSERT_TRUE(x.WORDS_TO_FILE_FROM_MEM(nullptr, true, terminated, false, false));
  std::vector<int32_t> ids;
  x.Store().ReadWordDocIds(10, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
  x.Store().ReadWordDocIds(11, ids);
  EXPECT_EQ(ids, std::vector<int32_t>{2});
  x.Store().ReadWordDocIds(13, ids);
  EXPECT_EQ(ids, std::vector<int32_t>{2});
  x.Store().ReadWordDocIds(20, ids);
  EXPECT_EQ(ids, std::vector<int32_t>{1});
  // Document 2 keeps one entry per word, with all of its positions.
  int64_t positions = 0, docs = 0;
  for (TINDXSTREAM* pair : {StorePeer(x).GetJoinDictStream(), StorePeer(x).GetDictStream()}) {
    int oor;
    int32_t index;
    TIndxWordRec rec;
    if (pair->BinarySearch(pair->RecordCount() * kWordRecSize, kWordRecSize, 10, oor, index, true,
                           -1, -1) &&
        pair->ReadRecord(static_cast<uint32_t>(index), rec)) {
      positions += rec.PosCount;
      docs += rec.DocCount;
    }
  }
  EXPECT_EQ(positions, 4);
  EXPECT_GE(docs, 2);
}

// A join at the start of a save (live mode) dumps memory first; searches
// made while the join runs still find the documents only memory holds.
TEST(IndxJoin, SearchesDuringAJoinAtASavesStartFindWhatMemoryHolds) {
  IndxFixture f;
  for (int n = 1; n <= 20; ++n) ASSERT_TRUE(f.Insert(n, GeneratedText(n)));
  ASSERT_TRUE(f.Save());
  for (int n = 21; n <= 30; ++n) ASSERT_TRUE(f.Insert(n, GeneratedText(n)));
  ASSERT_TRUE(f.Save());
  // Any save now takes more than three times the base: the next one starts
  // with the first join.
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e-12);
  for (int n = 31; n <= 45; ++n) ASSERT_TRUE(f.Insert(n, GeneratedText(n)));

  // Looks the words of documents 1 and 31 up each time the save, the join
  // included, lets the driving thread wait.
  class TSearchingThread : public TTestThread {
   public:
    explicit TSearchingThread(IndxFixture& F) : f_(F) { SetIdleWaitWanted(true); }
    std::vector<std::string> wrong;
    int lookups = 0;

   protected:
    double IdleWaitSlow() override {
      ++lookups;
      for (int n : {1, 31}) {
        const std::string word = "uniq" + std::to_string(n) + "q";
        if (f_.Lookup(word) != std::vector<int32_t>{n})
          wrong.push_back(word + " at lookup " + std::to_string(lookups));
      }
      return 0.0;
    }

   private:
    IndxFixture& f_;
  } thread(f);
  bool terminated = false;
  ASSERT_TRUE(f.indx->WORDS_TO_FILE_FROM_MEM(&thread, false, terminated, false, false));
  EXPECT_EQ(f.indx->Store().GetJoinCounters().historyjointcount, 2);
  EXPECT_GT(thread.lookups, 2);
  EXPECT_EQ(thread.wrong, std::vector<std::string>{});
  for (int n : {1, 21, 31, 45})
    EXPECT_EQ(f.Lookup("uniq" + std::to_string(n) + "q"), std::vector<int32_t>{n}) << n;
}
