// TSearchDocsMemory: the per-document table of the index (24-byte records of
// "_sd", deleted ids in "_sdd"; layouts in engine/store/index_files_format.h).
// Looked up by document id (searches: date, category and deletion filters)
// and by the checksum of the stored key (indexing runs: new, unchanged or
// changed). Changed only by the indexing thread under the engine's full lock;
// search threads read it under their connection lock, which that lock
// includes. Both files are replaced by writing a new file and renaming it
// over the old one, so a crash never leaves a half-written table.
//
// Hashes probe linearly with wrap-around: the id hash and the deleted hash
// start at id mod slots, the name hash at (NameCrc + 2^31) mod slots.
// Records enter the id hash in ascending id order, so a look-up that meets a
// larger id in the home slot stops there; the name hash stops the same way
// while its ordered-insertion flag is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/common/file_env.h"
#include "engine/common/io_error.h"
#include "engine/common/search_date_range.h"
#include "engine/store/index_files_format.h"
#include "platform/log.h"

class TIndxConfBase;

class TSearchDocsMemory {
 public:
  static constexpr int32_t kMaxCapacity = 10000000;
  static constexpr int32_t kMarginRun = 2000;
  static constexpr int32_t kMarginLive = 25000;
  static constexpr size_t kReadPieceRecords = 400000;

  explicit TSearchDocsMemory(TIndxConfBase* Conf = nullptr);
  TSearchDocsMemory(const TSearchDocsMemory&) = delete;
  TSearchDocsMemory& operator=(const TSearchDocsMemory&) = delete;

  // StoredDocs is the number of records in "_d" (-1: not known). Entries of
  // "_sd" and ids of "_sdd" above it are dropped (those documents never
  // reached "_d", and their ids are given out again); stored ids up to it
  // that have no entry are listed as deleted.
  bool SearchDocsInit(const std::string& DocFileName, const std::string& DelFileName,
                      bool LivePossible, int WorkMode, int64_t StoredDocs = -1);
  // Outside a reload, loads the deleted ids first (in every work mode) and
  // marks the records they name, the records stored as deleted and the older
  // copies of a name stored twice deleted. False, with the table in memory
  // as it was on a reload and none otherwise, when a file cannot be read.
  bool InitDocs(bool Reload);
  bool InitDelDocs();

  bool AddDoc(int32_t DocId, uint8_t Category, int32_t OldSlot, std::string_view Name, double Date,
              uint16_t LastBlock);
  // Finds the record whose NameCrc is Wanted.NameCrc; copies it into Wanted.
  bool FindDocByName(TSearchDocRec& Wanted, int32_t& Index, int32_t& Slot, bool& Deleted) const;
  bool FindDocById(int32_t DocId, TSearchDocRec& Rec, int32_t& Index) const;
  bool SetDocState(int32_t Index, uint8_t State);
  bool DeleteDoc(int32_t Index);
  bool AddDeletedId(int32_t DocId, bool HashIt);
  bool IsDeleted(int32_t DocId) const;
  bool InDateRange(const TSearchDateRange& Range, int32_t DocId) const;
  bool RecordInDateRange(const TSearchDateRange& Range, const TSearchDocRec& Rec) const;

  // A document counts as stored only once its words are on disk. The probe
  // gives the first document id whose words are still only in memory (0:
  // none); every later id is newer still. CreateDocFile writes the entries
  // of those documents as deleted, so that a table loaded after a crash or a
  // full disk has the next update index them again. Loading the table while
  // the same memory is in place (a reload, the end of a run) takes their
  // state from the table in memory, where they are what they are. Unset:
  // every document counts as stored.
  // The file system "_sd" and "_sdd" go through from now on; it must
  // outlive the table.
  void UseFileEnv(TFileEnv& Files) { files_ = &Files; }
  void SetUnsavedWordsProbe(std::function<int32_t()> Probe) { unsaved_probe_ = std::move(Probe); }
  // OldId was deleted because NewId, a new version of the same document,
  // was stored. While NewId's words are only in memory and OldId's are on
  // disk, the files keep OldId as stored (a table loaded from them finds the
  // document by its old version, and the next update indexes it again),
  // while the table in memory keeps it deleted.
  void NoteReplaced(int32_t OldId, int32_t NewId);

  // Both refuse (false, the files kept) while the list they would write was
  // not loaded.
  bool CreateDocFile(bool KeepAll, bool KeepUnseen, bool& Dropped);
  bool CreateDelDocFile();
  // The file and the system's error of the last write of "_sd" or "_sdd"
  // that failed (none: not Known()).
  const TIoError& WriteFailure() const { return write_failure_; }
  void Clear();

