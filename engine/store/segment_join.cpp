// TSegmentJoin: the segment join, from the copy or merge of the pairs to the
// swap and the new join counters.
#include "engine/store/segment_join.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/common/memory_file.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "engine/store/indx_store.h"

namespace {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Reads the records of a pair in blocks of up to 50,000.
class TRecordReader {
 public:
  // The record count is read once here, so Peek reports the end by that number even if the pair
  // grows later.
  explicit TRecordReader(TINDXSTREAM& Pair) : pair_(Pair), count_(Pair.RecordCount()) {}
  bool Failed() const { return failed_; }
  // The current record; false when the pair is exhausted (or a read failed).
  bool Peek(TIndxWordRec& Rec) {
    // Both indices start at 0, so the first Peek loads a block. Peek does not advance: until Next
    // is called, it returns the same record again.
    if (at_ >= in_block_) {
      if (!Fill()) return false;
    }
    Rec = TIndxWordRec::Decode(block_.data() + at_ * kWordRecSize);
    return true;
  }
  void Next() { ++at_; }

 private:
  bool Fill() {
    if (next_ >= count_) return false;
    // With 120,000 records the blocks hold 50,000, 50,000 and 20,000.
    uint32_t n = std::min<uint32_t>(50000, count_ - next_);
    block_.resize(static_cast<size_t>(n) * kWordRecSize);
    if (pair_.RecStream->ReadAt(block_.data(), block_.size(),
                                static_cast<int64_t>(next_) * kWordRecSize) !=
        static_cast<int64_t>(block_.size())) {
      // Peek returns false for a read error just as it does at the end of the pair, so callers
      // must ask Failed after their loop. The flag is not cleared again, even if a later read
      // succeeds.
      failed_ = true;
      return false;
    }
    next_ += n;
    in_block_ = n;
    at_ = 0;
    return true;
  }
  TINDXSTREAM& pair_;
  uint32_t count_;
  uint32_t next_ = 0;
  uint32_t in_block_ = 0;
  uint32_t at_ = 0;
  std::vector<uint8_t> block_;
  bool failed_ = false;
};

}  // namespace

void TSegmentJoin::DropJoinPair() {
  // This destroys the stream object, so references into it are dead afterwards. Run creates the
  // pair anew when it finds the pointer null.
  indx_.JoinDictStream.reset();
  indx_.Files->Remove(indx_.FilePath(TIndexFile::DictJoin), nullptr);
  indx_.Files->Remove(indx_.FilePath(TIndexFile::PostingsJoin), nullptr);
}

// Calling this also performs the thread's idle wait, whether or not the join is to stop. The
// terminate flag counts only while LivePossible is set. After true the caller must return at once,
// because the files it was writing have been given up.
bool TSegmentJoin::CheckTerminateJoin(double& Waited, bool JoinPairOnly) {
  if (!thread_) return false;
  Waited += thread_->IdleWait();
  if (!(thread_->IsTerminated() && indx_.LivePossible)) return false;
  if (indx_.Log.Wants(TIndxLog::kDetail))
    indx_.Log(std::string("[INDX_JOIN][CheckTerminateJoin] Call Terminate Join, jj_only=") +
                  (JoinPairOnly ? "1" : "0"),
              TIndxLog::kDetail);
  if (JoinPairOnly) {
    DropJoinPair();
  } else {
    indx_.DeleteJoinOutput();
  }
  aborted_ = true;
  return true;
}

