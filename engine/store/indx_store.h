// TIndxStore: the index store, a member of the engine object (TINDX,
// engine/indx/indx.h) that owns the index files ("_i" header, the
// dictionary pairs, "_d", "_b", "_sd"/"_sdd", "_u", the fast dump), its
// in-memory store (TINDXMEMORY, TSearchDocsMemory), document insertion,
// saving, loading and the segment join. Its state is its own (private):
// the engine's life cycle (pipeline/control) reaches it through the engine
// object's Store() and changes it only through the operations below (open,
// insert, delete or keep a document, the change test, the start and the end
// of a run, saving, emptying, live mode in and out) and reads it through
// narrow accessors. Open is the one way to make it ready for work; its
// inner steps are private (the tests reach them through their peer,
// TIndxStoreTestPeer in tests/test_support/store_door.h). The search side
// works on it through its narrow read face (TIndxReadFace,
// engine/store/indx_read_face.h). The implementation is
// split by concern over indx_files.cpp (names, header, open and close,
// users, locks, recovery), indx_save.cpp (saving and loading the word
// lists), indx_join.cpp (segment join), indx_insert.cpp (document
// insertion), indx_docs.cpp (the document table's changes of the runs and
// live updates, work and live mode, emptying), indx_run_end.cpp (the end of
// a run) and indx_lookup.cpp (reading a word's postings and a document's
// record).
// The entry points of the larger machines hand the work to a class of its
// own that works on this object's state: TWordListMerge
// (INDX_PROC_WORDS_TO_FILE), TSegmentJoin (NEW_INDX_JOIN), TDocInserter
// (PROC_INSERT_DOC) and TSwapJournal (the swap journal "_jr").
//
// Threads and locks. The indexing thread alone changes the store; every
// change is made under LockIndx(1, 2), the full lock: MainLock, then the Lock
// of every search connection in list order (released in the same order,
// MainLock last). Kind 2 is MainLock alone (searches use it only to find,
// create or remove their connection), kind 3 the user-list lock. All locks
// are re-entrant. Insertion takes the full lock once per batch of body
// postings and once per other posting, term, bin, record and table entry,
// never for a whole document, so searches run in between. Fields read by
// search threads while the indexing thread runs (Connected, InsertingDocId,
// WorkMode, SavePhase) are atomics.
//
// Crash safety. A merge or join writes its output aside ("_xx"/"_xx_d"),
// flushes it to disk, records a swap journal ("_jr", written by rename) and
// only then renames the output over the pair; the header's counters are
// written before the main pair is emptied after a join. Opening the index
// finishes an interrupted swap from the journal and drops stray output.
// Document records and texts are written before the words that refer to
// them, so the dictionaries never name a document without a record, and
// "_d" is cut back to whole records when a write was cut short. Failed
// writes are sticky and fail the save; the old files stay. The end of a run
// (FinishRun) keeps the same order: records and texts, the words, the header
// with the run still marked interrupted, the deleted ids "_sdd", the
// document table "_sd", and only then the header with the mark taken away,
// so that a crash at any moment before leaves the update that follows due.
#pragma once

#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/big_file_stream.h"
#include "engine/common/file_env.h"
#include "engine/common/indx_types.h"
#include "engine/common/io_error.h"
#include "engine/common/spider_file.h"
#include "engine/store/doc_inserter.h"
#include "engine/store/index_file_set.h"
#include "engine/store/indx_doc_rec.h"
#include "engine/store/indx_memory.h"
#include "engine/store/indx_read_face.h"
#include "engine/store/indx_search_conn_base.h"
#include "engine/store/indx_stream.h"
#include "engine/store/join_counters.h"
#include "engine/store/search_docs_memory.h"
#include "engine/store/stored_names.h"
#include "engine/store/swap_journal.h"
#include "engine/words/ispell.h"
#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"

class TIndxBaseThread;
class TIndxConfBase;

