// TIndxStore: saving memory to the index files (records to "_d", texts to "_b",
// word lists merged into "_w"/"_c" or dumped to "_tt"/"_tt_d") and reading a
// dump back. The merge itself is TWordListMerge (engine/store/word_list_merge.h).
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/common/memory_file.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_store.h"
#include "engine/store/word_list_merge.h"
#include "platform/date_time.h"
#include "platform/file_handle.h"

namespace {

double Idle(TIndxBaseThread* Thread) {
  return Thread ? Thread->IdleWait() : 0.0;
}

// Appends Count bytes at the end of Stream; on any failure the file is cut
// back to its old size. False when the write failed or would pass 4 GB - 1.
bool AppendWhole(TBigFileStream& Stream, const uint8_t* Data, uint64_t Count, bool& TooBig) {
  TooBig = false;
  int64_t size = Stream.Size64();
  if (size < 0) return false;
  if (static_cast<uint64_t>(size) + Count > kMaxIndexFileSize) {
    TooBig = true;
    return false;
  }
  if (Count == 0) return true;
  int64_t n = Stream.WriteAt(Data, Count, size);
  if (n != static_cast<int64_t>(Count)) {
    Stream.Truncate(static_cast<uint32_t>(size));
    return false;
  }
  return true;
}

}  // namespace

bool TIndxStore::TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Interrupted, bool Fast) {
  if (Log.Wants(3)) Log("[TO_FILE_FROM_MEM] Begin, words=" + std::to_string(Memory.RowCount()), 3);
  SaveFailed = false;
  // Records and texts go first: a saved word never names a document that has
  // no record in "_d".
  bool docs_ok = true;
  if (!DocsSaved) {
    docs_ok = INDX_BIN_TO_FILE(true, false, false);
    docs_ok = docs_ok && INDX_DOCS_TO_FILE(true);
    if (docs_ok) SaveStep("records written");
  }
  bool words_ok = false;
  if (!WordsSaved && docs_ok) {
    bool terminated = false;
    words_ok = WORDS_TO_FILE_FROM_MEM(Thread, true, terminated, false, Interrupted || Fast);
  }
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  // A save that failed leaves the run unfinished: the header says so. A run
  // stays marked here in any case: its end clears the flag only once the
  // document table is on disk too (WriteRunComplete).
  const bool failed = !docs_ok || SaveFailed;
  if (failed)
    Log(WriteError.After("[TO_FILE_FROM_MEM] Save failed, the run counts as interrupted"),
        TIndxLog::kError);
  const bool run = IsRunMode(WorkMode);
  bool header_ok = WriteIndxHeaderInfo(IndexName, TotalChars, Interrupted || failed || run,
                                       WorkMode, platform::NowDateTime());
  if (header_ok) SaveStep("header written");
  if (words_ok) WordsSaved = true;
  if (docs_ok) DocsSaved = true;
  return docs_ok && header_ok && !SaveFailed;
}

int32_t TIndxStore::FirstUnsavedWordsDocId() {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  // Every row's entries ascend by document id, and every document has
  // postings: the smallest id in memory that the fast dump does not hold is
  // the first document whose words are not on disk. Entries of the dump
  // (read back at the start of live mode) come first in their rows.
  // Only live mode reads a dump back.
  const int32_t dumped = LivePossible ? DumpedThrough : 0;
  int32_t first = 0;
  for (int32_t i = 0; i < Memory.RowCount(); ++i) {
    const int32_t next = RowPrefixThrough(Memory.Row(i), dumped).NextId;
    if (next > 0 && (first == 0 || next < first)) first = next;
  }
  return first;
}

int32_t TIndxStore::CountDocsWithUnsavedWords() {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  const int32_t first = FirstUnsavedWordsDocId();
  if (first == 0) return 0;
  const int64_t size = DocsStream ? DocsStream->Size64() : -1;
  const int64_t stored = size > 0 ? size / static_cast<int64_t>(kDocRecSize) : 0;
  int32_t count = 0;
  for (int32_t i = 0; i < SearchDocs.Count(); ++i) {
    const TSearchDocRec& r = SearchDocs.Record(i);
    if (r.DocId >= first && r.DocId <= stored && r.State != kDocDeleted) ++count;
  }
  return count;
}