  // State, for the engine, searches and tests.
  int32_t Count() const { return static_cast<int32_t>(recs_.size()); }
  int32_t Capacity() const { return capacity_; }
  const TSearchDocRec& Record(int32_t Index) const { return recs_[Index]; }
  size_t IdHashSlots() const { return id_hash_.size(); }
  size_t NameHashSlots() const { return name_hash_.size(); }
  int32_t DeletedCount() const { return static_cast<int32_t>(del_.size()); }
  int32_t DeletedCapacity() const { return del_capacity_; }
  const std::vector<int32_t>& DeletedIds() const { return del_; }
  int32_t DeletionsSinceLoad() const { return deletions_; }
  double MinDate() const { return min_date_; }
  double MaxDate() const { return max_date_; }
  int WorkMode() const { return work_mode_; }
  bool LivePossible() const { return live_possible_; }
  bool Loaded() const { return table_loaded_; }
  bool DeletedLoaded() const { return del_loaded_; }
  // What the last load outside a reload found that does not fit "_d": the
  // bytes of "_sd" past its last whole record, its entries whose id lies
  // past the stored records, and the stored records without an entry. A
  // crash between the writes of "_d" and "_sd" leaves the last two; without
  // one they tell of a damaged file. Also the entries that no writer leaves:
  // an id not above the entry before it (or below 1), or a state other than
  // 0, 1 and 2 (the first such entry from 1, and their count); and the
  // entries stored as deleted whose id "_sdd" does not list, which only a
  // table written in the middle of a run holds.
  struct TLoadMismatch {
    int64_t PartialBytes = 0;
    int64_t EntriesBeyond = 0;
    int64_t RecordsWithoutEntry = 0;
    int64_t BadEntries = 0;
    int64_t FirstBadEntry = 0;
    int64_t DeletedUnlisted = 0;
  };
  const TLoadMismatch& LoadMismatch() const { return mismatch_; }

  // Slots of the id hash for a capacity: 1.7 x capacity rounded to the
  // nearest whole number, halves to even.
  static size_t IdHashSize(int32_t Capacity);

 private:
  // The phases of InitDocs, in order; those that can fail give the log line
  // of the failure (null: done), and none changes the table in place but
  // PutTableInPlace, and that one only once nothing can fail any more.
  struct TTableLoad;
  const char* ReadDeletedIdsFirst(TTableLoad& Load);
  const char* SizeTable(TTableLoad& Load);
  const char* ReadTableRecords(TTableLoad& Load);
  void TakeUnsavedDocsFromMemory(TTableLoad& Load) const;
  void MarkHeldDeletions(TTableLoad& Load);
  void ListHeldDeletions(const std::vector<int32_t>& Held);
  // The old ids of NoteReplaced whose deletion the files do not hold yet
  // (ascending), for the first document id with unsaved words Unsaved.
  std::vector<int32_t> HeldDeletions(int32_t Unsaved) const;
  void MarkDeletedRecords(TTableLoad& Load);
  static void CollectNames(TTableLoad& Load);
  void DeleteOlderCopies(TTableLoad& Load);
  const char* BuildNameHash(TTableLoad& Load) const;
  const char* PutTableInPlace(TTableLoad& Load);

  void FreeDelDocs();
  bool ReadDeletedFile(std::vector<int32_t>& Ids) const;
  bool SetDeletedList(std::vector<int32_t> Ids, int64_t Capacity);
  int64_t DeletedCapacityFor(size_t Count) const;
  bool WriteDeletedFile(const std::vector<int32_t>& Ids);
  bool IdHashInsert(int32_t Index);
  bool NameHashInsert(int32_t Crc, int32_t Index);
  bool DelHashInsert(int32_t DocId);
  void WidenDates(double Date);
  bool NameHashMaintained() const { return !name_hash_.empty(); }
  int32_t UnsavedFrom() const { return unsaved_probe_ ? unsaved_probe_() : 0; }

  TIndxConfBase* conf_;
  // The configuration's log.
  TLogTo Log;
  // Where "_sd" and "_sdd" are opened, read and written.
  TFileEnv* files_ = &TFileEnv::Platform();
  TIoError write_failure_;
  std::function<int32_t()> unsaved_probe_;
  std::vector<std::pair<int32_t, int32_t>> replaced_;  // (old id, new id)
  std::string doc_file_;
  std::string del_file_;
  bool live_possible_ = false;
  int work_mode_ = 0;
  int64_t stored_docs_ = -1;  // for the load under way
  TLoadMismatch mismatch_;
  bool table_loaded_ = false;
  bool del_loaded_ = false;

  std::vector<TSearchDocRec> recs_;
  int32_t capacity_ = 0;
  std::vector<int32_t> id_hash_;
  std::vector<int32_t> name_hash_;
  bool name_ordered_ = false;

  std::vector<int32_t> del_;
  int32_t del_capacity_ = 0;
  std::vector<int32_t> del_hash_;  // holds ids, -1 empty

  int32_t deletions_ = 0;
  double min_date_ = -1.0;
  double max_date_ = -1.0;
};