// One record of "_u": a user, the folder list the folder table reads, and
// the user's access term id (StringCrc32 of "user1983:" and the id).
struct TIndxUserRec {
  int32_t Id = 0;
  int32_t TermId = 0;
  std::string Name;
  std::string Str2;
  std::string Str3;
  std::string Folders;
};

// The header fields of "_i".
struct TIndxHeaderInfo {
  std::string Signature;
  int32_t TotalChars = 0;
  double LastRebuildDate = 0;
  double LastUpdateDate = 0;
  bool Interrupted = false;
  // The index files were found damaged: a rebuild is due (kHeaderRebuildDue
  // in the interrupted field). Kept by every header write; only the new
  // header of an emptied index (CreateIndxHeaderInfo) is without it.
  bool RebuildDue = false;
  int32_t Version = 1;
  // The join base (every version) and the five counters (from version 3 on);
  // LastSaveSeconds is not in the file.
  TJoinCounters Join;
};

class TIndxStore final : public TIndxReadFace {
 public:
  explicit TIndxStore(TIndxConfBase* Conf);
  ~TIndxStore();
  TIndxStore(const TIndxStore&) = delete;
  TIndxStore& operator=(const TIndxStore&) = delete;

  // ---- locks --------------------------------------------------------------
  // Kind 1 with SubKind 2 is LockFull, kind 2 LockMain, kind 3 LockUsers;
  // any other kind takes nothing.
  void LockIndx(int Kind, int SubKind);
  void UnlockIndx(int Kind, int SubKind);
  // The full lock: MainLock, then the Lock of every search connection in
  // list order; released in the same order, MainLock last. The analysis
  // knows MainLock only (see TIndxLockGuard).
  void LockFull() ACQUIRE(MainLock);
  void UnlockFull() RELEASE(MainLock);
  void LockMain() final ACQUIRE(MainLock);
  void UnlockMain() final RELEASE(MainLock);
  void LockUsers() ACQUIRE(UserLock);
  void UnlockUsers() RELEASE(UserLock);

  // ---- opening a store ----------------------------------------------------------
  // The one way to make a store ready for work: Open writes a new header
  // when asked, connects index Name in work Mode, sizes memory and the temp
  // bin, and recovers the last document id and the size of "_b". Files
  // already open for Name in Mode are kept (a run's start, after its mode
  // change, only sizes memory); a new header is always followed by
  // connecting again. False, with a log line opened by LogTag, when the
  // header cannot be written, the index cannot be connected or memory cannot
  // be had (memory and the temp bin are then freed). Called by the thread
  // that changes the store; each step takes the full lock.
  struct TOpenOptions {
    // Write a new header first ("MAIN_INDEX", the run not interrupted).
    bool CreateHeader = false;
    // Write a new header only when there is none ("MAIN_INDEX", marked as a
    // run's that has not ended, so that the first run is due): the
    // program's start, which finds or makes its index. A header that cannot
    // be written gives false without a line of Open's own.
    bool CreateMissingHeader = false;
    // Connect and nothing more: memory, the temp bin and the ids are left to
    // the run or live mode that follows, and a failure has the connection's
    // own log lines only (the program's start).
    bool ConnectOnly = false;
    // The start of live mode on the index already connected (Name and Mode
    // are the connection's), the caller having loaded the document table
    // for it: the header and the files are left as they are, memory is
    // sized (Docs, Rows, Bins, CheckWords) but not the temp bin, and a
    // failure to size memory leaves memory as it is and logs LogTag
    // followed by "Exception Can't Clear Words Mem".
    bool Live = false;
    // The capacities of memory (TINDXMEMORY::SetSize): document records,
    // word rows and the bins buffer; words memory holds already stay when
    // CheckWords is set (the live words a run after live mode goes on with).
    int32_t Docs = TINDXMEMORY::kMaxDocs;
    int32_t Rows = TINDXMEMORY::kMaxRows;
    int32_t Bins = TINDXMEMORY::kMaxBins;
    bool CheckWords = true;
    // The temp bin's starting capacities (BinTemp_SetSize); it grows for a
    // larger document.
    int32_t TempCoords = 2000;
    int32_t TempFrags = 100000;
    std::string_view LogTag = "[INDX_OPEN]";
    // The file system the store goes through from this open on; null keeps
    // the one it has (the platform's at first). It must outlive the store.
    TFileEnv* Files = nullptr;
  };
  bool Open(const std::string& Name, int Mode, const TOpenOptions& Options);