bool TIndxStore::INDX_DOCS_TO_FILE(bool Clear) {
  Log("[INDX_DOC_TO_FILE] Try Doct To File From Mem", TIndxLog::kDetail);
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  SavePhase.store(kSavePhaseItems);
  bool ok = true;
  int32_t count = Memory.DocCount();
  if (count > 0) {
    bool too_big = false;
    ok = DocsStream && TruncateDocsToWholeRecords() &&
         AppendWhole(*DocsStream, Memory.DocRecord(0), static_cast<uint64_t>(count) * kDocRecSize,
                     too_big);
    if (too_big)
      Log("[INDX_DOCS_TO_FILE] \"_d\" would pass 4 GB, records kept in memory", TIndxLog::kError);
  }
  if (ok) {
    if (count > 0) SavedWrites.fetch_add(1, std::memory_order_relaxed);
    if (Clear) {
      Memory.Clear(true, false, false);
    } else {
      Memory.SetSize(TINDXMEMORY::kMaxDocs, 0, 0, true, false, false, false);
    }
  } else {
    LogWriteFailure("[INDX_DOCS_TO_FILE] Write failed, records kept in memory", DocsStream.get());
    SaveFailed = true;
  }
  SavePhase.store(kSavePhaseNone);
  Log("[INDX_DOCS_TO_FILE] Docs To File From Mem", TIndxLog::kDetail);
  return ok;
}

bool TIndxStore::INDX_BIN_TO_FILE(bool Clear, bool CoordsStraight, bool FragsStraight) {
  Log("[INDX_BIN_TO_FILE] Try ", TIndxLog::kDetail);
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  SavePhase.store(kSavePhaseViews);
  bool ok = BinsStream != nullptr;
  int64_t before = ok ? BinsStream->Size64() : -1;
  ok = ok && before >= 0;
  bool too_big = false;
  uint64_t total = static_cast<uint64_t>(Memory.BinsUsed()) +
                   (CoordsStraight ? Memory.TempCoordsUsed() : 0) +
                   (FragsStraight ? Memory.TempFragsUsedCount() : 0);
  if (ok && static_cast<uint64_t>(before) + total > kMaxIndexFileSize) {
    too_big = true;
    ok = false;
  }
  if (ok) ok = AppendWhole(*BinsStream, Memory.BinsData(), Memory.BinsUsed(), too_big);
  if (ok && CoordsStraight)
    ok = AppendWhole(*BinsStream, Memory.TempCoordsData(), Memory.TempCoordsUsed(), too_big);
  if (ok && FragsStraight)
    ok = AppendWhole(*BinsStream, Memory.TempFragsData(), Memory.TempFragsUsedCount(), too_big);
  if (!ok) {
    if (before >= 0 && BinsStream) BinsStream->Truncate(static_cast<uint32_t>(before));
    LogWriteFailure(too_big ? "[INDX_BIN_TO_FILE] \"_b\" would pass 4 GB, texts kept in memory"
                            : "[INDX_BIN_TO_FILE] Write failed, texts kept in memory",
                    BinsStream.get());
    SaveFailed = true;
  } else {
    if (total > 0) SavedWrites.fetch_add(1, std::memory_order_relaxed);
    if (Clear) {
      Memory.Clear(false, false, true);
    } else {
      Memory.SetSize(0, 0, TINDXMEMORY::kMaxBins, false, false, true, false);
    }
  }
  SavePhase.store(kSavePhaseNone);
  Log("[INDX_BIN_TO_FILE] Do it", TIndxLog::kDetail);
  return ok;
}

