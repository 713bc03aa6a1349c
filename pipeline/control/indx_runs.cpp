// TIndxEngine, the steps of an indexing run (job 1, and the per-item steps of
// the live-queue job 6): starting the run, the crawl steps, the per-document
// step with the change check and the live deletions, the engine's part of
// the end of the run, and the two helpers the crawler and the special search
// call back into. What these steps change of the store they change through
// the store's operations (engine/store/indx_store.h).
//
// A run counts as complete only when its crawl ran to its natural end: a stop
// request, an exception that ended the crawl, a folder walk cut short or the
// documents-per-run limit all make it interrupted, so that an update keeps
// the documents it did not reach. So does a write of the index files that
// failed (a text entry, the records, the words, the document table): the
// header and the status line say so, and the documents whose words did not
// reach the files are found from memory, while the table's files list them
// as not stored (the old version of a changed one as stored), so that the
// update after a restart indexes them again. What a whole crawl did not meet
// is deleted even then. Roots the walker could not
// list (or whose file system was not mounted) are no evidence that their documents are gone: a
// complete update keeps the documents below them.
//
// A changed document keeps its old version until the new one is stored: a new
// body that cannot be read leaves the old version in the index.
//
// The header marks a run interrupted from its start. Its end
// (TIndxStore::FinishRun) writes the records and texts, the words (the
// dictionary pair through its swap journal), the header with the run still
// marked, the deleted ids "_sdd", the document table "_sd", and only then
// the header with the mark taken away: a crash at any moment before leaves
// the update that follows it due.
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/common/guarded_step.h"
#include "engine/common/indx_types.h"
#include "engine/common/path_helpers.h"
#include "pipeline/control/indx_engine.h"
#include "platform/date_time.h"
#include "platform/log.h"
#include "plugmsg/plug_msg_format.h"

namespace {

constexpr int kDocLogLevel = 2;

// The key of attachment Index (from 0) of the message whose key is Key.
std::string AttachmentKey(const std::string& Key, int32_t Index) {
  return Key + " " + std::to_string(Index);
}

// What the per-document log line names: the subject of a mail (its title
// without the marker byte and the two source digits), else the path.
std::string LoggedName(const TSpiderFile& Doc) {
  if (Doc.Category == icMail) return Doc.Title.size() > 3 ? Doc.Title.substr(3) : std::string();
  return Doc.Path;
}

}  // namespace

// ---------------------------------------------------------------- start

bool TIndxEngine::New_Indx_Start(int32_t Mode) {
  RunLog([&] { return "[INDX_START] work_mode=" + std::to_string(Mode); }, TIndxLog::kNotice);
  run_incomplete_.store(false, std::memory_order_relaxed);
  // A rebuild's document table finds no file by its name: live records wait
  // for the live job after the run, which finds what the run stored.
  if (Spider) Spider->HoldLiveQueue(Mode == kWorkModeRebuild);
  try {
    // Index files that could not be opened for their damage (a header cut
    // short) are made anew by a rebuild.
    if (!Store().Indx_Connected() && !(Mode == kWorkModeRebuild && Store().IndexDamaged())) {
      RunLog("[INDX_START] Indx Connection Failed", TIndxLog::kNotice);
      return false;
    }
    // The run counts as interrupted from the first header it writes on, so
    // that a crash at any moment of its start leaves the follow-up due: the
    // mark goes first, and a rebuild's emptied index is created with it.
    if (Store().Indx_Connected() && IsRunMode(Mode) && !Store().WriteRunInterrupted())
      RunLog("[INDX_START] Cannot mark the run in the header", TIndxLog::kNotice);
    if (!Change_Indx_Mode(Mode)) {
      RunLog("[INDX_START] Cannot change Indx Mode", TIndxLog::kNotice);
      return false;
    }
    Config().TimersStoppedChange(false);
    if (Mode == kWorkModeRebuild && !New_Indx_Empty(/*Interrupted=*/true)) {
      // The index files could not be made anew: nothing to index into.
      RunLog("[INDX_START] Cannot empty the index", TIndxLog::kNotice);
      return false;
    }
    // Open (inside PrepareRun) logs why it failed.
    if (!Store().PrepareRun(Mode)) return false;
    first_run_.store(Store().HoldsNoDocuments());
    SetRunFailure("");
    // Until its end has been saved the run counts as interrupted, so that a
    // run whose last writes fail (or that never ends) is followed up.
    if (!Store().WriteRunInterrupted())
      RunLog("[INDX_START] Cannot mark the run in the header", TIndxLog::kNotice);
    return true;
  } catch (const std::exception& e) {
    RunLog([&] { return std::string("Exception TINDX.New_Indx_Start ") + e.what(); },
           TIndxLog::kNotice);
  } catch (...) {
    RunLog("Exception TINDX.New_Indx_Start", TIndxLog::kNotice);
  }
  return false;
}

// ---------------------------------------------------------------- crawl steps