  // ---- files and header -----------------------------------------------------
  bool ReadIndxInfo(const std::string& Name, TIndxHeaderInfo& Info);
  void New_Indx_Close_Files(bool TakeLock);
  void ResetIndxState();
  // Memory now holds changes the index files do not. In live mode the first
  // such change also marks the header's run-interrupted flag (NoteLiveChange),
  // so that a start after a crash runs the update that indexes again what
  // the lost changes took away.
  void MarkMemUnsaved();
  void MarkMemSaved(bool Words, bool Docs);
  // Marks the header once per live session (nothing outside live mode);
  // a flag an unfinished run set is left as it is and stays that run's.
  void NoteLiveChange();
  // After the live changes were saved whole: takes away the flag this
  // session set (none: nothing); false when the header cannot be written.
  bool ClearLiveMark();
  // Live mode begins anew (or a run takes the flag over): the next change
  // marks again.
  void ResetLiveMark();
  // Called at the named steps of a save (the records written, the new
  // dump complete, its journal written, the dump swapped, the header): calls
  // SaveStepHook.
  void SaveStep(std::string_view Step);
  // The first failed write of the index files since the run began (its file
  // and the system's error; none: not Known()).
  const TIoError& LastWriteError() const { return WriteError; }
  // Since the store was made: the saves that reached the index files
  // (records, texts, words) and the writes that failed. Live updates compare
  // them around an insertion. Any thread.
  uint64_t SavedWriteCount() const { return SavedWrites.load(std::memory_order_relaxed); }
  uint64_t FailedWriteCount() const { return FailedWrites.load(std::memory_order_relaxed); }
  int32_t GetLiveDocCount(TIndxSearchConnBase* Connection) final;
  bool SearchDocsToFile(bool KeepUnseen, bool& Dropped);
  // Loads the document table for Mode, matched against the records of "_d".
  bool InitDocTable(int Mode);
  // Sets the header's run-interrupted flag, keeping its other fields.
  bool WriteRunInterrupted();
  // The documents with a stored record whose words are still only in
  // memory and which are not deleted: searches find them there, and the
  // table's files list them as not stored.
  int32_t CountDocsWithUnsavedWords();
  // The first document id whose words are in memory only (not in the
  // dictionary pairs nor in the fast dump); 0 when every document's words
  // are on disk. The document table writes later documents as not stored.
  int32_t FirstUnsavedWordsDocId();
  // The highest document id that a word of the dictionary pairs names (0:
  // none). Every document carries a size-class term, so the postings of the
  // six size classes name every document whose words are on disk.
  int32_t LastDocIdWithWordsOnDisk();
  // Clears the header's run-interrupted flag, keeping its other fields: the
  // last step of a run that ended whole, after its document table is on disk.
  bool WriteRunComplete();

