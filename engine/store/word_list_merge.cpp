// TWordListMerge: saving the word lists in memory into the main pair, with
// the joins before and after it.
#include "engine/store/word_list_merge.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/common/memory_file.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "engine/store/indx_store.h"
#include "platform/little_endian.h"

namespace {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool TWordListMerge::Stop(int Step) {
  if (!thread_) return false;
  waited_ += thread_->IdleWait();
  if (indx_.LivePossible && thread_->IsTerminated()) {
    if (indx_.Log.Wants(5))
      indx_.Log("[INDX_PROC_WORDS_TO_FILE] Teminated = " + std::to_string(Step), 5);
    terminated_ = true;
    return true;
  }
  return false;
}

bool TWordListMerge::CopySourceTo(uint64_t End) {
  if (End <= src_pos_) return true;
  double w = 0;
  bool ok = src_->CopyRange(*out_post_, static_cast<uint32_t>(src_pos_), w, indx_.LivePossible,
                            thread_, false, static_cast<uint32_t>(End - src_pos_));
  waited_ += w;
  if (!ok) {
    if (thread_ && indx_.LivePossible && thread_->IsTerminated()) {
      indx_.Log("[INDX_PROC_WORDS_TO_FILE] Teminated = 11", 5);
      terminated_ = true;
    } else {
      TIoError failure = src_->Failure();
      failure.Note(out_post_->Failure());
      indx_.LogWriteFailure("[INDX_PROC_WORDS_TO_FILE] Write of the merge output failed", failure);
    }
    return false;
  }
  src_pos_ = End;
  return true;
}

bool TWordListMerge::RowPart(const TWordRow& Row, int32_t& Len, int32_t& Docs, int32_t& Pos) {
  Len = Row.Used;
  Docs = Row.DocCount;
  Pos = Row.PosCount;
  if (middle_ && inserting_ != 0 && Row.LastDocId == inserting_) {
    held_back_ = true;
    if (Docs < 2) return false;
    Len -= Row.LastEntryBytes();
    Docs -= 1;
    if (Pos > 0) Pos -= Row.LastDocPosCount;
  }
  return true;
}

bool TWordListMerge::WriteRecord(const TIndxWordRec& Rec) {
  uint8_t b[kWordRecSize];
  Rec.Encode(b);
  return out_rec_->Write(b, kWordRecSize);
}

bool TWordListMerge::WriteNewRow(const TWordRow& Row, uint64_t At) {
  int32_t len, docs, pos;
  if (!RowPart(Row, len, docs, pos)) return true;
  TIndxWordRec rec;
  rec.WordId = Row.WordId;
  rec.Offset = static_cast<uint32_t>(At + shift_);
  rec.Length = static_cast<uint32_t>(len);
  rec.PosCount = pos;
  rec.DocCount = docs;
  if (!WriteRecord(rec) || !out_post_->WriteKept(Row.Data(), static_cast<size_t>(len)))
    return false;
  shift_ += static_cast<uint64_t>(len);
  return true;
}

bool TWordListMerge::MergeIntoOutput() {
  TIndxStore& x = indx_;
  // "_xx" is created before "_xx_d".
  TBigFileStream rec_stream(x.FilePath(TIndexFile::JoinOut), kFileModeCreate, *x.Files);
  // The main postings kept from before this run's last merge take the
  // output: written over from the start and cut to its length, their blocks
  // serve again, where a new file would be given new blocks and the old
  // file's be freed (and, on a disk mounted with "discard", discarded).
  const bool reuse = TakeSpareAsOutput();
  TBigFileStream post_stream(x.FilePath(TIndexFile::JoinOutPostings),
                             reuse ? kFileModeReadWriteShareRead : kFileModeCreate, *x.Files);
  if (reuse && !post_stream.IsOpen())
    post_stream =
        TBigFileStream(x.FilePath(TIndexFile::JoinOutPostings), kFileModeCreate, *x.Files);
  rec_stream.WriteBehind(TBigFileStream::kWriteBehindStep);
  post_stream.WriteBehind(TBigFileStream::kWriteBehindStep);
  if (!rec_stream.IsOpen() || !post_stream.IsOpen() || !x.DictStream || !x.DictStream->IsOpen()) {
    x.LogWriteFailure("[INDX_PROC_WORDS_TO_FILE] Cannot create the merge output",
                      TakeFailure({&rec_stream, &post_stream}));
    return false;
  }
  TMemoryFile src(x.DictStream->PostStream.get(), 1000000);
  TMemoryFile out_rec(&rec_stream, 2000000);
  // Rows of memory are handed to out_post as kept bytes: only this thread
  // changes them, and not before out_post is flushed below.
  TMemoryFile out_post(&post_stream, 5000000);
  src_ = &src;
  out_rec_ = &out_rec;
  out_post_ = &out_post;
  src_pos_ = 0;
  shift_ = 0;
  struct TClearCursors {
    TWordListMerge& m;
    ~TClearCursors() { m.src_ = m.out_rec_ = m.out_post_ = nullptr; }
  } clear_cursors{*this};

  TINDXMEMORY& memory = x.Memory;
  const uint32_t nrec = x.DictStream->RecordCount();
  const int32_t rows = memory.RowCount();
  constexpr uint32_t kBlock = 50000;
  // Every byte used is read from the dictionary first.
  auto block =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kBlock) * kWordRecSize);
  int32_t r = 0;
  // The rows' postings lie apart in the arena, in no order of word id: the
  // row a few ahead is asked for while this one is written.
  constexpr int32_t kPrefetchAhead = 8;
  auto next_row = [&] {
    ++r;
    if (r + kPrefetchAhead < rows) __builtin_prefetch(memory.Row(r + kPrefetchAhead).Data());
  };
  for (int32_t i = 0; i < kPrefetchAhead && i < rows; ++i) __builtin_prefetch(memory.Row(i).Data());

  uint64_t expected = 0;  // where the next record's postings must start
  for (uint32_t first = 1; first <= nrec; first += kBlock) {
    if (Stop(1)) return false;
    uint32_t count = std::min(kBlock, nrec - first + 1);
    size_t bytes = static_cast<size_t>(count) * kWordRecSize;
    if (x.DictStream->RecStream->ReadAt(block.get(), bytes,
                                        static_cast<int64_t>(first - 1) * kWordRecSize) !=
        static_cast<int64_t>(bytes)) {
      x.LogWriteFailure("[INDX_PROC_WORDS_TO_FILE] Cannot read the dictionary",
                        x.DictStream->RecStream.get());
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // Every record's offset is checked. Records below the next row's word
      // stay as they are but for their offset, which moves by what the rows
      // before them added: they are shifted where they lie and written as
      // one run.
      const uint32_t run = i;
      uint8_t* at = block.get() + static_cast<size_t>(i) * kWordRecSize;
      for (; i < count; ++i, at += kWordRecSize) {
        const uint32_t offset = platform::le::Get32(at + kWordRecOffsetAt);
        if (offset != expected) {
          x.Log("[INDX_PROC_WORDS_TO_FILE] Dictionary postings out of order", TIndxLog::kError);
          return false;
        }
        if (r < rows && platform::le::GetI32(at + kWordRecIdAt) >= memory.Row(r).WordId) break;
        expected = static_cast<uint64_t>(offset) + platform::le::Get32(at + kWordRecLengthAt);
        platform::le::Put32(at + kWordRecOffsetAt, static_cast<uint32_t>(offset + shift_));
      }
      if (i > run && !out_rec.Write(block.get() + static_cast<size_t>(run) * kWordRecSize,
                                    static_cast<size_t>(i - run) * kWordRecSize))
        return false;
      if (i == count) break;
      // A record the rows reach (its offset checked above).
      TIndxWordRec rec = TIndxWordRec::Decode(block.get() + i * kWordRecSize);
      expected = static_cast<uint64_t>(rec.Offset) + rec.Length;
      while (r < rows && memory.Row(r).WordId < rec.WordId) {
        if (Stop(2)) return false;
        if (!CopySourceTo(rec.Offset) || !WriteNewRow(memory.Row(r), rec.Offset)) return false;
        next_row();
      }
      TIndxWordRec out = rec;
      out.Offset = static_cast<uint32_t>(rec.Offset + shift_);
      if (r < rows && memory.Row(r).WordId == rec.WordId) {
        const TWordRow& row = memory.Row(r);
        int32_t len, docs, pos;
        bool has = RowPart(row, len, docs, pos);
        if (has) {
          out.Length += static_cast<uint32_t>(len);
          out.PosCount += pos;
          out.DocCount += docs;
        }
        if (!WriteRecord(out)) return false;
        if (has) {
          if (Stop(3)) return false;
          if (!CopySourceTo(expected) || !out_post.WriteKept(row.Data(), static_cast<size_t>(len)))
            return false;
          shift_ += static_cast<uint64_t>(len);
        }
        next_row();
      } else if (!WriteRecord(out)) {
        return false;
      }
    }
  }
  if (!CopySourceTo(expected)) return false;
  while (r < rows) {
    if (Stop(4)) return false;
    if (!WriteNewRow(memory.Row(r), expected)) return false;
    next_row();
  }
  bool ok = out_rec.Flush() && out_post.Flush() && !src.Failed();
  if (ok && reuse && post_stream.Size64() != static_cast<int64_t>(out_post.Written()))
    ok = post_stream.Truncate(static_cast<uint32_t>(out_post.Written()));
  if (out_rec.TooBig() || out_post.TooBig())
    x.Log("[INDX_PROC_WORDS_TO_FILE] Dictionary would pass 4 GB, merge refused", TIndxLog::kError);
  if (!ok) {
    x.LogWriteFailure("[INDX_PROC_WORDS_TO_FILE] Write of the merge output failed",
                      TakeFailure({&rec_stream, &post_stream, x.DictStream->PostStream.get()}));
    return false;
  }
  // Both files go to the disk together: the first sync waits for the
  // other's data too.
  rec_stream.Handle().StartWriteback();
  post_stream.Handle().StartWriteback();
  ok = rec_stream.Sync() && post_stream.Sync();
  if (!ok) x.WriteError.Note(TakeFailure({&rec_stream, &post_stream}));
  return ok;
}