bool TIndxStore::WORDS_TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Final, bool& Terminated,
                                        bool Middle, bool Fast) {
  Terminated = false;
  if (Fast && Final && LivePossible) {
    Log("[INDX_WORDS_TO_FILE] be_fast, exit", 3);
    return false;
  }
  Log("[INDX_WORDS_TO_FILE] not be_fast, continue", 3);
  // The records and texts of every complete document in memory go first.
  if (Memory.BinsUsed() > 0 && !INDX_BIN_TO_FILE(false, false, false)) return false;
  if (Memory.DocCount() > 0 && !INDX_DOCS_TO_FILE(false)) return false;

  bool dump = !Fast && LivePossible && WorkMode == kWorkModeLive && Final;
  if (dump) Log("[INDX_WORDS_TO_FILE] be_fast_temp_file, save fast in temp", 3);
  SavePhase.store(kSavePhaseDictionary);
  Idle(Thread);
  bool result;
  if (dump) {
    result = WORDS_FAST_FROM_MEM_TO_FILE();
  } else {
    Log("[INDX_WORDS_TO_FILE] Try SortWLists", TIndxLog::kDetail);
    {
      TIndxLockGuard lock(*this, TIndxLockKind::Full);
      Memory.SortWLists();
    }
    Log("[INDX_WORDS_TO_FILE] SortWLists", TIndxLog::kDetail);
    Idle(Thread);
    bool join = false;
    result = INDX_PROC_WORDS_TO_FILE(Thread, Terminated, join, Middle, Final) && !Terminated;
  }
  Idle(Thread);
  SavePhase.store(kSavePhaseNone);
  if (result) SavedWrites.fetch_add(1, std::memory_order_relaxed);
  if (result && !Final && OnWordsSaved) OnWordsSaved();
  return result;
}

void TIndxStore::DeleteJoinOutput() {
  Files->Remove(FilePath(TIndexFile::JoinOutPostings), nullptr);
  Files->Remove(FilePath(TIndexFile::JoinOut), nullptr);
}

bool TIndxStore::INDX_PROC_WORDS_TO_FILE(TIndxBaseThread* Thread, bool& Terminated, bool& JoinFlag,
                                         bool Middle, bool Final) {
  TWordListMerge merge(*this, Thread, Middle, Final, JoinFlag);
  bool ok = merge.Run();
  Terminated = merge.Terminated();
  JoinFlag = merge.JoinPending();
  return ok;
}

bool TIndxStore::WORDS_FAST_FROM_MEM_TO_FILE(bool KeepMemory) {
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Begin...", 5);
  if (Memory.RowCount() == 0) {
    // Nothing in memory: an older dump holds nothing memory still needs.
    DeleteFastDump();
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    if (!KeepMemory) Memory.Clear(false, true, false);
    return true;
  }
  // The new dump is written whole beside the old one (which holds words
  // memory still has, read back at the last start), and the journal makes
  // the two renames one step: a stop at any moment leaves the old pair or
  // the new one, never one half of each.
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 1...", 3);
  Files->Remove(FilePath(TIndexFile::FastDumpOut), nullptr);
  Files->Remove(FilePath(TIndexFile::FastDumpOutPostings), nullptr);
  if (Log.Wants(5))
    Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 3... wcount=" + std::to_string(Memory.RowCount()) +
            ", possize=" + std::to_string(Memory.PostingsSize()),
        5);
  TReplaceFile post(FilePath(TIndexFile::FastDumpOutPostings), *Files);
  std::vector<uint8_t> recs(static_cast<size_t>(Memory.RowCount()) * kWordRecSize);
  uint32_t offset = 0;
  for (int32_t i = 0; i < Memory.RowCount(); ++i) {
    const TWordRow& row = Memory.Row(i);
    TIndxWordRec rec;
    rec.WordId = row.WordId;
    rec.Offset = offset;
    rec.Length = static_cast<uint32_t>(row.Used);
    rec.PosCount = row.PosCount;
    rec.DocCount = row.DocCount;
    rec.Encode(recs.data() + static_cast<size_t>(i) * kWordRecSize);
    post.Write(row.Data(), static_cast<size_t>(row.Used));
    offset += rec.Length;
  }
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 4...", 3);
  TIoError failure;
  bool ok = post.Commit();
  if (!ok) failure.Note(post.Failure());
  ok = ok && ReplaceFileWith(FilePath(TIndexFile::FastDumpOut), recs.data(), recs.size(), &failure,
                             *Files);
  if (ok) SaveStep("dump written");
  ok = ok && WriteJournal(kJournalFastDumpSwap, &failure);
  if (!ok) {
    LogWriteFailure("[WORDS_FAST_FROM_MEM_TO_FILE] Write failed, words kept in memory", failure);
    Files->Remove(FilePath(TIndexFile::FastDumpOut), nullptr);
    Files->Remove(FilePath(TIndexFile::FastDumpOutPostings), nullptr);
    SaveFailed = true;
    return false;
  }
  SaveStep("dump journal written");
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 5...", 3);
  ok = Files->Rename(FilePath(TIndexFile::FastDumpOutPostings),
                     FilePath(TIndexFile::FastDumpPostings), &failure);
  if (ok) SaveStep("dump postings renamed");
  ok = ok &&
       Files->Rename(FilePath(TIndexFile::FastDumpOut), FilePath(TIndexFile::FastDump), &failure);
  if (ok) {
    Files->SyncFolder(FilePath(TIndexFile::FastDump), nullptr);
    Journal.Drop();
    DumpedThrough = LastDocId;
    SaveStep("dump swapped");
  } else {
    // The journal stays: the next open finishes the swap.
    LogWriteFailure(
        "[WORDS_FAST_FROM_MEM_TO_FILE] Cannot swap the new dump in, words kept in memory", failure);
    SaveFailed = true;
    return false;
  }
  if (!KeepMemory) {
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    Memory.Clear(false, true, false);
  }
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] End...", 3);
  return true;
}