// The order is journal, header, swap, emptying. A failure up to the header is undone and gives
// false; from the swap on there is no way back, and the journal carries the join to its end.
bool TSegmentJoin::FinishJoin(bool Swap) {
  TIndxStore& x = indx_;
  if (thread_) seconds_ += thread_->IdleWait();
  x.Log("[INDX_JOIN] Finish Join, Try Close Search Conns Files", TIndxLog::kDetail);
  // The counters are changed under the full lock: a search that opens its
  // files reads historyjointcount to know whether the join pair exists, and
  // must not see the new count before the join files are in place.
  bool ok = true;
  {
    // The idle waits lie before and after this block, so the full lock is not held while the
    // thread pauses.
    TIndxLockGuard lock(x, TIndxLockKind::Full);
    const TJoinCounters old = x.Join;
    auto restore = [&]() {
      x.Join = old;
      x.SaveFailed = true;
    };
    // This is set while still zero, so it keeps the hist_count of the first join.
    if (x.Join.firstjoin == 0) x.Join.firstjoin = x.Join.hist_count;
    // The step is added before it grows: sumjoin 10 with sumjoinstep 4 becomes 14 and 5. Swapping
    // these steps would change the sums.
    x.Join.sumjoin = x.Join.sumjoin + x.Join.sumjoinstep;
    // The first join takes the count from 0 to 2, later ones add one. Run reads 0 as "no join pair
    // yet".
    x.Join.historyjointcount = std::max(1, x.Join.historyjointcount) + 1;
    x.Join.sumjoinstep = x.Join.sumjoinstep + 1;
    // The journal holds the new counters: from here on the next open finishes
    // the join even when the process dies before the files are replaced.
    if (!x.WriteJournal(Swap ? kJournalJoinSwap : kJournalFirstJoin, &x.WriteError)) {
      restore();
      return false;
    }
    // The search files are closed before the pairs are changed, and each path from here on opens
    // them again before the lock is released.
    x.CloseSearchConnFiles(false);
    if (x.Log.Wants(TIndxLog::kDetail)) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "firstjoin=%d, sumjoin=%d, historyjointcount=%d, sumjoinstep=%d",
                    x.Join.firstjoin, x.Join.sumjoin, x.Join.historyjointcount, x.Join.sumjoinstep);
      x.Log(std::string("[INDX_JOIN] Recalc pars: ") + line, TIndxLog::kDetail);
    }
    // The header learns of the join before the main pair is emptied.
    if (!x.WriteHeaderCounters()) {
      // Nothing was replaced yet: the join is abandoned.
      restore();
      // A journal left behind would make the next open finish a join whose files the caller is
      // about to delete.
      x.Journal.Drop();
      x.OpenSearchConnFiles(false);
      return false;
    }
    if (Swap)
      ok = x.JoinDictStream->SwapIn(x.FilePath(TIndexFile::JoinOut),
                                    x.FilePath(TIndexFile::JoinOutPostings));
    // The main pair is emptied only after a successful swap; otherwise its records would vanish
    // while the join pair still had its old content.
    if (ok) ok = x.DictStream->Empty();
    x.OpenSearchConnFiles(false);
  }
  if (ok) {
    x.Journal.Drop();
  } else {
    // The journal stays: the next open finishes the replacement.
    TIoError failure = x.DictStream->Failure;
    if (Swap) failure.Note(x.JoinDictStream->Failure);
    x.LogWriteFailure("[INDX_JOIN] Finish failed; the next open completes it", failure);
    x.SaveFailed = true;
  }
  if (thread_) seconds_ += thread_->IdleWait();
  // True even when the swap or the emptying failed. On false the callers delete the join pair or
  // the output, which the kept journal still needs.
  return true;
}

void TSegmentJoin::Run() {
  TIndxStore& x = indx_;
  seconds_ = 0;
  aborted_ = false;
  x.Log("[INDX_JOIN] Start", TIndxLog::kDetail);
  // Nothing to join is not an abort: Aborted stays false and Seconds stays 0.
  if (!x.DictStream || x.DictStream->RecordCount() == 0) return;

  // With a count of 0, join files found on disk belong to no finished join, so they are removed
  // before a new pair is created.
  if (x.Join.historyjointcount == 0 || !x.JoinDictStream) {
    DropJoinPair();
    x.JoinDictStream = std::make_unique<TINDXSTREAM>(
        x.FilePath(TIndexFile::DictJoin), 0, x.FilePath(TIndexFile::PostingsJoin), *x.Files);
    x.Log("[INDX_JOIN] Attach Join Files ot indx.u, join_count=0", TIndxLog::kDetail);
  }
  if (!x.JoinDictStream->IsOpen()) {
    DropJoinPair();
    aborted_ = true;
    return;
  }
  // The record count decides, not the join counter: with an empty join pair there is nothing to
  // merge, so a plain copy is enough.
  if (x.JoinDictStream->RecordCount() == 0) {
    RunFirstJoin();
  } else {
    RunMergeJoin();
  }
}

