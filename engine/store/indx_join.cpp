// TINDX: the segment join. The main pair "_w"/"_c" is merged into the join
// pair "_w_j"/"_c_j" (copied at the first join), the result swapped in and
// the main pair emptied; the join counters of the header follow.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/common/indx_base_thread.h"
#include "engine/common/memory_file.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_files_format.h"
#include "engine/store/indx.h"

namespace {

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads the records of a pair in blocks of up to 50,000.
class TRecordReader {
 public:
  explicit TRecordReader(TINDXSTREAM& Pair) : pair_(Pair), count_(Pair.RecordCount()) {}
  bool Failed() const { return failed_; }
  // The current record; false when the pair is exhausted (or a read failed).
  bool Peek(TIndxWordRec& Rec) {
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
    uint32_t n = std::min<uint32_t>(50000, count_ - next_);
    block_.resize(static_cast<size_t>(n) * kWordRecSize);
    if (pair_.RecStream->Handle().ReadAt(block_.data(), block_.size(),
                                         static_cast<int64_t>(next_) * kWordRecSize) !=
        static_cast<int64_t>(block_.size())) {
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

bool TINDX::JoinDue() {
  if (JoinBase > 0 && firstjoin == 0) {
    Log("[INDX_PROC_WORDS_TO_FILE] First Join Decision");
    return LastSaveSeconds / JoinBase > 3;
  }
  if (firstjoin > 0) {
    Log("[INDX_PROC_WORDS_TO_FILE] Next Join Decision, hist_count=" + std::to_string(hist_count));
    double v = static_cast<double>(sumjoin) * 11.0 / 13.0 +
               static_cast<double>(firstjoin) * static_cast<double>(historyjointcount);
    return static_cast<int64_t>(std::nearbyint(v)) == hist_count;
  }
  return false;
}

bool TINDX::CheckTerminateJoin(TIndxBaseThread* Thread, double& Seconds, bool JoinPairOnly,
                               bool& Aborted) {
  if (!Thread) return false;
  Seconds += Thread->IdleWait();
  if (!(Thread->IsTerminated() && LivePossible)) return false;
  Log(std::string("[INDX_JOIN][CheckTerminateJoin] Call Terminate Join, jj_only=") +
      (JoinPairOnly ? "1" : "0"));
  if (JoinPairOnly) {
    JoinDictStream.reset();
    DeleteIndexFile(DictJoinFileName);
    DeleteIndexFile(PostingsJoinFileName);
  } else {
    DeleteJoinOutput();
  }
  Aborted = true;
  return true;
}

bool TINDX::FinishJoin(TIndxBaseThread* Thread, double& Seconds, bool Swap) {
  if (Thread) Seconds += Thread->IdleWait();
  Log("[INDX_JOIN] Finish Join, Try Close Search Conns Files");
  // The counters are changed under the full lock: a search that opens its
  // files reads historyjointcount to know whether the join pair exists, and
  // must not see the new count before the join files are in place.
  bool ok = true;
  {
    TIndxLockGuard lock(*this, 1);
    const int32_t old_first = firstjoin, old_sum = sumjoin, old_hist = historyjointcount,
                  old_step = sumjoinstep;
    if (firstjoin == 0) firstjoin = hist_count;
    sumjoin = sumjoin + sumjoinstep;
    historyjointcount = std::max(1, historyjointcount) + 1;
    sumjoinstep = sumjoinstep + 1;
    // The journal holds the new counters: from here on the next open finishes
    // the join even when the process dies before the files are replaced.
    if (!WriteJournal(Swap ? kJournalJoinSwap : kJournalFirstJoin)) {
      firstjoin = old_first;
      sumjoin = old_sum;
      historyjointcount = old_hist;
      sumjoinstep = old_step;
      SaveFailed = true;
      return false;
    }
    CloseSearchConnFiles(false);
    char line[160];
    std::snprintf(line, sizeof line,
                  "firstjoin=%d, sumjoin=%d, historyjointcount=%d, sumjoinstep=%d", firstjoin,
                  sumjoin, historyjointcount, sumjoinstep);
    Log(std::string("[INDX_JOIN] Recalc pars: ") + line);
    // The header learns of the join before the main pair is emptied.
    if (!WriteHeaderCounters()) {
      // Nothing was replaced yet: the join is abandoned.
      firstjoin = old_first;
      sumjoin = old_sum;
      historyjointcount = old_hist;
      sumjoinstep = old_step;
      DeleteIndexFile(JournalFileName);
      OpenSearchConnFiles(false);
      SaveFailed = true;
      return false;
    }
    if (Swap) ok = JoinDictStream->SwapIn(JoinOutFileName, JoinOutPostingsFileName);
    if (ok) ok = DictStream->Empty();
    OpenSearchConnFiles(false);
  }
  if (ok) {
    DeleteIndexFile(JournalFileName);
  } else {
    // The journal stays: the next open finishes the replacement.
    Log("[INDX_JOIN] Finish failed; the next open completes it");
    SaveFailed = true;
  }
  if (Thread) Seconds += Thread->IdleWait();
  return true;
}

void TINDX::NEW_INDX_JOIN(TIndxBaseThread* Thread, double& Seconds, bool& Aborted) {
  Seconds = 0;
  Aborted = false;
  Log("[INDX_JOIN] Start");
  if (!DictStream || DictStream->RecordCount() == 0) return;

  if (historyjointcount == 0 || !JoinDictStream) {
    JoinDictStream.reset();
    DeleteIndexFile(DictJoinFileName);
    DeleteIndexFile(PostingsJoinFileName);
    JoinDictStream = std::make_unique<TINDXSTREAM>(DictJoinFileName, 0, PostingsJoinFileName);
    Log("[INDX_JOIN] Attach Join Files ot indx.u, join_count=0");
  }
  auto drop_join_pair = [&]() {
    JoinDictStream.reset();
    DeleteIndexFile(DictJoinFileName);
    DeleteIndexFile(PostingsJoinFileName);
    Aborted = true;
  };
  if (!JoinDictStream->IsOpen()) {
    drop_join_pair();
    return;
  }

  if (JoinDictStream->RecordCount() == 0) {
    // First join: the main pair is copied into the join pair.
    if (CheckTerminateJoin(Thread, Seconds, true, Aborted)) return;
    TBigFileStream& jr = *JoinDictStream->RecStream;
    TBigFileStream& jp = *JoinDictStream->PostStream;
    bool ok = jr.Truncate(0) && jp.Truncate(0) && jr.SetPosition(0) == 0 &&
              jp.SetPosition(0) == 0;
    uint32_t rsize = DictStream->RecStream->GetSize();
    ok = ok && jr.CopyFrom(*DictStream->RecStream, 0, Thread, LivePossible, Seconds) == rsize;
    if (CheckTerminateJoin(Thread, Seconds, true, Aborted)) return;
    uint32_t psize = DictStream->PostStream->GetSize();
    if (ok && psize > 0)
      ok = jp.CopyFrom(*DictStream->PostStream, 0, Thread, LivePossible, Seconds) == psize;
    if (CheckTerminateJoin(Thread, Seconds, true, Aborted)) return;
    ok = ok && jr.Handle().Sync() && jp.Handle().Sync();
    if (!ok) {
      Log("[INDX_JOIN] Copy to the join pair failed");
      drop_join_pair();
      return;
    }
    if (!FinishJoin(Thread, Seconds, false)) drop_join_pair();
    return;
  }

  Log("[INDX_JOIN] Start Join Files To Temp File");
  double start = NowSeconds();
  double waited = 0;
  bool ok = true;
  {
    TBigFileStream rec_stream(JoinOutFileName, kFileModeCreate);
    TBigFileStream post_stream(JoinOutPostingsFileName, kFileModeCreate);
    ok = rec_stream.IsOpen() && post_stream.IsOpen();
    TMemoryFile jsrc(JoinDictStream->PostStream.get(), 5000000);
    TMemoryFile msrc(DictStream->PostStream.get(), 5000000);
    TMemoryFile out_rec(&rec_stream, 2000000);
    TMemoryFile out_post(&post_stream, 10000000);
    TRecordReader jr(*JoinDictStream), mr(*DictStream);

    // Consecutive records of one input are copied as one range.
    TMemoryFile* pend_src = nullptr;
    uint64_t pend_start = 0, pend_len = 0;
    auto flush = [&]() {
      if (!pend_src || pend_len == 0) return true;
      double w = 0;
      bool copied = pend_src->CopyRange(out_post, static_cast<uint32_t>(pend_start), w,
                                        LivePossible, Thread, false,
                                        static_cast<uint32_t>(pend_len));
      waited += w;
      pend_len = 0;
      return copied;
    };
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
      if ((++steps & 4095) == 0 && CheckTerminateJoin(Thread, waited, false, Aborted)) return;
      bool hj = jr.Peek(j), hm = mr.Peek(m);
      if (!hj && !hm) break;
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
    ok = ok && flush() && !jr.Failed() && !mr.Failed();
    if (Thread && Thread->IsTerminated() && LivePossible) {
      CheckTerminateJoin(Thread, waited, false, Aborted);
      return;
    }
    ok = ok && out_rec.Flush() && out_post.Flush() && rec_stream.Handle().Sync() &&
         post_stream.Handle().Sync();
    if (out_rec.TooBig() || out_post.TooBig())
      Log("[INDX_JOIN] Joined pair would pass 4 GB, join refused");
  }
  if (!ok) {
    Log("[INDX_JOIN] Join failed, both pairs kept");
    DeleteJoinOutput();
    Aborted = true;
    SaveFailed = true;
    return;
  }
  Log("[INDX_JOIN] End Join Files To Temp File");
  Seconds = std::max(0.0, NowSeconds() - start - waited);
  if (!FinishJoin(Thread, Seconds, true)) {
    DeleteJoinOutput();
    Aborted = true;
  }
}