namespace {

// Checks that a dump's postings block holds exactly DocCount entries and
// PosCount positions in ascending document order.
bool PostingsBlockValid(const uint8_t* p, uint32_t len, int32_t doc_count, int32_t pos_count) {
  uint32_t at = 0;
  int32_t docs = 0;
  int64_t positions = 0;
  int64_t prev = -1;
  while (at < len) {
    if (len - at < 4) return false;
    int32_t id = platform::le::GetI32(p + at);
    if (id <= prev) return false;
    prev = id;
    at += 4;
    if (pos_count > 0) {
      if (len - at < 4) return false;
      int32_t n = platform::le::GetI32(p + at);
      at += 4;
      if (n < 0 || static_cast<uint64_t>(n) * 2 > len - at) return false;
      at += static_cast<uint32_t>(n) * 2;
      positions += n;
    }
    ++docs;
  }
  return docs == doc_count && positions == pos_count && docs > 0;
}

}  // namespace

TIndxStore::TDumpReadBack TIndxStore::WORDS_FROM_FILE_TO_MEM(int32_t DocId) {
  Log("[WORDS_FROM_FILE_TO_MEM] Try...", 3);
  TDumpReadBack back;
  const auto quoted = [](const std::string& Name) { return "\"" + Name + "\""; };
  const bool have_recs = IndexFileExists(FilePath(TIndexFile::FastDump));
  const bool have_posts = IndexFileExists(FilePath(TIndexFile::FastDumpPostings));
  if (!have_recs || !have_posts) {
    if (have_recs || have_posts)
      back.Fault = quoted(have_recs ? FilePath(TIndexFile::FastDumpPostings)
                                    : FilePath(TIndexFile::FastDump)) +
                   " is missing";
    return back;
  }
  Log("[WORDS_FROM_FILE_TO_MEM] Continue...", TIndxLog::kDetail);
  TIoError failure;
  platform::FileHandle rf = Files->Open(FilePath(TIndexFile::FastDump), O_RDONLY, 0, &failure);
  platform::FileHandle pf =
      Files->Open(FilePath(TIndexFile::FastDumpPostings), O_RDONLY, 0, &failure);
  if (!rf.Valid() || !pf.Valid()) {
    Log(failure.After("[WORDS_FROM_FILE_TO_MEM] Excep: do not open files"), TIndxLog::kDetail);
    back.Fault = failure.After(quoted(rf.Valid() ? FilePath(TIndexFile::FastDumpPostings)
                                                 : FilePath(TIndexFile::FastDump)) +
                               " cannot be opened");
    return back;
  }
  int64_t rsize = Files->Size(rf, &failure), psize = Files->Size(pf, &failure);
  int64_t n = rsize / kWordRecSize;
  if (n > Memory.RowCapacity() - Memory.RowCount() || n <= 0 || psize <= 0 ||
      psize > TINDXMEMORY::kMaxPostingsSize) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: files toooo big", TIndxLog::kDetail);
    if (n <= 0)
      back.Fault = quoted(FilePath(TIndexFile::FastDump)) + " holds no whole record";
    else if (psize <= 0)
      back.Fault = quoted(FilePath(TIndexFile::FastDumpPostings)) + " is empty";
    else
      back.Fault = quoted(FilePath(TIndexFile::FastDump)) + " holds more words than memory takes";
    return back;
  }
  std::vector<uint8_t> recs, posts;
  try {
    recs.resize(static_cast<size_t>(n) * kWordRecSize);
    posts.resize(static_cast<size_t>(psize));
  } catch (const std::bad_alloc&) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not alloc mem", TIndxLog::kDetail);
    back.Fault = quoted(FilePath(TIndexFile::FastDumpPostings)) + " does not fit in memory";
    return back;
  }
  bool ok = Files->ReadAt(rf, recs.data(), recs.size(), 0, &failure) ==
                static_cast<int64_t>(recs.size()) &&
            Files->ReadAt(pf, posts.data(), posts.size(), 0, &failure) == psize;
  if (!ok) {
    back.Fault = quoted(FilePath(TIndexFile::FastDump)) + " or " +
                 quoted(FilePath(TIndexFile::FastDumpPostings)) + " cannot be read";
    if (failure.Known()) back.Fault = failure.After(back.Fault);
  }
  if (ok && rsize % kWordRecSize != 0) {
    ok = false;
    back.Fault = quoted(FilePath(TIndexFile::FastDump)) + " is cut inside a record";
  }
  // The records place their blocks back to back from offset 0 and cover
  // the postings file whole; each block holds what its record counts.
  uint64_t next = 0;
  for (int64_t i = 0; ok && i < n; ++i) {
    TIndxWordRec rec = TIndxWordRec::Decode(recs.data() + i * kWordRecSize);
    ok = rec.Offset == next && next + rec.Length <= static_cast<uint64_t>(psize) &&
         rec.Length > 0 && rec.PosCount >= 0;
    if (!ok) {
      back.Fault = quoted(FilePath(TIndexFile::FastDump)) + " does not match " +
                   quoted(FilePath(TIndexFile::FastDumpPostings)) + " (record " +
                   std::to_string(i) + ")";
      break;
    }
    ok = PostingsBlockValid(posts.data() + rec.Offset, rec.Length, rec.DocCount, rec.PosCount);
    if (!ok)
      back.Fault = quoted(FilePath(TIndexFile::FastDumpPostings)) +
                   " does not hold the block that " + quoted(FilePath(TIndexFile::FastDump)) +
                   " describes (record " + std::to_string(i) + ")";
    next += rec.Length;
  }
  if (ok && next != static_cast<uint64_t>(psize)) {
    ok = false;
    back.Fault = quoted(FilePath(TIndexFile::FastDump)) + " does not cover " +
                 quoted(FilePath(TIndexFile::FastDumpPostings));
  }
  if (!ok) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: bad dump, discarded", TIndxLog::kDetail);
    Files->Remove(FilePath(TIndexFile::FastDump), nullptr);
    Files->Remove(FilePath(TIndexFile::FastDumpPostings), nullptr);
    return back;
  }
  // At the start of live mode a dump may hold words of a document whose
  // record never reached "_d" (one half-inserted when a failed save left the
  // dump): those entries are left out, for the words on disk name only
  // documents with a record, and the document's id goes to the next one.
  const bool stored_only = DocId == 0;
  int64_t kept_bytes = 0;
  if (stored_only) {
    for (int64_t i = 0; i < n; ++i) {
      TIndxWordRec rec = TIndxWordRec::Decode(recs.data() + i * kWordRecSize);
      TPostingsPrefix part = PostingsPrefixThrough(
          posts.data() + rec.Offset, static_cast<int32_t>(rec.Length), rec.PosCount > 0, LastDocId);
      // A row's entries carry positions while it counts any: a part without
      // them goes whole.
      if (rec.PosCount > 0 && part.Positions == 0) part = TPostingsPrefix{};
      if (part.Docs != rec.DocCount) {
        rec.Length = static_cast<uint32_t>(part.Bytes);
        rec.DocCount = part.Docs;
        rec.PosCount = rec.PosCount > 0 ? part.Positions : 0;
        rec.Encode(recs.data() + i * kWordRecSize);
      }
      kept_bytes += rec.Length;
    }
    if (kept_bytes != psize)
      Log("[WORDS_FROM_FILE_TO_MEM] Entries of documents without a record left out",
          TIndxLog::kDetail);
  }
  Memory.SetPostingsSize(stored_only ? kept_bytes : psize);
  for (int64_t i = 0; i < n; ++i) {
    TIndxWordRec rec = TIndxWordRec::Decode(recs.data() + i * kWordRecSize);
    if (rec.DocCount == 0) continue;
    TWordRow row;
    row.WordId = rec.WordId;
    if (!Memory.SetRowPostings(row, posts.data() + rec.Offset, rec.Length)) {
      Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not alloc mem, when parsing files",
          TIndxLog::kDetail);
      Files->Remove(FilePath(TIndexFile::FastDump), nullptr);
      Files->Remove(FilePath(TIndexFile::FastDumpPostings), nullptr);
      WordsSaved = false;
      back.Fault = quoted(FilePath(TIndexFile::FastDumpPostings)) + " does not fit in memory";
      return back;
    }
    row.Used = row.Capacity = static_cast<int32_t>(rec.Length);
    row.PosCount = rec.PosCount;
    row.DocCount = rec.DocCount;
    row.LastDocId = DocId;
    row.LastDocPosCount = DocId == -1 ? 0 : rec.PosCount;
    if (!Memory.AppendRow(std::move(row))) {
      Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not alloc mem, when parsing files",
          TIndxLog::kDetail);
      Files->Remove(FilePath(TIndexFile::FastDump), nullptr);
      Files->Remove(FilePath(TIndexFile::FastDumpPostings), nullptr);
      WordsSaved = false;
      back.Fault = quoted(FilePath(TIndexFile::FastDumpPostings)) + " does not fit in memory";
      return back;
    }
  }
  // The dump stays until these words are saved again; the documents it
  // holds count as stored.
  WordsSaved = false;
  DumpedThrough = std::max(DumpedThrough, LastDocId);
  back.Read = true;
  return back;
}

