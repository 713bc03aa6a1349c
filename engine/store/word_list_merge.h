// TWordListMerge: one save of the word lists in memory into the main pair
// "_w"/"_c". When a join is due first, the lists are dumped to "_tt"/"_tt_d",
// the pairs joined and the lists read back. The main pair and the sorted
// lists are then merged record by record into the output "_xx"/"_xx_d"
// (in the middle of a document the entries of the document being inserted
// are held back in memory), the swap is recorded in the journal and the
// output renamed over the main pair under the full lock (within a run the
// postings file it replaces stays as "_c_s", and the next merge writes its
// output over that file rather than into a new one); memory is then
// cleared or keeps the held-back entries, and a join follows when the join
// rule says so. Run by the indexing thread through
// TIndxStore::INDX_PROC_WORDS_TO_FILE.
#pragma once

#include <cstdint>

class TIndxStore;
class TIndxBaseThread;
class TMemoryFile;
struct TIndxWordRec;
struct TWordRow;

class TWordListMerge {
 public:
  // Indx must outlive the merge; Thread (may be null) gives the idle waits
  // and the terminate flag. Middle: a document is being inserted; Final:
  // the last save of a run; Join: join before the merge (a live run decides
  // this itself).
  TWordListMerge(TIndxStore& Indx, TIndxBaseThread* Thread, bool Middle, bool Final, bool Join)
      : indx_(Indx), thread_(Thread), middle_(Middle), final_(Final), join_(Join) {}
  TWordListMerge(const TWordListMerge&) = delete;
  TWordListMerge& operator=(const TWordListMerge&) = delete;

  // Saves once; false when the words stay in memory (failed or terminated).
  bool Run();
  // A terminated live run stopped the save.
  bool Terminated() const { return terminated_; }
  // The join before the merge was decided and the save stopped within it.
  bool JoinPending() const { return join_; }

 private:
  // The join before the merge; false when the save stops there.
  bool JoinFirst();
  // Merges the main pair and the lists into "_xx"/"_xx_d" and syncs them.
  bool MergeIntoOutput();
  // Renames the output over the main pair and settles memory; false when
  // the rename failed (the journal stays for the next open).
  bool SwapIn(bool Bottom);
  bool Abandon();
  // Renames the main postings kept from the merge before as the output's
  // postings file; false when there are none to take.
  bool TakeSpareAsOutput();

  // The merge steps; each works on the cursors below.
  bool Stop(int Step);
  bool CopySourceTo(uint64_t End);
  // The part of a row that is written: without the held-back entry of the
  // document being inserted (false: nothing to write).
  bool RowPart(const TWordRow& Row, int32_t& Len, int32_t& Docs, int32_t& Pos);
  bool WriteRecord(const TIndxWordRec& Rec);
  bool WriteNewRow(const TWordRow& Row, uint64_t At);

  TIndxStore& indx_;
  TIndxBaseThread* thread_;
  const bool middle_;
  const bool final_;
  bool join_;
  bool terminated_ = false;
  // Entries of the document being inserted were held back in memory.
  bool held_back_ = false;
  // Idle waits of the merge, not counted in its seconds.
  double waited_ = 0;
  int32_t inserting_ = 0;

  // While MergeIntoOutput runs: the main pair's postings, the output, and
  // how far they have got.
  TMemoryFile* src_ = nullptr;
  TMemoryFile* out_rec_ = nullptr;
  TMemoryFile* out_post_ = nullptr;
  uint64_t src_pos_ = 0;  // source postings before this are copied
  uint64_t shift_ = 0;    // new postings written so far
};
