// TINDX: saving memory to the index files (records to "_d", texts to "_b",
// word lists merged into "_w"/"_c" or dumped to "_tt"/"_tt_d") and reading a
// dump back.
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/common/memory_file.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx.h"
#include "platform/date_time.h"
#include "platform/file_handle.h"

namespace {

double Idle(TIndxBaseThread* Thread) { return Thread ? Thread->IdleWait() : 0.0; }

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
  int64_t n = Stream.Handle().WriteAt(Data, Count, size);
  if (n != static_cast<int64_t>(Count)) {
    Stream.Truncate(static_cast<uint32_t>(size));
    return false;
  }
  return true;
}

}  // namespace

bool TINDX::TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Interrupted, bool Fast) {
  Log("[TO_FILE_FROM_MEM] Begin, words=" + std::to_string(Memory.RowCount()), 3);
  SaveFailed = false;
  // Records and texts go first: a saved word never names a document that has
  // no record in "_d".
  bool docs_ok = true;
  if (!DocsSaved) {
    docs_ok = INDX_BIN_TO_FILE(true, false, false);
    docs_ok = docs_ok && INDX_DOCS_TO_FILE(true);
  }
  bool words_ok = false;
  if (!WordsSaved && docs_ok) {
    bool terminated = false;
    words_ok = WORDS_TO_FILE_FROM_MEM(Thread, true, terminated, false, Interrupted || Fast);
  }
  TIndxLockGuard lock(*this, 1);
  // A save that failed leaves the run unfinished: the header says so.
  const bool failed = !docs_ok || SaveFailed;
  if (failed) Log("[TO_FILE_FROM_MEM] Save failed, the run counts as interrupted");
  bool header_ok = WriteIndxHeaderInfo(IndexName, TotalChars, Interrupted || failed, WorkMode,
                                       platform::NowDateTime());
  if (words_ok) WordsSaved = true;
  if (docs_ok) DocsSaved = true;
  return docs_ok && header_ok && !SaveFailed;
}

int32_t TINDX::DeleteDocsWithUnsavedWords() {
  TIndxLockGuard lock(*this, 1);
  // Every row's entries ascend by document id: the first entry of each row
  // gives the smallest id that has postings in memory.
  int32_t first = 0;
  for (int32_t i = 0; i < Memory.RowCount(); ++i) {
    const TWordRow& row = Memory.Row(i);
    if (row.Used < 4) continue;
    int32_t id = platform::le::GetI32(row.Data());
    if (id > 0 && (first == 0 || id < first)) first = id;
  }
  if (first == 0) return 0;
  int32_t marked = 0;
  for (int32_t i = 0; i < SearchDocs.Count(); ++i) {
    const TSearchDocRec& r = SearchDocs.Record(i);
    if (r.DocId < first || r.State == kDocDeleted) continue;
    if (SearchDocs.DeleteDoc(i)) ++marked;
  }
  return marked;
}

bool TINDX::INDX_DOCS_TO_FILE(bool Clear) {
  Log("[INDX_DOC_TO_FILE] Try Doct To File From Mem");
  TIndxLockGuard lock(*this, 1);
  SavePhase.store(2);
  bool ok = true;
  int32_t count = Memory.DocCount();
  if (count > 0) {
    bool too_big = false;
    ok = DocsStream && TruncateDocsToWholeRecords() &&
         AppendWhole(*DocsStream, Memory.DocRecord(0), static_cast<uint64_t>(count) * kDocRecSize,
                     too_big);
    if (too_big) Log("[INDX_DOCS_TO_FILE] \"_d\" would pass 4 GB, records kept in memory");
  }
  if (ok) {
    if (Clear) {
      Memory.Clear(true, false, false);
    } else {
      Memory.SetSize(TINDXMEMORY::kMaxDocs, 0, 0, true, false, false, false);
    }
  } else {
    Log("[INDX_DOCS_TO_FILE] Write failed, records kept in memory");
    SaveFailed = true;
  }
  SavePhase.store(0);
  Log("[INDX_DOCS_TO_FILE] Docs To File From Mem");
  return ok;
}