// The first join: the main pair is copied into the join pair.
void TSegmentJoin::RunFirstJoin() {
  TIndxStore& x = indx_;
  auto drop = [&]() {
    DropJoinPair();
    aborted_ = true;
  };
  if (CheckTerminateJoin(seconds_, true)) return;
  TBigFileStream& jr = *x.JoinDictStream->RecStream;
  TBigFileStream& jp = *x.JoinDictStream->PostStream;
  // Both files are emptied and rewound, so the copy starts at byte 0 and the posting offsets
  // inside the copied records stay right without being rewritten.
  bool ok = jr.Truncate(0) && jp.Truncate(0) && jr.SetPosition(0) == 0 && jp.SetPosition(0) == 0;
  uint32_t rsize = x.DictStream->RecStream->GetSize();
  ok = ok && jr.CopyFrom(*x.DictStream->RecStream, 0, thread_, x.LivePossible, seconds_) == rsize;
  // Tested before ok is looked at, so a copy that came up short in a terminated run ends as an
  // abort and is not logged as a write failure.
  if (CheckTerminateJoin(seconds_, true)) return;
  uint32_t psize = x.DictStream->PostStream->GetSize();
  if (ok && psize > 0)
    ok = jp.CopyFrom(*x.DictStream->PostStream, 0, thread_, x.LivePossible, seconds_) == psize;
  if (CheckTerminateJoin(seconds_, true)) return;
  // The copy must be synced before FinishJoin, which empties the main pair it was made from.
  ok = ok && jr.Sync() && jp.Sync();
  if (!ok) {
    // The failure is taken before drop, which destroys the streams jr and jp refer to.
    x.LogWriteFailure(
        "[INDX_JOIN] Copy to the join pair failed",
        TakeFailure({&jr, &jp, x.DictStream->RecStream.get(), x.DictStream->PostStream.get()}));
    drop();
    return;
  }
  if (!FinishJoin(false)) drop();
}