bool TWordListMerge::TakeSpareAsOutput() {
  TIndxStore& x = indx_;
  const std::string& spare = x.FilePath(TIndexFile::PostingsSpare);
  const int names = IndexFileLinkCount(spare);
  if (names < 0) return false;
  // A second name of the main postings (a swap that stopped between the
  // link and the rename) is only dropped: those bytes are in use.
  if (names != 1) {
    x.Files->Remove(spare, nullptr);
    return false;
  }
  return x.Files->Rename(spare, x.FilePath(TIndexFile::JoinOutPostings), nullptr);
}

bool TWordListMerge::JoinFirst() {
  TIndxStore& x = indx_;
  x.Log("[INDX_PROC_WORDS_TO_FILE] Deside to make Join, that was terminated last time", 5);
  std::vector<std::pair<int32_t, int32_t>> kept;
  if (middle_) {
    x.Log("[INDX_PROC_WORDS_TO_FILE] Save last_doc_pos etc. cause not_insert_last_doc=true", 4);
    for (int32_t i = 0; i < x.Memory.RowCount(); ++i)
      kept.emplace_back(x.Memory.Row(i).LastDocId, x.Memory.Row(i).LastDocPosCount);
  }
  {
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Memory.RebuildHash();  // dumped and read back in row order
  }
  // Memory keeps its words through the join, so that searches meanwhile
  // still find the documents they hold; the dump is what a stop during the
  // join leaves of them, and what memory is read back from afterwards.
  if (!x.WORDS_FAST_FROM_MEM_TO_FILE(true)) {
    x.SaveFailed = true;
    return false;
  }
  double seconds = x.LastJoinSeconds;
  bool aborted = false;
  x.NEW_INDX_JOIN(thread_, seconds, aborted);
  x.LastJoinSeconds = seconds;
  x.Log("[INDX_PROC_WORDS_TO_FILE] after JOIN, ReallocMem", 3);
  x.Log("[INDX_WORDS_TO_FILE] Try ReAlloc Words Mem", TIndxLog::kDetail);
  {
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Indx_Alloc_Mem(false, true, false, false);
    x.WORDS_FROM_FILE_TO_MEM(-1);
    if (middle_) {
      for (int32_t i = 0; i < x.Memory.RowCount() && i < static_cast<int32_t>(kept.size()); ++i) {
        x.Memory.MutableRow(i).LastDocId = kept[i].first;
        x.Memory.MutableRow(i).LastDocPosCount = kept[i].second;
      }
    }
    x.Memory.SortWLists();
  }
  x.Log("[INDX_WORDS_TO_FILE] ReAlloc Words Mem", TIndxLog::kDetail);
  x.Log("[INDX_PROC_WORDS_TO_FILE] Join made, words updateted from file", 4);
  if (aborted && thread_ && thread_->IsTerminated()) {
    x.Log("[INDX_PROC_WORDS_TO_FILE][WordsInsertionTerminated]", 4);
    terminated_ = true;
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Memory.RebuildHash();
    return false;
  }
  return true;
}