bool TINDX::INDX_BIN_TO_FILE(bool Clear, bool CoordsStraight, bool FragsStraight) {
  Log("[INDX_BIN_TO_FILE] Try ");
  TIndxLockGuard lock(*this, 1);
  SavePhase.store(3);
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
    Log(too_big ? "[INDX_BIN_TO_FILE] \"_b\" would pass 4 GB, texts kept in memory"
                : "[INDX_BIN_TO_FILE] Write failed, texts kept in memory");
    SaveFailed = true;
  } else if (Clear) {
    Memory.Clear(false, false, true);
  } else {
    Memory.SetSize(0, 0, TINDXMEMORY::kMaxBins, false, false, true, false);
  }
  SavePhase.store(0);
  Log("[INDX_BIN_TO_FILE] Do it");
  return ok;
}

bool TINDX::WORDS_TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Final, bool& Terminated,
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
  SavePhase.store(1);
  Idle(Thread);
  bool result;
  if (dump) {
    result = WORDS_FAST_FROM_MEM_TO_FILE();
  } else {
    Log("[INDX_WORDS_TO_FILE] Try SortWLists");
    {
      TIndxLockGuard lock(*this, 1);
      Memory.SortWLists();
    }
    Log("[INDX_WORDS_TO_FILE] SortWLists");
    Idle(Thread);
    bool join = false;
    result = INDX_PROC_WORDS_TO_FILE(Thread, Terminated, join, Middle, Final) && !Terminated;
  }
  Idle(Thread);
  SavePhase.store(0);
  return result;
}

void TINDX::DeleteJoinOutput() {
  DeleteIndexFile(JoinOutPostingsFileName);
  DeleteIndexFile(JoinOutFileName);
}

