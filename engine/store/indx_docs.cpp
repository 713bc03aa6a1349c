// TIndxStore: the document table's changes that the runs and the live
// updates make (the change test, deleting or keeping a document), the work
// mode and live mode, the start of a run and emptying the index. Each change
// is made under the full lock, on the indexing thread.
#include <exception>
#include <string>
#include <vector>

#include "engine/common/crc_32.h"
#include "engine/common/indx_types.h"
#include "engine/common/replace_file.h"
#include "engine/store/indx_store.h"
#include "platform/log.h"

// ---- the document table -------------------------------------------------------

bool TIndxStore::KeepIfUnchanged(const TSpiderFile& Doc, int32_t& OldId, int32_t& Slot) {
  OldId = 0;
  TSearchDocRec rec;
  rec.NameCrc = StringCrc32Signed(DefaultDocName(Doc));
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int32_t index = -1;
  bool deleted = false;
  if (!SearchDocs.FindDocByName(rec, index, Slot, deleted) || deleted) return false;
  if (rec.Date != Doc.Date) {
    OldId = rec.DocId;
    return false;
  }
  // Unchanged: seen in this run, nothing to index.
  MarkMemUnsaved();
  SearchDocs.SetDocState(index, kDocPresent);
  return true;
}

bool TIndxStore::IsDocChanged(const TSpiderFile& Doc) {
  TSearchDocRec rec;
  rec.NameCrc = StringCrc32Signed(DefaultDocName(Doc));
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int32_t index = -1, slot = -1;
  bool deleted = false;
  if (!SearchDocs.FindDocByName(rec, index, slot, deleted)) return true;
  return deleted || rec.Date != Doc.Date;
}

bool TIndxStore::FindLiveEntry(int32_t DocId, int32_t& Index) const {
  TSearchDocRec rec;
  return SearchDocs.FindDocById(DocId, rec, Index) && rec.State != kDocDeleted;
}

void TIndxStore::DeleteDocument(int32_t DocId) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int32_t index = -1;
  if (!FindLiveEntry(DocId, index)) return;
  MarkMemUnsaved();
  SearchDocs.DeleteDoc(index);
  // The new version is the document just stored.
  SearchDocs.NoteReplaced(DocId, LastDocId);
}

void TIndxStore::KeepDocument(int32_t DocId) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int32_t index = -1;
  if (!FindLiveEntry(DocId, index)) return;
  MarkMemUnsaved();
  SearchDocs.SetDocState(index, kDocPresent);
}

bool TIndxStore::DeleteDocumentNamed(const std::string& Name) {
  TSearchDocRec wanted;
  wanted.NameCrc = StringCrc32Signed(Name);
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int32_t index = -1, slot = -1;
  bool was_deleted = false;
  if (!SearchDocs.FindDocByName(wanted, index, slot, was_deleted) || was_deleted) return false;
  MarkMemUnsaved();
  SearchDocs.DeleteDoc(index);
  return true;
}

void TIndxStore::DeleteDocuments(const std::vector<int32_t>& Ids) {
  if (Ids.empty()) return;
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  MarkMemUnsaved();
  for (int32_t id : Ids) {
    int32_t index = -1;
    if (FindLiveEntry(id, index)) SearchDocs.DeleteDoc(index);
  }
}

// ---- work mode and live mode ------------------------------------------------------

bool TIndxStore::TableLoadedFor(int Mode) const {
  return Mode == WorkMode.load() && SearchDocs.Loaded() && SearchDocs.WorkMode() == Mode;
}

bool TIndxStore::EnterWorkMode(int Mode) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  if (!InitDocTable(Mode)) return false;
  WorkMode.store(Mode);
  return true;
}

void TIndxStore::EnterLiveMode() {
  WorkMode.store(kWorkModeLive);
  ResetLiveMark();
}

void TIndxStore::DropLiveChanges() {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  Memory.Clear(true, true, true);
  SearchDocs.Clear();
}

bool TIndxStore::LeaveLiveMode(bool Fast) {
  // The table lists as stored only the documents whose words are on disk:
  // once the words of an earlier run are saved here, it is written again.
  const bool table_due = !DocsSaved || (!Fast && !WordsSaved);
  bool saved = TO_FILE_FROM_MEM(nullptr, false, Fast);
  if (!saved) Log("[INDX_FLASH_FINISH] Can't write the live changes", TIndxLog::kError);
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  bool dropped = false;
  if (table_due) {
    if (SearchDocsToFile(true, dropped)) {
      SaveStep("table written");
    } else {
      Log("[INDX_FLASH_FINISH] Can't write the document table", TIndxLog::kError);
      saved = false;
    }
  }
  // Everything of the live session is on disk now: the header no longer
  // asks the next start for an update. Leaving live mode for a run keeps
  // the words in memory, and the run takes the flag over.
  if (!Fast) {
    if (!saved)
      Log("[INDX_FLASH_FINISH] Live changes not saved whole, the next start updates",
          TIndxLog::kDetail);
    else if (!ClearLiveMark())
      Log("[INDX_FLASH_FINISH] Cannot clear the mark of unsaved live changes", TIndxLog::kError);
  } else {
    ResetLiveMark();
  }
  return saved;
}

// ---- the start of a run, emptying -------------------------------------------------------

bool TIndxStore::PrepareRun(int Mode) {
  // The files are open in Mode now: Open sizes memory, keeping the live
  // words of an update, and recovers the last id and the size of "_b".
  TOpenOptions open;
  open.CheckWords = Mode == kWorkModeRebuild ? false : LivePossible;
  open.LogTag = "[INDX_START]";
  if (!Open(IndexName, Mode, open)) return false;
  SaveFailed = false;
  WriteError.Clear();
  return true;
}

bool TIndxStore::HoldsNoDocuments() {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  return LastDocId == 0 || SearchDocs.Count() == SearchDocs.DeletedCount();
}

bool TIndxStore::EmptyIndex(const std::string& DefaultName, std::string_view Signature,
                            bool Interrupted) {
  Log("[INDX_INDX_EMPTY]", TIndxLog::kNotice);
  bool result = false;
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  try {
    New_Indx_Close_Files(false);
    if (IndexName.empty()) IndexName = DefaultName;
    BuildFileNames(IndexName);
    for (const std::string* name :
         {&FilePath(TIndexFile::Docs), &FilePath(TIndexFile::Bins), &FilePath(TIndexFile::DocTable),
          &FilePath(TIndexFile::DeletedDocs), &FilePath(TIndexFile::Dict),
          &FilePath(TIndexFile::Postings), &FilePath(TIndexFile::DictJoin),
          &FilePath(TIndexFile::PostingsJoin)}) {
      if (IndexFileExists(*name)) Files->Remove(*name, nullptr);
    }
    // A fast dump names documents of the emptied files.
    DeleteFastDump();
    if (CreateIndxHeaderInfo(IndexName, Signature, Interrupted))
      result = New_Indx_Open_Files(false);
    // That mark is the starting run's own, not one of an earlier run that
    // the timers would follow up.
    if (Interrupted) ClearRunInterrupted();
    MarkMemSaved(true, true);
  } catch (const std::exception& e) {
    Log([&] { return std::string("Exception TINDX.New_Indx_Empty ") + e.what(); },
        TIndxLog::kError);
  }
  return result;
}
