#include "engine/store/search_docs_memory.h"

#include <fcntl.h>

#include <algorithm>
#include <new>
#include <utility>

#include "engine/common/crc_32.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/common/replace_file.h"
#include "platform/file_handle.h"
#include "platform/little_endian.h"

namespace {

uint32_t CrcHome(int32_t Crc, size_t Slots) {
  return static_cast<uint32_t>((static_cast<uint32_t>(Crc) + 0x80000000u) % Slots);
}
uint32_t IdHome(int32_t Id, size_t Slots) {
  return static_cast<uint32_t>(static_cast<uint32_t>(Id) % Slots);
}

// Opens a table file for reading, creating it empty when it does not exist.
platform::FileHandle OpenOrCreate(TFileEnv& Files, const std::string& Name, TIoError* Error) {
  return Files.Open(Name, O_RDWR | O_CREAT, 0600, Error);
}

}  // namespace

TSearchDocsMemory::TSearchDocsMemory(TIndxConfBase* Conf) : conf_(Conf), Log(ConfLogOf(Conf)) {}

size_t TSearchDocsMemory::IdHashSize(int32_t Capacity) {
  int64_t tenths = static_cast<int64_t>(Capacity) * 17;
  int64_t whole = tenths / 10;
  int64_t rest = tenths % 10;
  if (rest > 5 || (rest == 5 && (whole & 1))) ++whole;
  return static_cast<size_t>(whole);
}

bool TSearchDocsMemory::SearchDocsInit(const std::string& DocFileName,
                                       const std::string& DelFileName, bool LivePossible,
                                       int WorkMode, int64_t StoredDocs) {
  doc_file_ = DocFileName;
  del_file_ = DelFileName;
  live_possible_ = LivePossible;
  work_mode_ = WorkMode;
  stored_docs_ = StoredDocs;
  bool ok = InitDocs(false);
  stored_docs_ = -1;
  return ok;
}

void TSearchDocsMemory::FreeDelDocs() {
  std::vector<int32_t>().swap(del_);
  std::vector<int32_t>().swap(del_hash_);
  del_capacity_ = 0;
  del_loaded_ = false;
}

void TSearchDocsMemory::Clear() {
  std::vector<TSearchDocRec>().swap(recs_);
  std::vector<int32_t>().swap(id_hash_);
  std::vector<int32_t>().swap(name_hash_);
  replaced_.clear();
  capacity_ = 0;
  table_loaded_ = false;
  FreeDelDocs();
  deletions_ = 0;
  min_date_ = max_date_ = -1.0;
}

void TSearchDocsMemory::WidenDates(double Date) {
  if (min_date_ < 0 || Date < min_date_) min_date_ = Date;
  if (max_date_ < 0 || Date > max_date_) max_date_ = Date;
}

namespace {

// Puts Value into the first free slot from Home on; false when all are taken.
bool HashInsert(std::vector<int32_t>& Hash, uint32_t Home, int32_t Value) {
  size_t n = Hash.size();
  if (n == 0) return false;
  uint32_t s = Home;
  do {
    if (Hash[s] == -1) {
      Hash[s] = Value;
      return true;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != Home);
  return false;
}

}  // namespace

bool TSearchDocsMemory::IdHashInsert(int32_t Index) {
  if (id_hash_.empty()) return false;
  return HashInsert(id_hash_, IdHome(recs_[Index].DocId, id_hash_.size()), Index);
}

bool TSearchDocsMemory::NameHashInsert(int32_t Crc, int32_t Index) {
  if (name_hash_.empty()) return false;
  return HashInsert(name_hash_, CrcHome(Crc, name_hash_.size()), Index);
}

bool TSearchDocsMemory::DelHashInsert(int32_t DocId) {
  if (del_hash_.empty()) return false;
  return HashInsert(del_hash_, IdHome(DocId, del_hash_.size()), DocId);
}

bool TSearchDocsMemory::ReadDeletedFile(std::vector<int32_t>& Ids) const {
  Ids.clear();
  // A missing file is an empty list; the first write creates it.
  if (!IndexFileExists(del_file_)) return true;
  TIoError failure;
  platform::FileHandle fh = files_->Open(del_file_, O_RDONLY, 0, &failure);
  int64_t size = fh.Valid() ? files_->Size(fh, &failure) : -1;
  if (size < 0) {
    Log(failure.After("Exception on TSearchDocsMemory.InitDelDocs"), TIndxLog::kError);
    return false;
  }
  int64_t n = size / 4;
  if (n > kMaxCapacity) {
    Log("[InitDelDocs] \"_sdd\" holds too many ids, not loaded", TIndxLog::kDetail);
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(n) * 4);
    Ids.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    Log("Exception on TSearchDocsMemory.InitDelDocs", TIndxLog::kError);
    return false;
  }
  if (n > 0 && files_->ReadAt(fh, bytes.data(), bytes.size(), 0, &failure) !=
                   static_cast<int64_t>(bytes.size())) {
    failure.Note(del_file_, EIO, "read");
    Log(failure.After("[InitDelDocs] Cannot read \"_sdd\", deleted ids not loaded"),
        TIndxLog::kError);
    Ids.clear();
    return false;
  }
  for (int64_t i = 0; i < n; ++i) Ids.push_back(platform::le::GetI32(bytes.data() + i * 4));
  return true;
}