bool TIndxEngine::INDX_SPIDER_FIRST_STEP(TINDXThread* Thread) {
  bool found = false;
  if (!RunGuarded("Exception TINDX.INDX_SPIDER_FIRST_STEP", RunLog.At(TIndxLog::kNotice),
                  [&] { found = Spider && Spider->Spider_Start(Thread, CurDoc); }))
    run_incomplete_.store(true, std::memory_order_relaxed);
  ProcessedKB.store(0, std::memory_order_relaxed);
  ProcessedItems.store(0, std::memory_order_relaxed);
  RunStartTime = platform::NowDateTime();
  return found;
}

bool TIndxEngine::INDX_SPIDER_GO(TINDXThread* Thread) {
  bool found = false;
  if (!RunGuarded("Exception TINDX.INDX_SPIDER_GO", RunLog.At(TIndxLog::kNotice),
                  [&] { found = Spider && Spider->Spider_Go(Thread, CurDoc); })) {
    run_incomplete_.store(true, std::memory_order_relaxed);
    return false;
  }
  // The limit is one of a run; the live queue is served whatever the last
  // run counted.
  if (found && Store().GetWorkMode() != kWorkModeLive && MaxDocsPerRun > 0 &&
      ProcessedItems.load(std::memory_order_relaxed) >= MaxDocsPerRun) {
    RunLog("[INDX_SPIDER_GO] Max docs per run reached", TIndxLog::kNotice);
    run_incomplete_.store(true, std::memory_order_relaxed);
    return false;
  }
  return found;
}

// ---------------------------------------------------------------- per document

void TIndxEngine::CountDoc(const TSpiderFile& Doc) {
  ProcessedKB.fetch_add(static_cast<int32_t>(std::llround(static_cast<double>(Doc.Size) / 1024.0)),
                        std::memory_order_relaxed);
  ProcessedItems.fetch_add(1, std::memory_order_relaxed);
}

void TIndxEngine::LiveDelete(TINDXThread* Thread, const TSpiderFile& Doc) {
  bool deleted = false;
  if (Doc.LiveAction == kFlashDelete) {
    const std::string name = Store().DefaultDocName(Doc);
    // The message (-1), then its attachments from 0. The count was bounded
    // where the record was split; kept inside the bound here too, and the
    // loop's index never passes the count, so no count can make it run on.
    const int32_t attachments =
        Doc.Category == icMail ? std::clamp(Doc.AttachCount, 0, kPlugMaxAttachCount) : 0;
    for (int32_t i = -1; i < attachments; ++i)
      if (Store().DeleteDocumentNamed(i < 0 ? name : AttachmentKey(name, i))) deleted = true;
  }
  if (deleted || Doc.Category == icMail) return;
  // No document of that exact name: the path was a folder (or an archive),
  // and every document below it goes.
  if (Thread) {
    Thread->IdleWait();
    if (Thread->IsTerminated()) return;
  }
  // The search finds them on a thread of its own; they are deleted here,
  // on the indexing thread, once it has ended.
  if (FolderDeleteSearch) Del_Multiple_Docs(FolderDeleteSearch(AddTrailingBackslash(Doc.Path)));
}

void TIndxEngine::INDX_INSERT_DOC(TINDXThread* Thread) {
  TSpiderFile& doc = CurDoc;
  try {
    // A line per document is a detail: it names every file and mail subject.
    IndxLog()(
        [&] {
          return "[INDX_INSERT_DOC] " +
                 std::to_string(ProcessedItems.load(std::memory_order_relaxed)) + " " +
                 LoggedName(doc) + " key=" + doc.Key;
        },
        kDocLogLevel);
    int32_t slot = -1;
    const int mode = Store().GetWorkMode();
    const bool live = mode == kWorkModeLive && Store().IsLivePossible();
    if (Thread) Thread->SyncStatus();

    // The old version of a changed document, deleted once the new one is in.
    int32_t old_id = 0;
    if (mode == kWorkModeUpdate || live) {
      if (Store().IsLivePossible() && doc.Live &&
          (doc.LiveAction == kFlashDelete || doc.LiveAction == kFlashDeleteBelow)) {
        LiveDelete(Thread, doc);
        return;
      }
      // Unchanged: seen in this run, nothing to index.
      if (Store().KeepIfUnchanged(doc, old_id, slot)) {
        CountDoc(doc);
        return;
      }
    }

    if (Thread) {
      Thread->IdleWait();
      if (Thread->IsTerminated()) return;
    }
    Spider->ReadDocBody(doc);
    if (Thread) {
      Thread->IdleWait();
      if (Thread->IsTerminated()) return;
    }
    if (!doc.BodyRead) {
      RunLog("[INDX_INSERT_DOC] Doc Body failed, Cannot Index", TIndxLog::kNotice);
      if (old_id != 0) Store().KeepDocument(old_id);
      return;
    }
    // A live file whose save fails is kept (the store takes its folder ids).
    const bool keep_live = live && doc.Live;
    std::vector<int32_t> folder_ids;
    if (keep_live) folder_ids = doc.FolderIds;
    const uint64_t failed_writes = Store().FailedWriteCount();
    if (PROC_INSERT_DOC(Thread, doc, slot)) {
      if (old_id != 0) Store().DeleteDocument(old_id);
      CountDoc(doc);
    } else {
      if (old_id != 0) Store().KeepDocument(old_id);
      if (keep_live && Store().FailedWriteCount() != failed_writes)
        HoldLiveChange(doc, std::move(folder_ids));
    }
    if (live) ReleaseHeldLiveChanges();
  } catch (const std::exception& e) {
    RunLog([&] { return "Exception TINDX.INDX_INSERT_DOC " + doc.Path + " " + e.what(); },
           TIndxLog::kNotice);
  } catch (...) {
    RunLog([&] { return "Exception TINDX.INDX_INSERT_DOC " + doc.Path; }, TIndxLog::kNotice);
  }
}