bool TINDX::MergeWordsIntoPair(TIndxBaseThread* Thread, bool Middle, bool& Terminated,
                               bool& HeldBack, double& Waited) {
  const int32_t inserting = InsertingDocId.load(std::memory_order_relaxed);
  // "_xx" is created before "_xx_d".
  TBigFileStream rec_stream(JoinOutFileName, kFileModeCreate);
  TBigFileStream post_stream(JoinOutPostingsFileName, kFileModeCreate);
  if (!rec_stream.IsOpen() || !post_stream.IsOpen() || !DictStream || !DictStream->IsOpen()) {
    Log("[INDX_PROC_WORDS_TO_FILE] Cannot create the merge output");
    return false;
  }
  TMemoryFile src(DictStream->PostStream.get(), 1000000);
  TMemoryFile out_rec(&rec_stream, 2000000);
  TMemoryFile out_post(&post_stream, 5000000);
  const uint32_t nrec = DictStream->RecordCount();
  const int32_t rows = Memory.RowCount();
  constexpr uint32_t kBlock = 50000;
  std::vector<uint8_t> block(static_cast<size_t>(kBlock) * kWordRecSize);

  uint64_t src_pos = 0;  // source postings before this are copied
  uint64_t shift = 0;    // new postings written so far
  int32_t r = 0;

  auto stop = [&](int step) {
    if (!Thread) return false;
    Waited += Thread->IdleWait();
    if (LivePossible && Thread->IsTerminated()) {
      Log("[INDX_PROC_WORDS_TO_FILE] Teminated = " + std::to_string(step), 5);
      Terminated = true;
      return true;
    }
    return false;
  };
  auto copy_src_to = [&](uint64_t end) {
    if (end <= src_pos) return true;
    double w = 0;
    bool ok = src.CopyRange(out_post, static_cast<uint32_t>(src_pos), w, LivePossible, Thread,
                            false, static_cast<uint32_t>(end - src_pos));
    Waited += w;
    if (!ok) {
      if (Thread && LivePossible && Thread->IsTerminated()) {
        Log("[INDX_PROC_WORDS_TO_FILE] Teminated = 11", 5);
        Terminated = true;
      }
      return false;
    }
    src_pos = end;
    return true;
  };
  // The part of a row that is written: without the held-back entry of the
  // document being inserted (false: nothing to write).
  auto row_part = [&](const TWordRow& row, int32_t& len, int32_t& docs, int32_t& pos) {
    len = row.Used;
    docs = row.DocCount;
    pos = row.PosCount;
    if (Middle && inserting != 0 && row.LastDocId == inserting) {
      HeldBack = true;
      if (docs < 2) return false;
      len -= row.LastEntryBytes();
      docs -= 1;
      if (pos > 0) pos -= row.LastDocPosCount;
    }
    return true;
  };
  auto write_rec = [&](const TIndxWordRec& rec) {
    uint8_t b[kWordRecSize];
    rec.Encode(b);
    return out_rec.Write(b, kWordRecSize);
  };
  auto write_new_row = [&](const TWordRow& row, uint64_t at) {
    int32_t len, docs, pos;
    if (!row_part(row, len, docs, pos)) return true;
    TIndxWordRec rec;
    rec.WordId = row.WordId;
    rec.Offset = static_cast<uint32_t>(at + shift);
    rec.Length = static_cast<uint32_t>(len);
    rec.PosCount = pos;
    rec.DocCount = docs;
    if (!write_rec(rec) || !out_post.Write(row.Data(), static_cast<size_t>(len))) return false;
    shift += static_cast<uint64_t>(len);
    return true;
  };

  uint64_t expected = 0;  // where the next record's postings must start
  for (uint32_t first = 1; first <= nrec; first += kBlock) {
    if (stop(1)) return false;
    uint32_t count = std::min(kBlock, nrec - first + 1);
    size_t bytes = static_cast<size_t>(count) * kWordRecSize;
    if (DictStream->RecStream->Handle().ReadAt(block.data(), bytes,
                                               static_cast<int64_t>(first - 1) * kWordRecSize) !=
        static_cast<int64_t>(bytes)) {
      Log("[INDX_PROC_WORDS_TO_FILE] Cannot read the dictionary");
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      TIndxWordRec rec = TIndxWordRec::Decode(block.data() + i * kWordRecSize);
      if (rec.Offset != expected) {
        Log("[INDX_PROC_WORDS_TO_FILE] Dictionary postings out of order");
        return false;
      }
      expected = static_cast<uint64_t>(rec.Offset) + rec.Length;
      while (r < rows && Memory.Row(r).WordId < rec.WordId) {
        if (stop(2)) return false;
        if (!copy_src_to(rec.Offset) || !write_new_row(Memory.Row(r), rec.Offset)) return false;
        ++r;
      }
      TIndxWordRec out = rec;
      out.Offset = static_cast<uint32_t>(rec.Offset + shift);
      if (r < rows && Memory.Row(r).WordId == rec.WordId) {
        const TWordRow& row = Memory.Row(r);
        int32_t len, docs, pos;
        bool has = row_part(row, len, docs, pos);
        if (has) {
          out.Length += static_cast<uint32_t>(len);
          out.PosCount += pos;
          out.DocCount += docs;
        }
        if (!write_rec(out)) return false;
        if (has) {
          if (stop(3)) return false;
          if (!copy_src_to(expected) || !out_post.Write(row.Data(), static_cast<size_t>(len)))
            return false;
          shift += static_cast<uint64_t>(len);
        }
        ++r;
      } else if (!write_rec(out)) {
        return false;
      }
    }
  }
  if (!copy_src_to(expected)) return false;
  while (r < rows) {
    if (stop(4)) return false;
    if (!write_new_row(Memory.Row(r), expected)) return false;
    ++r;
  }
  bool ok = out_rec.Flush() && out_post.Flush() && !src.Failed();
  if (out_rec.TooBig() || out_post.TooBig())
    Log("[INDX_PROC_WORDS_TO_FILE] Dictionary would pass 4 GB, merge refused");
  if (!ok) {
    Log("[INDX_PROC_WORDS_TO_FILE] Write of the merge output failed");
    return false;
  }
  return rec_stream.Handle().Sync() && post_stream.Handle().Sync();
}