// A later join: both pairs are merged record by record into the output,
// which then replaces the join pair.
void TSegmentJoin::RunMergeJoin() {
  TIndxStore& x = indx_;
  x.Log("[INDX_JOIN] Start Join Files To Temp File", TIndxLog::kDetail);
  double start = NowSeconds();
  double waited = 0;
  bool ok = true;
  TIoError failure;
  {
    // The streams live in this inner block so that they are closed before FinishJoin swaps the
    // files in. The buffers are declared after them and therefore destroyed first.
    TBigFileStream rec_stream(x.FilePath(TIndexFile::JoinOut), kFileModeCreate, *x.Files);
    TBigFileStream post_stream(x.FilePath(TIndexFile::JoinOutPostings), kFileModeCreate, *x.Files);
    rec_stream.WriteBehind(TBigFileStream::kWriteBehindStep);
    post_stream.WriteBehind(TBigFileStream::kWriteBehindStep);
    ok = rec_stream.IsOpen() && post_stream.IsOpen();
    TMemoryFile jsrc(x.JoinDictStream->PostStream.get(), 5000000);
    TMemoryFile msrc(x.DictStream->PostStream.get(), 5000000);
    TMemoryFile out_rec(&rec_stream, 2000000);
    TMemoryFile out_post(&post_stream, 10000000);
    TRecordReader jr(*x.JoinDictStream), mr(*x.DictStream);

    // Consecutive records of one input are copied as one range.
    TMemoryFile* pend_src = nullptr;
    uint64_t pend_start = 0, pend_len = 0;
    auto flush = [&]() {
      if (!pend_src || pend_len == 0) return true;
      double w = 0;
      bool copied =
          pend_src->CopyRange(out_post, static_cast<uint32_t>(pend_start), w, x.LivePossible,
                              thread_, false, static_cast<uint32_t>(pend_len));
      waited += w;
      pend_len = 0;
      return copied;
    };
    // Adjacent ranges grow into one: offset 0, length 100, then offset 100, length 50, give a
    // single copy of 150 bytes. A gap or a change of source first writes the pending range, which
    // keeps the postings in the order of the calls.
    auto add = [&](TMemoryFile* src, const TIndxWordRec& rec) {
      if (pend_src == src && pend_start + pend_len == rec.Offset) {
        pend_len += rec.Length;
        return true;
      }
      if (!flush()) return false;
      pend_src = src;
      pend_start = rec.Offset;
      pend_len = rec.Length;
      return true;
    };
    // This runs ahead of what is already copied, since ranges are written late. Each emit must
    // therefore be matched by adds of the same total length in the same order, or the offsets
    // point at the wrong postings.
    uint64_t out_pos = 0;
    auto emit = [&](TIndxWordRec rec) {
      rec.Offset = static_cast<uint32_t>(out_pos);
      out_pos += rec.Length;
      uint8_t b[kWordRecSize];
      rec.Encode(b);
      return out_rec.Write(b, kWordRecSize);
    };
    uint32_t steps = 0;
    TIndxWordRec j, m;
    while (ok) {
      // The check, with its idle wait, comes once per 4096 passes.
      if ((++steps & 4095) == 0 && CheckTerminateJoin(waited, false)) return;
      bool hj = jr.Peek(j), hm = mr.Peek(m);
      if (!hj && !hm) break;
      // Both inputs must be in ascending WordId order. Join ids 3, 7 and main ids 5, 7 give 3, 5,
      // 7, where 7 holds the join postings followed by the main ones; lengths 40 and 25 become 65.
      if (hj && hm && j.WordId == m.WordId) {
        TIndxWordRec sum = j;
        sum.Length = j.Length + m.Length;
        sum.PosCount = j.PosCount + m.PosCount;
        sum.DocCount = j.DocCount + m.DocCount;
        ok = emit(sum) && add(&jsrc, j) && add(&msrc, m);
        jr.Next();
        mr.Next();
      } else if (hj && (!hm || j.WordId < m.WordId)) {
        ok = emit(j) && add(&jsrc, j);
        jr.Next();
      } else {
        ok = emit(m) && add(&msrc, m);
        mr.Next();
      }
    }
    // The last range is still pending after the loop. Without the Failed tests a read error would
    // pass for the end of an input, and the words after it would be lost.
    ok = ok && flush() && !jr.Failed() && !mr.Failed();
    if (thread_ && thread_->IsTerminated() && x.LivePossible) {
      CheckTerminateJoin(waited, false);
      return;
    }
    // The buffers go to the streams first and the streams to disk second, all before the journal
    // announces the swap.
    ok = ok && out_rec.Flush() && out_post.Flush() && rec_stream.Sync() && post_stream.Sync();
    if (out_rec.TooBig() || out_post.TooBig())
      x.Log("[INDX_JOIN] Joined pair would pass 4 GB, join refused", TIndxLog::kError);
    // The failure is collected inside the block, while the output streams still exist.
    if (!ok)
      failure = TakeFailure({&rec_stream, &post_stream, x.JoinDictStream->RecStream.get(),
                             x.JoinDictStream->PostStream.get(), x.DictStream->RecStream.get(),
                             x.DictStream->PostStream.get()});
  }
  if (!ok) {
    x.LogWriteFailure("[INDX_JOIN] Join failed, both pairs kept", failure);
    x.DeleteJoinOutput();
    aborted_ = true;
    x.SaveFailed = true;
    return;
  }
  x.Log("[INDX_JOIN] End Join Files To Temp File", TIndxLog::kDetail);
  // Set before FinishJoin, which adds its own idle waits to it. 90 seconds elapsed with 30 waited
  // give 60.
  seconds_ = std::max(0.0, NowSeconds() - start - waited);
  if (!FinishJoin(true)) {
    x.DeleteJoinOutput();
    aborted_ = true;
  }
}
