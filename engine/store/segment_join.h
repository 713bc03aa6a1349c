// TSegmentJoin: one segment join of an index. The main pair "_w"/"_c" is
// merged into the join pair "_w_j"/"_c_j" (copied there at the first join)
// through the output "_xx"/"_xx_d"; the swap is recorded in the journal, the
// join counters of the header follow, the output replaces the join pair and
// the main pair is emptied. A terminated live run drops the output and
// leaves both pairs as they were. Run by the indexing thread through
// TIndxStore::NEW_INDX_JOIN; it takes the engine's full lock for the swap only.
#pragma once

class TIndxStore;
class TIndxBaseThread;

class TSegmentJoin {
 public:
  // Indx must outlive the join; Thread (may be null) gives the idle waits
  // and the terminate flag.
  TSegmentJoin(TIndxStore& Indx, TIndxBaseThread* Thread) : indx_(Indx), thread_(Thread) {}
  TSegmentJoin(const TSegmentJoin&) = delete;
  TSegmentJoin& operator=(const TSegmentJoin&) = delete;

  // Joins once; does nothing when the main pair is closed or empty.
  void Run();
  // The seconds the join worked, without its idle waits (idle waits of the
  // first join's copy and of the swap count).
  double Seconds() const { return seconds_; }
  // True when the join stopped before its swap (terminated or failed).
  bool Aborted() const { return aborted_; }

 private:
  void DropJoinPair();
  void RunFirstJoin();
  void RunMergeJoin();
  // Terminated in a live run: the join output (or with JoinPairOnly the
  // join pair) is deleted and the join aborted; Waited gains the idle wait.
  bool CheckTerminateJoin(double& Waited, bool JoinPairOnly);
  // Journal, counters, header, swap and emptying of the main pair, under
  // the full lock. False when nothing was replaced.
  bool FinishJoin(bool Swap);

  TIndxStore& indx_;
  TIndxBaseThread* thread_;
  double seconds_ = 0;
  bool aborted_ = false;
};