bool TSearchDocsMemory::SetDeletedList(std::vector<int32_t> Ids, int64_t Capacity) {
  Capacity = std::max<int64_t>(Capacity, static_cast<int64_t>(Ids.size()));
  if (Capacity > kMaxCapacity) {
    Log("[InitDelDocs] Too many deleted ids", TIndxLog::kDetail);
    return false;
  }
  std::vector<int32_t> hash;
  try {
    Ids.reserve(static_cast<size_t>(Capacity));
    hash.assign(2 * static_cast<size_t>(Capacity), -1);
  } catch (const std::bad_alloc&) {
    Log("Exception on TSearchDocsMemory.InitDelDocs", TIndxLog::kError);
    return false;
  }
  for (int32_t id : Ids) HashInsert(hash, IdHome(id, hash.size()), id);
  del_.swap(Ids);
  del_hash_.swap(hash);
  del_capacity_ = static_cast<int32_t>(Capacity);
  del_loaded_ = true;
  return true;
}

int64_t TSearchDocsMemory::DeletedCapacityFor(size_t Count) const {
  return (work_mode_ == kWorkModeLive && !live_possible_)
             ? static_cast<int64_t>(Count)
             : static_cast<int64_t>(Count) + kMarginRun;
}

bool TSearchDocsMemory::InitDelDocs() {
  if (work_mode_ < kWorkModeLive || work_mode_ > kWorkModeUpdate) return false;
  std::vector<int32_t> ids;
  if (!ReadDeletedFile(ids)) return false;
  const int64_t cap = DeletedCapacityFor(ids.size());
  return SetDeletedList(std::move(ids), cap);
}

// A load of the table under way: what InitDocs builds before it puts the
// new table in place.
struct TSearchDocsMemory::TTableLoad {
  bool Reload = false;
  // Entries past the stored document records are dropped (outside a reload,
  // when the number of stored records is known).
  bool Limited = false;
  // The name hash is built in this work mode.
  bool BuildNames = false;
  platform::FileHandle File;  // "_sd"
  TIoError Failure;           // of "_sd"'s open, sizing or read
  int64_t Count = 0;          // whole records in "_sd"
  int64_t Capacity = 0;
  std::vector<TSearchDocRec> Recs;
  std::vector<int32_t> IdHash;
  std::vector<int32_t> DelIds;  // outside a reload: the new deleted list
  // Ids of documents whose words are still in memory and which are not
  // deleted there (ascending).
  std::vector<int32_t> PresentInMemory;
  // The first document id whose words are only in memory (0: none), and the
  // old versions the files keep as stored that are deleted here.
  int32_t Unsaved = 0;
  std::vector<int32_t> Held;
  std::vector<std::pair<int32_t, int32_t>> Names;  // (NameCrc, record index)
  std::vector<int32_t> NameHash;
  int32_t Marked = 0;  // records marked deleted
};