  // ---- saving and loading the word lists ---------------------------------------
  bool TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Interrupted, bool Fast);
  bool WORDS_TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Final, bool& Terminated, bool Middle,
                              bool Fast);
  bool INDX_PROC_WORDS_TO_FILE(TIndxBaseThread* Thread, bool& Terminated, bool& JoinFlag,
                               bool Middle, bool Final);
  // The fast dump ("_tt" and its postings file) holds what memory holds
  // until a later save: reading it back leaves it on disk, so that the words
  // are not lost should the program end before they are saved again. A
  // merge that wrote memory's words into the dictionary deletes it (a dump
  // replaces it), and so does emptying the index. KeepMemory leaves memory's
  // words in place after the dump: searches go on finding them while a join
  // that follows runs.
  bool WORDS_FAST_FROM_MEM_TO_FILE(bool KeepMemory = false);
  // What reading the dump back came to: Read when its words are in memory
  // now; otherwise Fault says which file was wrong and how (empty when there
  // was no dump at all).
  struct TDumpReadBack {
    bool Read = false;
    std::string Fault;
  };
  TDumpReadBack WORDS_FROM_FILE_TO_MEM(int32_t DocId);
  // The start of live mode reads the dump back. When it is missing or
  // unusable while the document table lists documents after the last one
  // whose words are in the dictionary pairs (their words were only in the
  // dump), those documents are marked deleted, the log says which file was
  // lost and how many documents went with it, and the header and
  // GetRunInterrupted() ask for the update that indexes them again. No dump
  // and no such document: nothing is logged or marked.
  void ReadBackLiveWords();
  void DeleteFastDump();
  bool INDX_DOCS_TO_FILE(bool Clear);
  bool INDX_BIN_TO_FILE(bool Clear, bool CoordsStraight, bool FragsStraight);

  // ---- segment join ---------------------------------------------------------------
  bool JoinDue();
  void NEW_INDX_JOIN(TIndxBaseThread* Thread, double& Seconds, bool& Aborted);

  // ---- insertion --------------------------------------------------------------------
  // Inserts one document (TDocInserter, engine/store/doc_inserter.h).
  bool PROC_INSERT_DOC(TIndxBaseThread* Thread, TSpiderFile& Doc, int32_t OldSlot);
  void SetInsertingDocId(int32_t Id) { InsertingDocId.store(Id, std::memory_order_relaxed); }
  // A document's key, the source of its stored-name checksum: the path, the
  // mail fields, the address or the contact fields, by category.
  static std::string DefaultDocName(const TSpiderFile& Doc);
  // Word normalisation reads its dictionaries and stop words from Folder.
  void InitIspell(const std::string& Folder);

  // ---- the document table's changes of the runs and live updates (indx_docs.cpp) ----
  // Each takes the full lock for itself and marks memory unsaved when it
  // changes the table. Indexing thread.
  //
  // The change test of the per-document step: Doc's stored version, found by
  // its name. When its date is Doc's it is marked seen by the run and true
  // returned (nothing to index). Otherwise false, OldId the stored version's
  // id (0: none, or deleted) and Slot (from -1) the table slot the lookup
  // gives the new version.
  bool KeepIfUnchanged(const TSpiderFile& Doc, int32_t& OldId, int32_t& Slot);
  // Doc differs from its stored version, or has none (or a deleted one).
  bool IsDocChanged(const TSpiderFile& Doc);
  // The old version of a changed document, by id: deleted once the new one
  // (the last document stored) is stored, or kept as seen by the run when
  // the new one could not be. Nothing for an id without an entry or with a
  // deleted one. Until the new version's words are on disk, the table's
  // files keep the old version stored (TSearchDocsMemory::NoteReplaced).
  void DeleteDocument(int32_t DocId);
  void KeepDocument(int32_t DocId);
  // Deletes the document whose key is Name (DefaultDocName); false when
  // there is none, or it is deleted already.
  bool DeleteDocumentNamed(const std::string& Name);
  // Deletes the documents of Ids that are in the table (memory is marked
  // unsaved whenever Ids is not empty).
  void DeleteDocuments(const std::vector<int32_t>& Ids);

  // ---- work mode, runs, live mode, emptying (indx_docs.cpp, indx_run_end.cpp) ----
  // The document table is loaded for Mode, and Mode is the work mode.
  bool TableLoadedFor(int Mode) const REQUIRES(MainLock);
  // Loads the document table for Mode and makes Mode the work mode; false
  // (the mode left as it was) when the table cannot be loaded.
  bool EnterWorkMode(int Mode);
  // Live mode begins (the table already loaded for it): the next change
  // marks the header again.
  void EnterLiveMode();
  // The start of a run in Mode (2 rebuild, 3 update): memory allocated for
  // the run (false, and memory freed, when it cannot be), the ids and the
  // size of "_b" recovered from the files, no save failure yet.
  bool PrepareRun(int Mode);
  // No document id given yet, or every entry of the document table deleted.
  bool HoldsNoDocuments();
  // How a run ended, for FinishRun: stopped by the user, its crawl cut short
  // (the documents-per-run limit, an exception, a folder walk cut short),
  // and the roots the walker could not list (a complete update keeps the
  // documents below them).
  struct TRunEnd {
    bool Terminated = false;
    bool Incomplete = false;
    std::vector<std::string> FailedRoots;
  };
  // The store's part of the end of a run (indx_run_end.cpp), each phase
  // logged and its exception caught on its own: what memory holds is saved
  // (records and texts, then the words, then the header with the run still
  // marked interrupted); the documents whose words could not be saved stay
  // in memory for searches; the document table is written (deleting what a
  // whole crawl did not meet, even after a failed save); the header's mark is
  // set again after a failed write, or taken away after a complete run. Then
  // Next(WriteFailed) runs, still under the full lock, and enters the next
  // work mode. False (nothing done) when the index is not connected.
  bool FinishRun(TIndxBaseThread* Thread, const TRunEnd& End,
                 const std::function<void(bool WriteFailed)>& Next);
  // A run stopped with its changes discarded: memory and the document table
  // cleared, the index emptied (EmptyIndex), the ids following the emptied
  // files, live mode.
  void DiscardRun(const std::string& DefaultName, std::string_view Signature);
  // Deletes the index files and writes a new header (Signature; Interrupted
  // marks it as a run's that has not ended); DefaultName when no index is
  // named yet. False when the files cannot be made anew.
  bool EmptyIndex(const std::string& DefaultName, std::string_view Signature, bool Interrupted);
  // A rebuild follows live mode: the live changes in memory and the
  // document table are dropped.
  void DropLiveChanges();
  // Live mode ends with its changes saved: the records, the texts and (with
  // Fast, left in memory) the words, the document table when it is due,
  // then the header's mark of unsaved live changes taken away (with Fast the
  // run that follows takes it over). False when something was not saved.
  bool LeaveLiveMode(bool Fast);

  // ---- reading a word's postings (indx_lookup.cpp; see indx_read_face.h) ----------------
  bool ReadWordDocIds(int32_t WordId, std::vector<int32_t>& Ids, bool SkipInserting = true) final;
  bool ReadDocRecord(int32_t DocId, TIndxDocRec& Rec) final;

  // ---- checks of what is read from the index files ----
  // A count, offset or length read from an index file that does not fit the
  // file sizes or the other files marks the index damaged: the check logs a
  // line naming the file, searches then report failure (never a partial
  // answer) and the index needs a rebuild. The header, the dictionary pairs
  // and "_d" are checked when the files are opened (which clears the mark
  // first); dictionary records, postings blocks and document records when
  // they are read. Any thread.
  //
  // The first mark of a connection (at its opening, or later by a search)
  // is written into the header as a due rebuild, so that the next start
  // rebuilds even when what was found damaged is checked only as it is
  // read; a header that says a rebuild is due marks the index damaged when
  // it is opened. OnIndexDamaged is then called (on the thread that found
  // the damage, once its check is done; the opening's caller holds the full
  // lock); the engine arms the rebuild and tells the user.
  void MarkIndexDamaged(const std::string& File, std::string_view What) final;
  bool IndexDamaged() const final { return Damaged.load(std::memory_order_acquire); }
  std::function<void()> OnIndexDamaged;
  // The words in memory were written to the index files in the middle of a
  // job (memory was full); called on the indexing thread. Unset: nothing.
  std::function<void()> OnWordsSaved;

  // ---- accessors (the configuration, word normalisation, the store in
  // memory and the document table: indx_read_face.h) ------------------------------------
  bool Indx_Connected() const final { return Connected.load(std::memory_order_acquire); }
  // The name of the index in use ("" before it is connected).
  const std::string& IndexNameInUse() const { return IndexName; }
  // Memory holds no document or word the index files do not.
  bool GetDocsSaved() const { return DocsSaved; }
  bool GetWordsSaved() const { return WordsSaved; }
  int32_t GetLastDocId() const { return LastDocId; }
  uint32_t GetBinsSize() const { return BinsSize; }
  int64_t GetTotalChars() const final { return TotalChars; }
  int32_t GetInsertingDocId() const final { return InsertingDocId.load(std::memory_order_relaxed); }
  bool JoinPending() const final { return Join.historyjointcount > 0; }
  TIndxReadFiles ReadFiles() const final;
  int GetWorkMode() const { return WorkMode.load(std::memory_order_relaxed); }
  int GetSavePhase() const { return SavePhase.load(); }
  // The header's dates and run-interrupted flag, as read when the index
  // files opened and written by the runs; the run timers use the flag up.
  double GetLastUpdateDate() const { return LastUpdateDate; }
  double GetLastRebuildDate() const { return LastRebuildDate; }
  bool GetRunInterrupted() const { return RunInterrupted; }
  void ClearRunInterrupted() { RunInterrupted = false; }
  bool IsLivePossible() const { return LivePossible; }
  void SetLivePossible(bool Possible) { LivePossible = Possible; }
  const std::string& GetDocsFileName() const final { return FilePath(TIndexFile::Docs); }
  const std::string& GetBinsFileName() const final { return FilePath(TIndexFile::Bins); }
  const std::string& GetHeaderFileName() const { return FilePath(TIndexFile::Header); }
  std::string GetMainConnectionId() const final;
  void SetMainConnectionId(const std::string& Id) final;
  // The search connections, under MainLock.
  size_t SearchConnectionCount() final;
  std::shared_ptr<TIndxSearchConnBase> SearchConnectionAt(size_t Index) final;
  void AddSearchConnection(std::shared_ptr<TIndxSearchConnBase> Connection) final;
  void RemoveSearchConnection(const TIndxSearchConnBase* Connection) final;
  // The user list of "_u" and its lock, for the crawler's links.
  std::vector<TIndxUserRec>* UserList() { return &Users; }
  platform::RecursiveMutex* UserListLock() { return &UserLock; }

  // What decides when a join is due (engine/store/join_counters.h).
  using TJoinCounters = ::TJoinCounters;
  TJoinCounters GetJoinCounters() const { return Join; }
  void SetJoinCounters(const TJoinCounters& Counters) { Join = Counters; }

 private:
  // The test peer (tests/test_support/store_door.h) reaches the inner
  // steps and the setters below.
  friend class TIndxStoreTestPeer;

  // ---- the inner steps of Open and of the files' life ----
  bool New_Indx_Connect(const std::string& Name, int Mode, bool Lock);
  void BuildFileNames(const std::string& Name);
  // A failure to write it is noted in *Error when given.
  bool CreateIndxHeaderInfo(const std::string& Name, std::string_view Signature, bool Interrupted,
                            TIoError* Error = nullptr);
  bool WriteIndxHeaderInfo(const std::string& Name, int64_t Total, bool Interrupted, int Mode,
                           double DateTime);
  bool New_Indx_Open_Files(bool TakeLock);
  void DropIndexFiles();
  void CloseSearchConnFiles(bool LockMain);
  void OpenSearchConnFiles(bool LockMain);
  void ReadLastDocIdAndBinSize();
  bool ReadUsersFile(const std::string& Name, std::vector<TIndxUserRec>& List);
  void ReloadUsers();
  bool Indx_Alloc_Mem(bool Docs, bool Words, bool Bins, bool CheckWords);
  // Open's live start (TOpenOptions::Live).
  bool OpenLive(const TOpenOptions& Options);

  // ---- for the test peer ----
  // A total, a bins size, a work mode or connections set by hand.
  void SetTotalChars(int64_t Total) { TotalChars = Total; }
  void SetBinsSize(uint32_t Size) { BinsSize = Size; }
  void SetWorkMode(int Mode) { WorkMode.store(Mode); }
  void ClearSearchConnections();
  // Called by SaveStep with the step a save has reached; a test stops the
  // process there. Unset: nothing.
  std::function<void(std::string_view Step)> SaveStepHook;
  // The names of the document table's files, and the open dictionary pairs
  // ("_w"/"_c" and the join pair; null when closed).
  const std::string& GetDocTableFileName() const { return FilePath(TIndexFile::DocTable); }
  const std::string& GetDeletedDocsFileName() const { return FilePath(TIndexFile::DeletedDocs); }
  TINDXSTREAM* GetDictStream() const { return DictStream.get(); }
  TINDXSTREAM* GetJoinDictStream() const { return JoinDictStream.get(); }

  // The machines behind the store's entry points work on its state.
  friend class TDocInserter;
  friend class TSegmentJoin;
  friend class TWordListMerge;

  // What follows carries no GUARDED_BY unless a capability names it: the
  // store in memory, the document table and the join counters are changed
  // under the full lock and read by a search thread under its connection's
  // Lock alone, a pair no one capability names; the rest is set by the
  // indexing thread or between runs, and the fields other threads read
  // while it runs are atomics.
  TISPELL Ispell;
  TINDXMEMORY Memory;
  TSearchDocsMemory SearchDocs;

  // The paths of the index's files, indexed by TIndexFile (BuildFileNames).
  std::array<std::string, kIndexFileSet.size()> FileNames;
  const std::string& FilePath(TIndexFile File) const {
    return FileNames[static_cast<size_t>(File)];
  }
  // The swap journal, at FilePath(TIndexFile::Journal) (set with the names).
  TSwapJournal Journal;
  // Where the header, the dump and the journal are opened, read, written,
  // synced, renamed and removed.
  TFileEnv* Files = &TFileEnv::Platform();

  std::string IndexName;
  std::atomic<bool> Connected{false};
  // 1 live, 2 rebuild, 3 update; read by the idle monitor's thread too.
  std::atomic<int> WorkMode{0};
  bool LivePossible = false;
  bool DocsSaved = true;
  bool WordsSaved = true;
  // The live session has marked the header (NoteLiveChange), and the flag
  // there is its own to clear.
  bool LiveMarkWritten = false;
  bool LiveMarkOwned = false;
  std::atomic<int32_t> InsertingDocId{0};

  friend class TIndxLockGuard;
  platform::RecursiveMutex MainLock;
  platform::RecursiveMutex UserLock;
  std::vector<TIndxUserRec> Users GUARDED_BY(UserLock);

  // True after a save step failed (a failed or short write, an offset past
  // 4 GB - 1) or a stored document got no table entry; cleared at the start
  // of every run and of every TO_FILE_FROM_MEM.
  bool SaveFailed = false;
  // The file and the system's error of the first failed write since the
  // run began (cleared with SaveFailed at its start; none known: a failure
  // that gave no errno, as an offset past 4 GB - 1).
  TIoError WriteError;
  std::atomic<uint64_t> SavedWrites{0};
  std::atomic<uint64_t> FailedWrites{0};

  TIndxConfBase* Conf;
  // The configuration's log, for the store's lines.
  TLogTo Log;
  std::string HeaderSignature;
  int32_t LastDocId = 0;
  uint32_t BinsSize = 0;
  std::unique_ptr<TINDXSTREAM> DictStream;
  std::unique_ptr<TINDXSTREAM> JoinDictStream;
  std::unique_ptr<TBigFileStream> DocsStream;
  std::unique_ptr<TBigFileStream> BinsStream;
  double LastRebuildDate = 0;
  double LastUpdateDate = 0;
  // The running total of stored text bytes. Kept 64-bit so that adding to it
  // never overflows; the header's 32-bit field holds it saturated at
  // 2^31 - 1 (WriteIndxHeaderInfo), never wrapped.
  int64_t TotalChars = 0;
  std::atomic<int> SavePhase{kSavePhaseNone};
  bool RunInterrupted = false;
  // The highest document id whose words the fast dump on disk holds (0:
  // no dump).
  int32_t DumpedThrough = 0;
  // The join base, the seconds of the last merge and the header's counters.
  TJoinCounters Join;
  double LastJoinSeconds = 0;

  // Changed only under MainLock (see indx_search_conn_base.h). Shared: a
  // search thread keeps its connection alive while it works on it.
  std::vector<std::shared_ptr<TIndxSearchConnBase>> SearchConnections GUARDED_BY(MainLock);

  mutable platform::RecursiveMutex MainConnectionLock;
  std::string MainConnectionId GUARDED_BY(MainConnectionLock);

  // Logs Line (an error) followed by the file and the system's error of
  // Failure, or of Stream's first failure (which it then forgets), and
  // keeps that failure in WriteError.
  void LogWriteFailure(std::string_view Line, const TIoError& Failure);
  void LogWriteFailure(std::string_view Line, TBigFileStream* Stream);
  bool RecoverInterruptedSwap();
  bool WriteJournal(int32_t Kind, TIoError* Error = nullptr);
  bool WriteHeaderCounters();
  bool WriteHeaderWithCounters(TIndxHeaderInfo& h);
  // Rewrites the header with its run-interrupted flag set as given.
  bool WriteInterruptedFlag(bool Interrupted);
  bool TruncateDocsToWholeRecords();
  void DeleteJoinOutput();

  // The table index of DocId's entry when it has one that is not deleted.
  bool FindLiveEntry(int32_t DocId, int32_t& Index) const REQUIRES(MainLock);

  // The phases of FinishRun (indx_run_end.cpp). TRunState is what they hand
  // on: the run counts as interrupted, and a write of the index files failed.
  struct TRunState {
    bool Interrupted = false;
    bool WriteFailed = false;
  };
  TRunState RunEndState(const TRunEnd& End);
  void SaveRunEnd(TIndxBaseThread* Thread, TRunState& State);
  void WriteRunEndTable(const TRunEnd& End, TRunState& State);
  // Marks the documents below Roots that this update has not met as seen,
  // so that the document table keeps them.
  void KeepDocsBelowFailedRoots(const std::vector<std::string>& Roots);

  // The checks made when the files are opened; each marks the index
  // damaged on failure.
  void CheckHeader(const TIndxHeaderInfo& h);
  void CheckPair(TINDXSTREAM& Pair);
  void CheckDocsFile();
  void CheckDocTable(bool Interrupted);
  // Writes the due rebuild into the header (once per connection).
  void PersistRebuildDue();
  std::atomic<bool> Damaged{false};
  // The files are being opened: the marks of the checks are written into
  // the header together, at the end.
  std::atomic<bool> Opening{false};
  platform::RecursiveMutex PersistLock;
  bool RebuildDuePersisted GUARDED_BY(PersistLock) = false;

  // Inserts the documents; declared last, it refers to the state above.
  TDocInserter Inserter{*this};
};