bool TWordListMerge::Abandon() {
  TIndxStore& x = indx_;
  x.Log("[INDX_PROC_WORDS_TO_FILE][WordsInsertionTerminated]", 4);
  {
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Memory.RebuildHash();
  }
  x.DeleteJoinOutput();
  if (!terminated_) x.SaveFailed = true;
  return false;
}

bool TWordListMerge::SwapIn(bool Bottom) {
  TIndxStore& x = indx_;
  TIndxLockGuard lock(x, TIndxLockKind::Full);
  x.Log("[INDX_PROC_WORDS_TO_FILE] Try Close Search Conns Files", TIndxLog::kDetail);
  x.CloseSearchConnFiles(false);
  x.Log("[INDX_PROC_WORDS_TO_FILE] Close Search Conns Files, Try Change File", TIndxLog::kDetail);
  // Within a run the postings being replaced are kept for the next merge;
  // the run's last save and the saves of live mode keep none.
  const bool keep = !final_ && IsRunMode(x.WorkMode.load());
  bool swapped =
      x.DictStream->SwapIn(x.FilePath(TIndexFile::JoinOut), x.FilePath(TIndexFile::JoinOutPostings),
                           keep ? x.FilePath(TIndexFile::PostingsSpare) : std::string());
  x.Log("[INDX_PROC_WORDS_TO_FILE] Change File, Try Open Search Conns Files", TIndxLog::kDetail);
  x.OpenSearchConnFiles(false);
  x.Log("[INDX_PROC_WORDS_TO_FILE] Open Search Conns Files", TIndxLog::kDetail);
  if (!swapped) {
    // The journal stays: the next open finishes the renames.
    x.LogWriteFailure("[INDX_PROC_WORDS_TO_FILE] Rename failed", x.DictStream->Failure);
    x.SaveFailed = true;
    x.Memory.RebuildHash();
    return false;
  }
  x.Journal.Drop();
  x.Log("[INDX_PROC_WORDS_TO_FILE] Try Realloc Words Mem", TIndxLog::kDetail);
  if (final_ || Bottom) {
    if (held_back_ && !final_) {
      x.Log("[INDX_PROC_WORDS_TO_FILE] PreserveWordsForLastDocId Before Join", 4);
      x.Memory.PreserveWordsForLastDocId(inserting_, false);
      if (!x.WORDS_FAST_FROM_MEM_TO_FILE()) x.Memory.RebuildHash();
    } else {
      x.Memory.Clear(false, true, false);
    }
  } else if (held_back_) {
    x.Log("[INDX_PROC_WORDS_TO_FILE] PreserveWordsForLastDocId", 4);
    x.Memory.PreserveWordsForLastDocId(inserting_, true);
  } else {
    x.Indx_Alloc_Mem(false, true, false, false);
  }
  x.Log("[INDX_PROC_WORDS_TO_FILE] Realloc Words Mem", TIndxLog::kDetail);
  return true;
}