// Loads "_sd" (and, outside a reload, "_sdd") into new tables and puts them
// in place only when everything was read: a failed reload keeps the table in
// memory as it was (it is the one just written), a failed first load leaves
// no table, which no write of "_sd" or "_sdd" accepts.
bool TSearchDocsMemory::InitDocs(bool Reload) {
  TTableLoad load;
  load.Reload = Reload;
  load.Limited = !Reload && stored_docs_ >= 0;
  load.BuildNames =
      ((work_mode_ == kWorkModeLive || work_mode_ == kWorkModeUpdate) && live_possible_) ||
      (work_mode_ == kWorkModeUpdate && !live_possible_ && !Reload);
  const char* failed = ReadDeletedIdsFirst(load);
  if (!failed) failed = SizeTable(load);
  if (!failed) failed = ReadTableRecords(load);
  if (!failed) {
    TakeUnsavedDocsFromMemory(load);
    if (!Reload) MarkDeletedRecords(load);
    MarkHeldDeletions(load);
    if (load.BuildNames) {
      CollectNames(load);
      if (!Reload) DeleteOlderCopies(load);
    }
    if (!Reload)
      for (const TSearchDocRec& r : load.Recs) load.Marked += r.State == kDocDeleted ? 1 : 0;
    failed = BuildNameHash(load);
  }
  if (!failed) failed = PutTableInPlace(load);
  if (failed) {
    Log(load.Failure.After(failed), TIndxLog::kError);
    if (!Reload) Clear();
    return false;
  }
  ListHeldDeletions(load.Held);
  return true;
}

const char* TSearchDocsMemory::ReadDeletedIdsFirst(TTableLoad& Load) {
  // Outside a reload the deleted ids come first: they decide which records
  // are deleted, in every work mode, whether or not "_sd" holds records.
  if (Load.Reload) return nullptr;
  if (work_mode_ < kWorkModeLive || work_mode_ > kWorkModeUpdate)
    return "Exception on TSearchDocsMemory.InitDocs";
  if (!ReadDeletedFile(Load.DelIds)) return "[InitDocs] Deleted ids not loaded, table not loaded";
  return nullptr;
}

const char* TSearchDocsMemory::SizeTable(TTableLoad& Load) {
  Load.File = OpenOrCreate(*files_, doc_file_, &Load.Failure);
  int64_t size = Load.File.Valid() ? files_->Size(Load.File, &Load.Failure) : -1;
  if (size < 0) return "Exception on TSearchDocsMemory.InitDocs";
  const int64_t n = size / kSearchDocRecSize;
  Load.Count = n;
  if (!Load.Reload) {
    mismatch_ = TLoadMismatch{};
    mismatch_.PartialBytes = size % static_cast<int64_t>(kSearchDocRecSize);
  }
  int64_t cap = n;
  if (IsRunMode(work_mode_)) {
    cap = n + kMarginRun;
  } else if (work_mode_ == kWorkModeLive && live_possible_) {
    cap = n + kMarginLive;
  }
  // An empty table without live updates in live mode has no room and needs
  // none: nothing adds to it there.
  if (cap < 0 || cap > kMaxCapacity) {
    return "[InitDocs] \"_sd\" holds too many records, table not loaded";
  }
  Load.Capacity = cap;
  try {
    Load.Recs.reserve(static_cast<size_t>(cap));
    Load.IdHash.assign(IdHashSize(static_cast<int32_t>(cap)), -1);
  } catch (const std::bad_alloc&) {
    return "Exception on TSearchDocsMemory.InitDocs";
  }
  return nullptr;
}

const char* TSearchDocsMemory::ReadTableRecords(TTableLoad& Load) {
  // Records whose id lies past the stored document records belong to
  // documents that never reached "_d": their ids are given out again.
  const int64_t n = Load.Count;
  int64_t beyond = 0;
  int32_t last_id = 0;
  std::vector<uint8_t> piece;
  int64_t done = 0;
  while (done < n) {
    size_t count = static_cast<size_t>(std::min<int64_t>(n - done, kReadPieceRecords));
    try {
      piece.resize(count * kSearchDocRecSize);
    } catch (const std::bad_alloc&) {
      return "Exception on TSearchDocsMemory.InitDocs";
    }
    int64_t got = files_->ReadAt(Load.File, piece.data(), piece.size(), done * kSearchDocRecSize,
                                 &Load.Failure);
    if (got != static_cast<int64_t>(piece.size())) {
      Load.Failure.Note(doc_file_, EIO, "read");
      return "[InitDocs] Cannot read \"_sd\", table not loaded";
    }
    for (size_t i = 0; i < count; ++i) {
      TSearchDocRec r = TSearchDocRec::Decode(piece.data() + i * kSearchDocRecSize);
      // Entries ascend by id, each with a state a writer gives: one pass
      // over what is read anyway.
      if (!Load.Reload && (r.DocId < 1 || r.DocId <= last_id || r.State > kDocPresent)) {
        if (mismatch_.BadEntries++ == 0)
          mismatch_.FirstBadEntry = done + static_cast<int64_t>(i) + 1;
      }
      last_id = std::max(last_id, r.DocId);
      if (Load.Limited && r.DocId > stored_docs_) {
        ++beyond;
        continue;
      }
      Load.Recs.push_back(r);
      int32_t index = static_cast<int32_t>(Load.Recs.size() - 1);
      if (!HashInsert(Load.IdHash, IdHome(r.DocId, Load.IdHash.size()), index))
        return "[InitDocs] \"_sd\" does not fit its id hash, table not loaded";
    }
    done += static_cast<int64_t>(count);
  }
  if (beyond > 0)
    ConfLogOf(conf_)(
        [&] {
          return "[InitDocs] Entries without a stored record dropped: " + std::to_string(beyond);
        },
        TIndxLog::kDetail);
  if (!Load.Reload) mismatch_.EntriesBeyond = beyond;
  return nullptr;
}