bool TINDX::INDX_PROC_WORDS_TO_FILE(TIndxBaseThread* Thread, bool& Terminated, bool& Join,
                                    bool Middle, bool Final) {
  Terminated = false;
  Log("[INDX_PROC_WORDS_TO_FILE] INSERT WORDS TO FILE START, wcount=" +
          std::to_string(Memory.RowCount()),
      5);
  if (LivePossible) Join = JoinDue();
  const int32_t inserting = InsertingDocId.load(std::memory_order_relaxed);

  if (Join) {
    Log("[INDX_PROC_WORDS_TO_FILE] Deside to make Join, that was terminated last time", 5);
    std::vector<std::pair<int32_t, int32_t>> kept;
    if (Middle) {
      Log("[INDX_PROC_WORDS_TO_FILE] Save last_doc_pos etc. cause not_insert_last_doc=true", 4);
      for (int32_t i = 0; i < Memory.RowCount(); ++i)
        kept.emplace_back(Memory.Row(i).LastDocId, Memory.Row(i).LastDocPosCount);
    }
    {
      TIndxLockGuard lock(*this, 1);
      Memory.RebuildHash();  // dumped and read back in row order
    }
    if (!WORDS_FAST_FROM_MEM_TO_FILE()) {
      SaveFailed = true;
      return false;
    }
    double seconds = LastJoinSeconds;
    bool aborted = false;
    NEW_INDX_JOIN(Thread, seconds, aborted);
    LastJoinSeconds = seconds;
    Log("[INDX_PROC_WORDS_TO_FILE] after JOIN, ReallocMem", 3);
    Log("[INDX_WORDS_TO_FILE] Try ReAlloc Words Mem");
    {
      TIndxLockGuard lock(*this, 1);
      Indx_Alloc_Mem(false, true, false, false);
      WORDS_FROM_FILE_TO_MEM(-1);
      if (Middle) {
        for (int32_t i = 0; i < Memory.RowCount() && i < static_cast<int32_t>(kept.size()); ++i) {
          Memory.MutableRow(i).LastDocId = kept[i].first;
          Memory.MutableRow(i).LastDocPosCount = kept[i].second;
        }
      }
      Memory.SortWLists();
    }
    Log("[INDX_WORDS_TO_FILE] ReAlloc Words Mem");
    Log("[INDX_PROC_WORDS_TO_FILE] Join made, words updateted from file", 4);
    if (aborted && Thread && Thread->IsTerminated()) {
      Log("[INDX_PROC_WORDS_TO_FILE][WordsInsertionTerminated]", 4);
      Terminated = true;
      TIndxLockGuard lock(*this, 1);
      Memory.RebuildHash();
      return false;
    }
  }

  Join = false;
  LastSaveSeconds = 0;
  if (Memory.RowCount() == 0) {
    Log("[INDX_PROC_WORDS_TO_FILE] NO WORDS, Try ReAlloc Words");
    TIndxLockGuard lock(*this, 1);
    if (Final) {
      Memory.Clear(false, true, false);
    } else {
      Indx_Alloc_Mem(false, true, false, false);
    }
    Log("[INDX_PROC_WORDS_TO_FILE] Exit");
    return true;
  }

  double start = NowSeconds();
  double waited = 0;
  bool held = false;
  auto abandon = [&]() {
    Log("[INDX_PROC_WORDS_TO_FILE][WordsInsertionTerminated]", 4);
    {
      TIndxLockGuard lock(*this, 1);
      Memory.RebuildHash();
    }
    DeleteJoinOutput();
    if (!Terminated) SaveFailed = true;
    return false;
  };
  if (!MergeWordsIntoPair(Thread, Middle, Terminated, held, waited)) return abandon();
  LastSaveSeconds = std::max(0.0, NowSeconds() - start - waited);
  hist_count++;
  bool bottom = JoinDue();

  Log("[INDX_PROC_WORDS_TO_FILE] Words Saved To File, Try Rename It To Indx Dict File");
  if (!WriteJournal(kJournalMergeSwap)) {
    hist_count--;
    return abandon();
  }
  {
    TIndxLockGuard lock(*this, 1);
    Log("[INDX_PROC_WORDS_TO_FILE] Try Close Search Conns Files");
    CloseSearchConnFiles(false);
    Log("[INDX_PROC_WORDS_TO_FILE] Close Search Conns Files, Try Change File");
    bool swapped = DictStream->SwapIn(JoinOutFileName, JoinOutPostingsFileName);
    Log("[INDX_PROC_WORDS_TO_FILE] Change File, Try Open Search Conns Files");
    OpenSearchConnFiles(false);
    Log("[INDX_PROC_WORDS_TO_FILE] Open Search Conns Files");
    if (!swapped) {
      // The journal stays: the next open finishes the renames.
      Log("[INDX_PROC_WORDS_TO_FILE] Rename failed");
      SaveFailed = true;
      Memory.RebuildHash();
      return false;
    }
    DeleteIndexFile(JournalFileName);
    Log("[INDX_PROC_WORDS_TO_FILE] Try Realloc Words Mem");
    if (Final || bottom) {
      if (held && !Final) {
        Log("[INDX_PROC_WORDS_TO_FILE] PreserveWordsForLastDocId Before Join", 4);
        Memory.PreserveWordsForLastDocId(inserting, false);
        if (!WORDS_FAST_FROM_MEM_TO_FILE()) Memory.RebuildHash();
      } else {
        Memory.Clear(false, true, false);
      }
    } else if (held) {
      Log("[INDX_PROC_WORDS_TO_FILE] PreserveWordsForLastDocId", 4);
      Memory.PreserveWordsForLastDocId(inserting, true);
    } else {
      Indx_Alloc_Mem(false, true, false, false);
    }
    Log("[INDX_PROC_WORDS_TO_FILE] Realloc Words Mem");
  }
  Idle(Thread);
  Log("[INDX_PROC_WORDS_TO_FILE] END of INSERT WORDS TO FILE");

  if (bottom) {
    Log("[INDX_PROC_WORDS_TO_FILE] Bottom Join", 4);
    double seconds = LastJoinSeconds;
    bool aborted = false;
    NEW_INDX_JOIN(Thread, seconds, aborted);
    LastJoinSeconds = seconds;
    if (!Final) {
      Log("[INDX_PROC_WORDS_TO_FILE] after JOIN, ReallocMem");
      Log("[INDX_WORDS_TO_FILE] Try ReAlloc Words Mem");
      TIndxLockGuard lock(*this, 1);
      if (Memory.RowCount() == 0) {
        Indx_Alloc_Mem(false, true, false, false);
        if (held) WORDS_FROM_FILE_TO_MEM(inserting);
      }
      Log("[INDX_WORDS_TO_FILE] ReAlloc Words Mem");
    }
  } else if (JoinBase == -2.0) {
    JoinBase = -1.0;
  } else if (JoinBase == -1.0) {
    JoinBase = LastSaveSeconds;
  }
  return true;
}