bool TWordListMerge::Run() {
  TIndxStore& x = indx_;
  terminated_ = false;
  if (x.Log.Wants(5))
    x.Log("[INDX_PROC_WORDS_TO_FILE] INSERT WORDS TO FILE START, wcount=" +
              std::to_string(x.Memory.RowCount()),
          5);
  if (x.LivePossible) join_ = x.JoinDue();
  inserting_ = x.InsertingDocId.load(std::memory_order_relaxed);

  if (join_ && !JoinFirst()) return false;

  join_ = false;
  // The join counters change under lock kind 1: a search reads them
  // (GetJoinCounters) holding only its connection's lock, which lock kind 1
  // takes too. This thread is their only writer, so it reads them unlocked.
  if (x.Join.LastSaveSeconds != 0) {
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Join.LastSaveSeconds = 0;
  }
  if (x.Memory.RowCount() == 0) {
    x.Log("[INDX_PROC_WORDS_TO_FILE] NO WORDS, Try ReAlloc Words", TIndxLog::kDetail);
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    if (final_) {
      x.Files->Remove(x.FilePath(TIndexFile::PostingsSpare), nullptr);
      x.Memory.Clear(false, true, false);
    } else {
      x.Indx_Alloc_Mem(false, true, false, false);
    }
    x.Log("[INDX_PROC_WORDS_TO_FILE] Exit", TIndxLog::kDetail);
    x.DeleteFastDump();
    return true;
  }

  double start = NowSeconds();
  waited_ = 0;
  held_back_ = false;
  if (!MergeIntoOutput()) return Abandon();
  {
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Join.LastSaveSeconds = std::max(0.0, NowSeconds() - start - waited_);
    x.Join.hist_count++;
  }
  bool bottom = x.JoinDue();

  x.Log("[INDX_PROC_WORDS_TO_FILE] Words Saved To File, Try Rename It To Indx Dict File",
        TIndxLog::kDetail);
  if (!x.WriteJournal(kJournalMergeSwap, &x.WriteError)) {
    {
      TIndxLockGuard lock(x, TIndxLockKind::Full);
      x.Join.hist_count--;
    }
    return Abandon();
  }
  if (!SwapIn(bottom)) return false;
  if (thread_) thread_->IdleWait();
  x.Log("[INDX_PROC_WORDS_TO_FILE] END of INSERT WORDS TO FILE", TIndxLog::kDetail);

  if (bottom) {
    x.Log("[INDX_PROC_WORDS_TO_FILE] Bottom Join", 4);
    double seconds = x.LastJoinSeconds;
    bool aborted = false;
    x.NEW_INDX_JOIN(thread_, seconds, aborted);
    x.LastJoinSeconds = seconds;
    if (!final_) {
      x.Log("[INDX_PROC_WORDS_TO_FILE] after JOIN, ReallocMem", TIndxLog::kDetail);
      x.Log("[INDX_WORDS_TO_FILE] Try ReAlloc Words Mem", TIndxLog::kDetail);
      TIndxLockGuard lock(x, TIndxLockKind::Full);
      if (x.Memory.RowCount() == 0) {
        x.Indx_Alloc_Mem(false, true, false, false);
        if (held_back_) x.WORDS_FROM_FILE_TO_MEM(inserting_);
      }
      x.Log("[INDX_WORDS_TO_FILE] ReAlloc Words Mem", TIndxLog::kDetail);
    }
  } else if (x.Join.JoinBase == -2.0 || x.Join.JoinBase == -1.0) {
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    x.Join.JoinBase = x.Join.JoinBase == -2.0 ? -1.0 : x.Join.LastSaveSeconds;
  }
  // Memory's words are in the dictionary now (or, held back, in memory
  // again): a dump read back earlier is saved.
  x.DeleteFastDump();
  return true;
}