void TSearchDocsMemory::TakeUnsavedDocsFromMemory(TTableLoad& Load) const {
  // The entries of documents whose words are still in memory were written
  // as deleted, or not at all when the write of "_sd" failed; while that
  // memory is in place the table in memory tells what they are. Their ids
  // are the newest, so they follow the file's older entries in order.
  Load.Unsaved = table_loaded_ ? UnsavedFrom() : 0;
  const int32_t unsaved = Load.Unsaved;
  if (unsaved <= 0) return;
  std::vector<TSearchDocRec>& recs = Load.Recs;
  recs.erase(std::remove_if(recs.begin(), recs.end(),
                            [&](const TSearchDocRec& r) { return r.DocId >= unsaved; }),
             recs.end());
  for (const TSearchDocRec& r : recs_) {
    if (r.DocId < unsaved || (Load.Limited && r.DocId > stored_docs_)) continue;
    if (!recs.empty() && r.DocId <= recs.back().DocId) continue;
    recs.push_back(r);
    if (r.State != kDocDeleted) Load.PresentInMemory.push_back(r.DocId);
  }
  Load.Capacity = std::max<int64_t>(Load.Capacity, static_cast<int64_t>(recs.size()));
  Load.IdHash.assign(IdHashSize(static_cast<int32_t>(Load.Capacity)), -1);
  for (size_t i = 0; i < recs.size(); ++i)
    HashInsert(Load.IdHash, IdHome(recs[i].DocId, Load.IdHash.size()), static_cast<int32_t>(i));
}

void TSearchDocsMemory::MarkHeldDeletions(TTableLoad& Load) {
  // An old version the files keep as stored stays deleted here while its
  // new version is present in memory; once that one is gone (its record
  // never reached "_d") or its words are saved, the files tell the truth.
  const int32_t unsaved = Load.Unsaved;
  std::vector<TSearchDocRec>& recs = Load.Recs;
  auto at = [&](int32_t id) -> TSearchDocRec* {
    auto it = std::lower_bound(recs.begin(), recs.end(), id,
                               [](const TSearchDocRec& r, int32_t v) { return r.DocId < v; });
    return it != recs.end() && it->DocId == id ? &*it : nullptr;
  };
  std::erase_if(replaced_, [&](const std::pair<int32_t, int32_t>& p) {
    if (unsaved <= 0 || p.first >= unsaved || p.second < unsaved) return true;
    if (!std::binary_search(Load.PresentInMemory.begin(), Load.PresentInMemory.end(), p.second))
      return true;
    if (TSearchDocRec* old = at(p.first)) {
      old->State = kDocDeleted;
      Load.Held.push_back(p.first);
    }
    return false;
  });
  std::sort(Load.Held.begin(), Load.Held.end());
  if (!Load.Reload) Load.DelIds.insert(Load.DelIds.end(), Load.Held.begin(), Load.Held.end());
}

void TSearchDocsMemory::ListHeldDeletions(const std::vector<int32_t>& Held) {
  std::vector<int32_t> missing;
  for (int32_t id : Held)
    if (!IsDeleted(id)) missing.push_back(id);
  if (missing.empty()) return;
  std::vector<int32_t> ids = del_;
  ids.insert(ids.end(), missing.begin(), missing.end());
  const int64_t cap = DeletedCapacityFor(ids.size());
  if (!SetDeletedList(std::move(ids), cap))
    Log("[InitDocs] Old versions of unsaved documents not listed as deleted", TIndxLog::kError);
}