void TIndxStore::ReadBackLiveWords() {
  const TDumpReadBack back = WORDS_FROM_FILE_TO_MEM(0);
  if (back.Read) return;
  int32_t lost = 0;
  {
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    const int32_t last = LastDocIdWithWordsOnDisk();
    for (int32_t i = 0; i < SearchDocs.Count(); ++i) {
      const TSearchDocRec& r = SearchDocs.Record(i);
      if (r.DocId > last && r.State != kDocDeleted && SearchDocs.DeleteDoc(i)) ++lost;
    }
  }
  if (lost == 0) {
    if (!back.Fault.empty())
      Log("[WORDS_FROM_FILE_TO_MEM] " + back.Fault + ", not read back", TIndxLog::kNotice);
    return;
  }
  const std::string fault =
      back.Fault.empty() ? "\"" + FilePath(TIndexFile::FastDump) + "\" is missing" : back.Fault;
  Log("[WORDS_FROM_FILE_TO_MEM] " + fault + ": the words of " + std::to_string(lost) +
          " documents of the last live session are lost, the update after start-up indexes "
          "them again",
      TIndxLog::kNotice);
  // The mark is written before the deletions are (with the next save of
  // the document table), and only a complete run takes it away: a start
  // that ends before that update runs it at the next start.
  if (!WriteRunInterrupted())
    Log("[WORDS_FROM_FILE_TO_MEM] Cannot mark the header for the update", TIndxLog::kError);
  RunInterrupted = true;
  MarkMemUnsaved();
}

void TIndxStore::DeleteFastDump() {
  DumpedThrough = 0;
  // The record file first, so that it never pairs with other postings.
  if (IndexFileExists(FilePath(TIndexFile::FastDump)))
    Files->Remove(FilePath(TIndexFile::FastDump), nullptr);
  if (IndexFileExists(FilePath(TIndexFile::FastDumpPostings)))
    Files->Remove(FilePath(TIndexFile::FastDumpPostings), nullptr);
}