bool TINDX::WORDS_FAST_FROM_MEM_TO_FILE() {
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Begin...", 5);
  if (Memory.RowCount() == 0) {
    TIndxLockGuard lock(*this, 1);
    Memory.Clear(false, true, false);
    return true;
  }
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 1...", 3);
  // The old record file goes first, so that it never pairs with new postings.
  DeleteIndexFile(FastDumpFileName);
  DeleteIndexFile(FastDumpPostingsFileName);
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 2...", 3);
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 3... wcount=" + std::to_string(Memory.RowCount()) +
          ", possize=" + std::to_string(Memory.PostingsSize()),
      5);
  TReplaceFile post(FastDumpPostingsFileName);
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
  bool ok = post.Commit() && ReplaceFileWith(FastDumpFileName, recs.data(), recs.size());
  Log("[WORDS_FAST_FROM_MEM_TO_FILE] Step 5...", 3);
  if (!ok) {
    Log("[WORDS_FAST_FROM_MEM_TO_FILE] Write failed, words kept in memory");
    DeleteIndexFile(FastDumpFileName);
    DeleteIndexFile(FastDumpPostingsFileName);
    SaveFailed = true;
    return false;
  }
  TIndxLockGuard lock(*this, 1);
  Memory.Clear(false, true, false);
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