std::vector<int32_t> TSearchDocsMemory::HeldDeletions(int32_t Unsaved) const {
  std::vector<int32_t> held;
  if (Unsaved <= 0) return held;
  for (const auto& [old_id, new_id] : replaced_) {
    if (old_id >= Unsaved || new_id < Unsaved) continue;
    TSearchDocRec rec;
    int32_t index = -1;
    if (FindDocById(new_id, rec, index) && rec.State != kDocDeleted) held.push_back(old_id);
  }
  std::sort(held.begin(), held.end());
  return held;
}

void TSearchDocsMemory::NoteReplaced(int32_t OldId, int32_t NewId) {
  if (OldId > 0 && NewId > OldId) replaced_.emplace_back(OldId, NewId);
}

void TSearchDocsMemory::MarkDeletedRecords(TTableLoad& Load) {
  // Which records are deleted: listed in "_sdd", or stored as deleted (a
  // table written whole in the middle of a run). Every stored document id
  // without a table entry is deleted too: its table entry was lost, and the
  // next update indexes the document again under a new id.
  std::vector<int32_t>& del_ids = Load.DelIds;
  const bool limited = Load.Limited;
  if (limited) {
    del_ids.erase(std::remove_if(del_ids.begin(), del_ids.end(),
                                 [&](int32_t id) { return id > stored_docs_; }),
                  del_ids.end());
  }
  if (!Load.PresentInMemory.empty()) {
    auto kept_present = [&](int32_t id) {
      return std::binary_search(Load.PresentInMemory.begin(), Load.PresentInMemory.end(), id);
    };
    del_ids.erase(std::remove_if(del_ids.begin(), del_ids.end(), kept_present), del_ids.end());
  }
  std::vector<int32_t> sorted = del_ids;
  std::sort(sorted.begin(), sorted.end());
  auto listed = [&](int32_t id) { return std::binary_search(sorted.begin(), sorted.end(), id); };
  int64_t orphans = 0;
  int32_t next_id = 1;
  for (TSearchDocRec& r : Load.Recs) {
    bool deleted = listed(r.DocId);
    if (!deleted && r.State == kDocDeleted) {
      del_ids.push_back(r.DocId);
      ++mismatch_.DeletedUnlisted;
    }
    deleted = deleted || r.State == kDocDeleted;
    r.State = deleted ? 1 : 0;
    if (limited) {
      for (; next_id < r.DocId; ++next_id) {
        if (!listed(next_id)) {
          del_ids.push_back(next_id);
          ++orphans;
        }
      }
      next_id = std::max(next_id, r.DocId + 1);
    }
  }
  if (limited) {
    for (int64_t id = next_id; id <= stored_docs_; ++id) {
      if (!listed(static_cast<int32_t>(id))) {
        del_ids.push_back(static_cast<int32_t>(id));
        ++orphans;
      }
    }
  }
  if (orphans > 0)
    ConfLogOf(conf_)(
        [&] {
          return "[InitDocs] Stored documents without a table entry listed as deleted: " +
                 std::to_string(orphans);
        },
        TIndxLog::kDetail);
  mismatch_.RecordsWithoutEntry = orphans;
}

void TSearchDocsMemory::CollectNames(TTableLoad& Load) {
  for (size_t i = 0; i < Load.Recs.size(); ++i) {
    if (Load.Recs[i].State != kDocDeleted)
      Load.Names.emplace_back(Load.Recs[i].NameCrc, static_cast<int32_t>(i));
  }
}

void TSearchDocsMemory::DeleteOlderCopies(TTableLoad& Load) {
  // A document stored twice under one name keeps its newest copy.
  std::vector<TSearchDocRec>& recs = Load.Recs;
  std::vector<std::pair<int32_t, int32_t>> by_name = Load.Names;
  std::sort(by_name.begin(), by_name.end());
  int64_t twice = 0;
  for (size_t i = 0; i + 1 < by_name.size(); ++i) {
    if (by_name[i].first != by_name[i + 1].first) continue;
    TSearchDocRec& older = recs[static_cast<size_t>(by_name[i].second)];
    older.State = kDocDeleted;
    Load.DelIds.push_back(older.DocId);
    ++twice;
  }
  if (twice > 0) {
    ConfLogOf(conf_)(
        [&] {
          return "[InitDocs] Older copies of documents stored twice deleted: " +
                 std::to_string(twice);
        },
        TIndxLog::kDetail);
    Load.Names.erase(std::remove_if(Load.Names.begin(), Load.Names.end(),
                                    [&](const auto& p) {
                                      return recs[static_cast<size_t>(p.second)].State ==
                                             kDocDeleted;
                                    }),
                     Load.Names.end());
  }
}