// ---------------------------------------------------------------- deletions, change test

void TIndxEngine::Del_Multiple_Docs(const std::vector<int32_t>& Ids) {
  if (Ids.empty()) return;
  RunGuarded("Exception TINDX.Del Multiple Docs", RunLog.At(TIndxLog::kNotice),
             [&] { Store().DeleteDocuments(Ids); });
}

bool TIndxEngine::FlashIfDocChanged(const TSpiderFile& Doc) {
  // A test that fails counts the document as changed.
  bool changed = true;
  RunGuarded("Exception TINDX.FlashIfDocChanged", RunLog.At(TIndxLog::kNotice),
             [&] { changed = Store().IsDocChanged(Doc); });
  return changed;
}

// ---------------------------------------------------------------- finish

void TIndxEngine::New_Indx_Finish(TINDXThread* Thread, bool Terminated, bool Discard,
                                  const TIndxFinishProc& OnFinish) {
  RunLog(
      [&] {
        return std::string("[INDX_FINISH] terminated=") + (Terminated ? "1" : "0") +
               " discard=" + (Discard ? "1" : "0");
      },
      TIndxLog::kNotice);
  if (Spider) Spider->HoldLiveQueue(false);
  // Whatever way the run ends, the index is no longer being built by it.
  struct TClearFirstRun {
    std::atomic<bool>& Flag;
    std::atomic<bool>& EmptyAtStart;
    ~TClearFirstRun() {
      Flag.store(false);
      EmptyAtStart.store(false);
    }
  } clear_first_run{first_run_, empty_at_start_};
  const auto log = RunLog.At(TIndxLog::kNotice);
  RunGuarded("Exception TINDX.New_Indx_Finish 1", log, [&] {
    if (OnFinish) OnFinish(Thread);
  });

  TIndxStore::TRunEnd end;
  end.Terminated = Terminated;
  end.Incomplete = run_incomplete_.load(std::memory_order_relaxed);
  if (!RunGuarded("Exception TINDX.New_Indx_Finish 2", log, [&] {
        if (!Spider) return;
        Spider->Spider_Finish();
        end.FailedRoots = Spider->FailedRoots();
        if (Spider->EndedByException()) end.Incomplete = true;
      }))
    end.Incomplete = true;

  if (Discard) {
    Store().DiscardRun(kIndexName, kMainSignature);
    return;
  }
  // The store saves, writes its table and header; under its lock still, the
  // run's failure reaches the status line and the next work mode begins.
  const bool connected = Store().FinishRun(Thread, end, [this](bool WriteFailed) {
    if (WriteFailed) SetRunFailure(RunWriteFailedStatus(Store().LastWriteError()));
    New_Indx_Check_InitSearchDocs();
  });
  if (!connected) return;
  RunGuarded("Exception TINDX.New_Indx_Finish 6", log, [&] { SetRunTimers(false, false); });
  int32_t rows = 0;
  int64_t postings = 0;
  MemorySizes(rows, postings);
  RunLog(
      [&] {
        return "[INDX_FINISH] wcount=" + std::to_string(rows) +
               ", docspossize=" + std::to_string(postings);
      },
      TIndxLog::kNotice);
}

void TIndxEngine::New_Indx_Check_InitSearchDocs() {
  RunLog([&] { return "[INDX_FIN_CISD] work_mode=" + std::to_string(Store().GetWorkMode()); },
         TIndxLog::kNotice);
  if (Store().IsLivePossible()) {
    Flash_Indx_Start(Store().GetWorkMode(), /*ReloadDocs=*/true, /*Lock=*/true);
    return;
  }
  TIndxLockGuard lock(Store(), TIndxLockKind::Full);
  if (!Store().EnterWorkMode(kWorkModeLive))
    RunLog("[INDX_FIN_CISD] Can't SearchDocsInit", TIndxLog::kNotice);
}
