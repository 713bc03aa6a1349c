// TIndxStore: the store's part of the end of an indexing run, in the order
// that keeps the index consistent after a crash (indx_store.h): what memory
// holds is saved, the documents whose words did not reach the files are
// kept in memory for searches and written to the table's files as not stored,
// the document table is written, and only then the header's mark of an
// unfinished run is taken away. Each phase catches its own exception
// and logs it, so that the phases after it still run. The engine's part of
// the end (the crawler, the status line, the timers) is in
// pipeline/control/indx_runs.cpp.
#include <string>
#include <vector>

#include "engine/common/folder_key.h"
#include "engine/common/guarded_step.h"
#include "engine/common/indx_types.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_store.h"
#include "platform/log.h"

bool TIndxStore::FinishRun(TIndxBaseThread* Thread, const TRunEnd& End,
                           const std::function<void(bool WriteFailed)>& Next) {
  if (!Connected) {
    Log("[INDX_FINISH] Indx not connected", TIndxLog::kNotice);
    return false;
  }
  TRunState state = RunEndState(End);
  SaveRunEnd(Thread, state);
  RunGuarded("Exception TINDX.New_Indx_Finish 5", Log.At(TIndxLog::kNotice), [&] {
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    WriteRunEndTable(End, state);
    Memory.BinTemp_SetSize(0, 0);
    if (Next) Next(state.WriteFailed);
  });
  return true;
}

// A text entry, a record or the words that could not be written during the
// run leave it unfinished, as a failed save or table write does later.
TIndxStore::TRunState TIndxStore::RunEndState(const TRunEnd& End) {
  TRunState state;
  state.WriteFailed = SaveFailed;
  if (state.WriteFailed)
    Log("[INDX_FINISH] Index files could not be written during the run", TIndxLog::kNotice);
  state.Interrupted = End.Terminated || End.Incomplete || state.WriteFailed;
  if (state.Interrupted && !End.Terminated)
    Log("[INDX_FINISH] Crawl incomplete, run interrupted", TIndxLog::kNotice);
  return state;
}

// Records and texts, then the words, then the header with the run still
// marked interrupted (TO_FILE_FROM_MEM).
void TIndxStore::SaveRunEnd(TIndxBaseThread* Thread, TRunState& State) {
  bool saved = false;
  RunGuarded("Exception TINDX.New_Indx_Finish 4", Log.At(TIndxLog::kNotice),
             [&] { saved = TO_FILE_FROM_MEM(Thread, State.Interrupted, false); });
  if (!saved) {
    Log("[INDX_FINISH] Saving the index failed, run interrupted", TIndxLog::kNotice);
    State.WriteFailed = true;
    State.Interrupted = true;
  }
}

// The deleted ids and the document table, then the header's mark: set
// again after a failed write, taken away after a run that ended whole.
void TIndxStore::WriteRunEndTable(const TRunEnd& End, TRunState& State) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  if (State.WriteFailed) {
    // Documents whose records did not reach "_d" are lost, and their ids
    // are given out again: their words must not name the next documents.
    const int64_t size = DocsStream ? DocsStream->Size64() : -1;
    const int64_t stored = size > 0 ? size / static_cast<int64_t>(kDocRecSize) : 0;
    if (size >= 0 && LastDocId > stored) {
      Memory.DropWordsAbove(static_cast<int32_t>(stored));
      Log(
          [&] {
            return "[INDX_FINISH] Documents whose records were not saved, to be indexed again: " +
                   std::to_string(LastDocId - stored);
          },
          TIndxLog::kNotice);
    }
    // Their words stay in memory, where searches find them until a later
    // save writes them; the table's files list them as not stored, so that
    // after a restart the update indexes them again.
    const int32_t kept = CountDocsWithUnsavedWords();
    if (kept > 0)
      Log(
          [&] {
            return "[INDX_FINISH] Documents whose words were not saved, searched in memory and "
                   "indexed again after a restart: " +
                   std::to_string(kept);
          },
          TIndxLog::kNotice);
  }
  // A crawl that ran to its end tells which documents are gone, however the
  // writes went: they are deleted in the table whenever its files take it.
  const bool crawl_whole = !End.Terminated && !End.Incomplete;
  if (crawl_whole && WorkMode.load() == kWorkModeUpdate && !End.FailedRoots.empty())
    KeepDocsBelowFailedRoots(End.FailedRoots);
  bool dropped = false;
  if (!SearchDocsToFile(!crawl_whole, dropped)) {
    Log("[INDX_FINISH] Cannot write the document table, run interrupted", TIndxLog::kNotice);
    State.WriteFailed = true;
  }
  if (State.WriteFailed) {
    if (!WriteRunInterrupted())
      Log("[INDX_FINISH] Cannot mark the run in the header", TIndxLog::kNotice);
  } else if (!State.Interrupted && !WriteRunComplete()) {
    // The flag stays set: the next start runs the update again.
    Log("[INDX_FINISH] Cannot clear the run's mark in the header", TIndxLog::kNotice);
  }
}

void TIndxStore::KeepDocsBelowFailedRoots(const std::vector<std::string>& Roots) {
  // Every document carries the folder ids of its folder chain as terms, so
  // the postings of a root's folder id list the documents below it.
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  for (const std::string& root : Roots) {
    std::vector<int32_t> ids;
    ReadWordDocIds(FolderId(root), ids, false);
    int32_t kept = 0;
    for (int32_t id : ids) {
      TSearchDocRec rec;
      int32_t index = -1;
      if (SearchDocs.FindDocById(id, rec, index) && rec.State == kDocUnseen &&
          SearchDocs.SetDocState(index, kDocPresent))
        ++kept;
    }
    Log(
        [&] {
          return "[INDX_FINISH] Root not walked, documents kept: " + root + " " +
                 std::to_string(kept);
        },
        TIndxLog::kNotice);
  }
}

void TIndxStore::DiscardRun(const std::string& DefaultName, std::string_view Signature) {
  RunGuarded("Exception TINDX.New_Indx_Finish 3", Log.At(TIndxLog::kNotice), [&] {
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    Memory.Clear(true, true, true);
    SearchDocs.Clear();
    Memory.BinTemp_SetSize(0, 0);
    EmptyIndex(DefaultName, Signature, /*Interrupted=*/false);
    // The ids go on from the emptied files, so that a document added
    // before the next run gets id 1 and record 1.
    ReadLastDocIdAndBinSize();
    WorkMode = kWorkModeLive;
  });
}