const char* TSearchDocsMemory::BuildNameHash(TTableLoad& Load) const {
  if (!Load.BuildNames) return nullptr;
  size_t slots =
      live_possible_ ? 2 * static_cast<size_t>(Load.Capacity) : 2 * static_cast<size_t>(Load.Count);
  try {
    Load.NameHash.assign(slots, -1);
  } catch (const std::bad_alloc&) {
    return "Exception on TSearchDocsMemory.InitDocs";
  }
  if (!live_possible_) {
    std::stable_sort(Load.Names.begin(), Load.Names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  for (const auto& [crc, index] : Load.Names) HashInsert(Load.NameHash, CrcHome(crc, slots), index);
  return nullptr;
}

const char* TSearchDocsMemory::PutTableInPlace(TTableLoad& Load) {
  // Everything is read: the new table takes the place of the old one. The
  // deleted list goes first; should it fail, nothing has changed yet.
  const bool reload = Load.Reload;
  if (!reload) {
    const int64_t del_cap = DeletedCapacityFor(Load.DelIds.size());
    if (!SetDeletedList(std::move(Load.DelIds), del_cap))
      return "[InitDocs] Deleted ids not loaded, table not loaded";
  } else if (Load.BuildNames && !InitDelDocs()) {
    return "[InitDocs] Deleted ids not reloaded, table kept as it was";
  }
  const bool keep = reload && (work_mode_ == kWorkModeRebuild || !live_possible_);
  recs_.swap(Load.Recs);
  id_hash_.swap(Load.IdHash);
  capacity_ = static_cast<int32_t>(Load.Capacity);
  table_loaded_ = true;
  if (Load.BuildNames) {
    name_hash_.swap(Load.NameHash);
    name_ordered_ = !live_possible_;
  } else if (!keep) {
    std::vector<int32_t>().swap(name_hash_);
  }
  if (!keep) deletions_ = Load.Marked;
  if (!reload) {
    min_date_ = max_date_ = -1.0;
    for (const TSearchDocRec& r : recs_) WidenDates(r.Date);
  }
  return nullptr;
}

bool TSearchDocsMemory::FindDocByName(TSearchDocRec& Wanted, int32_t& Index, int32_t& Slot,
                                      bool& Deleted) const {
  Index = -1;
  Slot = -1;
  Deleted = false;
  size_t n = name_hash_.size();
  if (n == 0 || recs_.empty()) return false;
  int32_t crc = Wanted.NameCrc;
  uint32_t home = CrcHome(crc, n), s = home;
  do {
    int32_t r = name_hash_[s];
    if (r == -1) return false;
    if (r >= 0 && r < Count()) {
      int32_t c = recs_[r].NameCrc;
      if (c == crc) {
        Index = r;
        Slot = static_cast<int32_t>(s);
        Wanted = recs_[r];
        Deleted = Wanted.State == kDocDeleted;
        return true;
      }
      if (name_ordered_ && s == home && c > crc) return false;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::FindDocById(int32_t DocId, TSearchDocRec& Rec, int32_t& Index) const {
  Index = -1;
  if (recs_.empty() || id_hash_.empty()) return false;
  if (DocId < recs_.front().DocId || DocId > recs_.back().DocId) return false;
  size_t n = id_hash_.size();
  uint32_t home = IdHome(DocId, n), s = home;
  do {
    int32_t r = id_hash_[s];
    if (r == -1) return false;
    if (r < Count()) {
      int32_t id = recs_[r].DocId;
      if (id == DocId) {
        Index = r;
        Rec = recs_[r];
        return true;
      }
      if (s == home && id > DocId) return false;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::SetDocState(int32_t Index, uint8_t State) {
  if (work_mode_ != kWorkModeLive && work_mode_ != kWorkModeUpdate) return false;
  if (Index < 0 || Index >= Count()) return false;
  recs_[Index].State = State;
  return true;
}

bool TSearchDocsMemory::DeleteDoc(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  recs_[Index].State = kDocDeleted;
  bool ok = AddDeletedId(recs_[Index].DocId, true);
  ++deletions_;
  return ok;
}

bool TSearchDocsMemory::AddDeletedId(int32_t DocId, bool HashIt) {
  if (static_cast<int32_t>(del_.size()) >= del_capacity_) {
    // The list is written and loaded again with new room; where it cannot
    // be written (a rebuild, a full disk) it grows in memory, and the next
    // write of "_sdd" takes it whole.
    const std::vector<int32_t> held =
        replaced_.empty() ? std::vector<int32_t>() : HeldDeletions(UnsavedFrom());
    if (!CreateDelDocFile() || !InitDelDocs()) {
      if (!SetDeletedList(del_, DeletedCapacityFor(del_.size() + 1))) return false;
    }
    ListHeldDeletions(held);
    if (static_cast<int32_t>(del_.size()) >= del_capacity_) return false;
  }
  if (HashIt && !DelHashInsert(DocId)) return false;
  del_.push_back(DocId);
  return true;
}

bool TSearchDocsMemory::IsDeleted(int32_t DocId) const {
  if (del_.empty() || del_hash_.empty()) return false;
  size_t n = del_hash_.size();
  uint32_t home = IdHome(DocId, n), s = home;
  do {
    int32_t v = del_hash_[s];
    if (v == -1) return false;
    if (v == DocId) return true;
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::RecordInDateRange(const TSearchDateRange& Range,
                                          const TSearchDocRec& Rec) const {
  if (min_date_ < 0 || max_date_ < 0 || !Range.Active) return true;
  if (min_date_ >= Range.From && max_date_ <= Range.To) return true;
  return Range.From <= Rec.Date && Rec.Date <= Range.To;
}

bool TSearchDocsMemory::InDateRange(const TSearchDateRange& Range, int32_t DocId) const {
  if (min_date_ < 0 || max_date_ < 0 || !Range.Active) return true;
  if (min_date_ >= Range.From && max_date_ <= Range.To) return true;
  TSearchDocRec rec;
  int32_t index;
  if (!FindDocById(DocId, rec, index)) return false;
  return Range.From <= rec.Date && rec.Date <= Range.To;
}

bool TSearchDocsMemory::AddDoc(int32_t DocId, uint8_t Category, int32_t OldSlot,
                               std::string_view Name, double Date, uint16_t LastBlock) {
  int32_t crc = StringCrc32Signed(Name);
  if (Count() >= capacity_) {
    bool dropped = false;
    if (!CreateDocFile(true, false, dropped) || !InitDocs(true)) return false;
    if (OldSlot >= 0 && NameHashMaintained()) {
      TSearchDocRec wanted;
      wanted.NameCrc = crc;
      int32_t index, slot;
      bool deleted;
      OldSlot = FindDocByName(wanted, index, slot, deleted) ? slot : -1;
    }
    if (Count() >= capacity_) return false;
  }
  TSearchDocRec r;
  r.DocId = DocId;
  r.LastBlock = LastBlock;
  r.Date = Date;
  r.NameCrc = crc;
  r.State = kDocPresent;
  r.Category = Category;
  recs_.push_back(r);
  int32_t index = Count() - 1;
  if (!IdHashInsert(index)) {
    recs_.pop_back();
    return false;
  }
  WidenDates(Date);
  if (live_possible_ && NameHashMaintained()) {
    if (OldSlot < 0 || static_cast<size_t>(OldSlot) >= name_hash_.size()) {
      NameHashInsert(crc, index);
    } else {
      name_hash_[OldSlot] = index;
    }
  }
  return true;
}

bool TSearchDocsMemory::CreateDocFile(bool KeepAll, bool KeepUnseen, bool& Dropped) {
  Dropped = false;
  // A table that was not loaded (or failed to load) would replace the file
  // with what little memory holds.
  if (!table_loaded_) {
    Log("[CreateDocFile] The table is not loaded, \"_sd\" kept as it is", TIndxLog::kDetail);
    return false;
  }
  const bool write_all = work_mode_ == kWorkModeRebuild || (!live_possible_ && KeepAll);
  const bool drop_unseen = !write_all && work_mode_ == kWorkModeUpdate && !KeepAll && !KeepUnseen;
  std::vector<int32_t> unseen;
  if (drop_unseen) {
    for (const TSearchDocRec& r : recs_)
      if (r.State == kDocUnseen) unseen.push_back(r.DocId);
  }
  bool write_del = (live_possible_ && work_mode_ != kWorkModeRebuild) ||
                   (!live_possible_ && work_mode_ == kWorkModeUpdate && !KeepAll);
  const int32_t unsaved = UnsavedFrom();
  // Every document's words on disk: no old version is held any longer.
  if (unsaved <= 0) replaced_.clear();
  const std::vector<int32_t> held = HeldDeletions(unsaved);
  auto is_held = [&](int32_t id) { return std::binary_search(held.begin(), held.end(), id); };
  // The deleted ids go first: a table entry that is gone from "_sd" always
  // has its id in "_sdd". Should "_sd" then fail, an entry still there whose
  // id is listed loads as deleted. The old versions of documents whose new
  // words are only in memory are not listed: the files keep them stored.
  if (write_del) {
    std::vector<int32_t> ids = del_;
    ids.insert(ids.end(), unseen.begin(), unseen.end());
    std::vector<int32_t> on_disk = ids;
    std::erase_if(on_disk, is_held);
    if (!WriteDeletedFile(on_disk)) return false;
    // What "_sdd" now says holds in memory too: the unseen documents are
    // deleted, and no search returns them.
    if (!unseen.empty()) {
      const int64_t cap = DeletedCapacityFor(ids.size());
      if (!SetDeletedList(std::move(ids), cap)) {
        for (int32_t id : unseen) AddDeletedId(id, true);
      }
      for (TSearchDocRec& r : recs_)
        if (r.State == kDocUnseen) r.State = kDocDeleted;
      Dropped = true;
    }
  }
  TReplaceFile out(doc_file_, *files_);
  if (!out.Ok()) {
    write_failure_ = out.Failure();
    Log(write_failure_.After("Exception on TSearchDocsMemory.CreateDocFile"), TIndxLog::kError);
    return false;
  }
  std::vector<uint8_t> buf;
  buf.reserve(std::min<size_t>(recs_.size(), 65536) * kSearchDocRecSize);
  for (const TSearchDocRec& r : recs_) {
    const bool kept = r.State == kDocDeleted && is_held(r.DocId);
    if (!write_all && r.State == kDocDeleted && !kept) {
      Dropped = true;
      continue;
    }
    size_t at = buf.size();
    buf.resize(at + kSearchDocRecSize);
    if ((unsaved > 0 && r.DocId >= unsaved) || kept) {
      TSearchDocRec on_disk = r;
      on_disk.State = kept ? kDocPresent : kDocDeleted;
      on_disk.Encode(buf.data() + at);
    } else {
      r.Encode(buf.data() + at);
    }
    if (buf.size() >= 65536 * kSearchDocRecSize) {
      out.Write(buf.data(), buf.size());
      buf.clear();
    }
  }
  out.Write(buf.data(), buf.size());
  if (!out.Commit()) {
    write_failure_ = out.Failure();
    Log(write_failure_.After("Exception on TSearchDocsMemory.CreateDocFile"), TIndxLog::kError);
    return false;
  }
  return true;
}

bool TSearchDocsMemory::WriteDeletedFile(const std::vector<int32_t>& Ids) {
  if (!del_loaded_) {
    Log("[CreateDelDocFile] The deleted ids are not loaded, \"_sdd\" kept as it is",
        TIndxLog::kDetail);
    return false;
  }
  std::vector<int32_t> ids = Ids;
  std::sort(ids.begin(), ids.end());
  std::vector<uint8_t> bytes(ids.size() * 4);
  for (size_t i = 0; i < ids.size(); ++i) platform::le::PutI32(bytes.data() + i * 4, ids[i]);
  TIoError failure;
  if (!ReplaceFileWith(del_file_, bytes.data(), bytes.size(), &failure, *files_)) {
    write_failure_ = failure;
    Log(write_failure_.After("Exception on TSearchDocsMemory.CreateDelDocFile"), TIndxLog::kError);
    return false;
  }
  return true;
}

bool TSearchDocsMemory::CreateDelDocFile() {
  if (work_mode_ != kWorkModeLive && work_mode_ != kWorkModeUpdate) return false;
  if (work_mode_ == kWorkModeLive && !live_possible_) return false;
  if (replaced_.empty()) return WriteDeletedFile(del_);
  const std::vector<int32_t> held = HeldDeletions(UnsavedFrom());
  std::vector<int32_t> on_disk = del_;
  std::erase_if(on_disk,
                [&](int32_t id) { return std::binary_search(held.begin(), held.end(), id); });
  return WriteDeletedFile(on_disk);
}