void TINDX::WORDS_FROM_FILE_TO_MEM(int32_t DocId) {
  Log("[WORDS_FROM_FILE_TO_MEM] Try...", 3);
  if (!IndexFileExists(FastDumpFileName) || !IndexFileExists(FastDumpPostingsFileName)) return;
  Log("[WORDS_FROM_FILE_TO_MEM] Continue...");
  platform::FileHandle rf = platform::FileHandle::Open(FastDumpFileName, O_RDONLY);
  platform::FileHandle pf = platform::FileHandle::Open(FastDumpPostingsFileName, O_RDONLY);
  if (!rf.Valid() || !pf.Valid()) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not open files");
    return;
  }
  int64_t rsize = rf.Size(), psize = pf.Size();
  int64_t n = rsize / kWordRecSize;
  if (n > Memory.RowCapacity() - Memory.RowCount() || n <= 0 || psize <= 0 ||
      psize > TINDXMEMORY::kMaxPostingsSize) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: files toooo big");
    return;
  }
  std::vector<uint8_t> recs, posts;
  try {
    recs.resize(static_cast<size_t>(n) * kWordRecSize);
    posts.resize(static_cast<size_t>(psize));
  } catch (const std::bad_alloc&) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not alloc mem");
    return;
  }
  bool ok = rf.ReadAt(recs.data(), recs.size(), 0) == static_cast<int64_t>(recs.size()) &&
            pf.ReadAt(posts.data(), posts.size(), 0) == psize &&
            rsize % kWordRecSize == 0;
  // Every record must point inside the postings file and describe its block.
  for (int64_t i = 0; ok && i < n; ++i) {
    TIndxWordRec rec = TIndxWordRec::Decode(recs.data() + i * kWordRecSize);
    ok = static_cast<uint64_t>(rec.Offset) + rec.Length <= static_cast<uint64_t>(psize) &&
         rec.Length > 0 && rec.PosCount >= 0 &&
         PostingsBlockValid(posts.data() + rec.Offset, rec.Length, rec.DocCount, rec.PosCount);
  }
  if (!ok) {
    Log("[WORDS_FROM_FILE_TO_MEM] Excep: bad dump, discarded");
    DeleteIndexFile(FastDumpFileName);
    DeleteIndexFile(FastDumpPostingsFileName);
    return;
  }
  Memory.SetPostingsSize(psize);
  for (int64_t i = 0; i < n; ++i) {
    TIndxWordRec rec = TIndxWordRec::Decode(recs.data() + i * kWordRecSize);
    TWordRow row;
    row.WordId = rec.WordId;
    try {
      row.Postings.assign(posts.begin() + rec.Offset, posts.begin() + rec.Offset + rec.Length);
    } catch (const std::bad_alloc&) {
      Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not alloc mem, when parsing files");
      DeleteIndexFile(FastDumpFileName);
      DeleteIndexFile(FastDumpPostingsFileName);
      WordsSaved = false;
      return;
    }
    row.Used = row.Capacity = static_cast<int32_t>(rec.Length);
    row.PosCount = rec.PosCount;
    row.DocCount = rec.DocCount;
    row.LastDocId = DocId;
    row.LastDocPosCount = DocId == -1 ? 0 : rec.PosCount;
    if (!Memory.AppendRow(std::move(row))) {
      Log("[WORDS_FROM_FILE_TO_MEM] Excep: do not alloc mem, when parsing files");
      DeleteIndexFile(FastDumpFileName);
      DeleteIndexFile(FastDumpPostingsFileName);
      WordsSaved = false;
      return;
    }
  }
  WordsSaved = false;
  DeleteIndexFile(FastDumpFileName);
  DeleteIndexFile(FastDumpPostingsFileName);
}