// The locks a TIndxLockGuard takes: the full lock (the main lock, then every
// search connection's Lock) or the main lock alone. The values are the kinds
// TIndxStore::LockIndx takes.
enum class TIndxLockKind : int { Full = 1, Main = 2 };

// RAII holder of a TIndxStore lock kind (TIndxLockKind::Full or Main).
// Both hold MainLock, which is what the analysis is told. The full lock also
// holds the Lock of every search connection in list order; the analysis
// cannot name the locks of a list whose length is known only at run time, so
// it does not know them held: code a writer calls inside the full lock takes
// a connection's Lock again itself (re-entrantly) where it touches the
// connection.
class SCOPED_CAPABILITY TIndxLockGuard {
 public:
  TIndxLockGuard(TIndxStore& Indx, TIndxLockKind Kind) ACQUIRE(Indx.MainLock)
      : indx_(Indx), kind_(static_cast<int>(Kind)) {
    indx_.LockIndx(kind_, 2);
  }
  ~TIndxLockGuard() RELEASE() { indx_.UnlockIndx(kind_, 2); }
  TIndxLockGuard(const TIndxLockGuard&) = delete;
  TIndxLockGuard& operator=(const TIndxLockGuard&) = delete;

 private:
  TIndxStore& indx_;
  int kind_;
};
