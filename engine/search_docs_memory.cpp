/*
 * Holds a table of documents in memory, loaded from one file of fixed-size records, plus a list of
 * deleted ids from a second file, and answers lookups by id, name CRC, date range and deletion.
 * SearchDocsInit comes first, because the paths, work mode and live flag it stores steer every
 * later load and write. Three hash tables use linear probing with -1 as the empty slot: two hold
 * indexes into recs_, the third holds deleted ids. Capacity is fixed at load, so a full table is
 * written out and loaded again to gain room, which can shift record indexes and hash slots.
 * Nothing here takes a lock, so callers must serialize changes.
 */
#include "engine/search_docs_memory.h"

#include <fcntl.h>

#include <algorithm>
#include <new>
#include <utility>

#include "engine/crc_32.h"
#include "engine/indx_conf_base.h"
#include "engine/replace_file.h"
#include "platform/file_handle.h"

namespace {

// Adding 0x80000000 maps the signed CRC order onto the unsigned one before the modulo: the lowest
// signed value becomes 0, and with 10 slots a CRC of 0 lands at 2147483648 % 10 = 8. Slots must
// not be 0, which the callers check first.
uint32_t CrcHome(int32_t Crc, size_t Slots) {
  return static_cast<uint32_t>((static_cast<uint32_t>(Crc) + 0x80000000u) % Slots);
}
uint32_t IdHome(int32_t Id, size_t Slots) {
  return static_cast<uint32_t>(static_cast<uint32_t>(Id) % Slots);
}

// Opens a table file for reading, creating it empty when it does not exist.
platform::FileHandle OpenOrCreate(const std::string& Name) {
  return platform::FileHandle::Open(Name, O_RDWR | O_CREAT, 0600);
}

}  // namespace

TSearchDocsMemory::TSearchDocsMemory(TIndxConfBase* Conf) : conf_(Conf) {}

void TSearchDocsMemory::Log(const char* Message) const { ConfLog(conf_, Message); }

// Computes 1.7 times Capacity in integers, rounding a tie to the even number: 15 gives 25.5 and so
// 26, while 5 gives 8.5 and so 8. The spare slots keep probe runs short and leave a -1 to end a
// failed search.
size_t TSearchDocsMemory::IdHashSize(int32_t Capacity) {
  int64_t tenths = static_cast<int64_t>(Capacity) * 17;
  int64_t whole = tenths / 10;
  int64_t rest = tenths % 10;
  if (rest > 5 || (rest == 5 && (whole & 1))) ++whole;
  return static_cast<size_t>(whole);
}

bool TSearchDocsMemory::SearchDocsInit(const std::string& DocFileName,
                                       const std::string& DelFileName, bool LivePossible,
                                       int WorkMode) {
  doc_file_ = DocFileName;
  del_file_ = DelFileName;
  live_possible_ = LivePossible;
  work_mode_ = WorkMode;
  return InitDocs(false);
}

void TSearchDocsMemory::FreeDocs(bool Reload) {
  std::vector<TSearchDocRec>().swap(recs_);
  std::vector<int32_t>().swap(id_hash_);
  capacity_ = 0;
  // In these modes a reload finds the records at the same indexes, since CreateDocFile leaves none
  // out, so the name hash stays valid and is not built again. Otherwise it is dropped here and
  // InitDocs rebuilds it where names are needed.
  bool keep = Reload && (work_mode_ == 2 || !live_possible_);
  if (!keep) {
    std::vector<int32_t>().swap(name_hash_);
    deletions_ = 0;
    // A reload keeps the date span because InitDocs widens it only on a first load.
    if (!Reload) min_date_ = max_date_ = -1.0;
  }
}

void TSearchDocsMemory::FreeDelDocs() {
  std::vector<int32_t>().swap(del_);
  std::vector<int32_t>().swap(del_hash_);
  del_capacity_ = 0;
}

void TSearchDocsMemory::Clear() {
  std::vector<TSearchDocRec>().swap(recs_);
  std::vector<int32_t>().swap(id_hash_);
  std::vector<int32_t>().swap(name_hash_);
  capacity_ = 0;
  FreeDelDocs();
  deletions_ = 0;
  min_date_ = max_date_ = -1.0;
}

// A negative bound means no date has been taken yet, so the first date sets both ends. The span
// only grows: deleting a document never narrows it, and it stays a superset of the dates in the
// table.
void TSearchDocsMemory::WidenDates(double Date) {
  if (min_date_ < 0 || Date < min_date_) min_date_ = Date;
  if (max_date_ < 0 || Date > max_date_) max_date_ = Date;
}

// Tries the home slot and then the following ones, wrapping at the end: with 10 slots, id 19 tries
// 9, 0, 1 and so on. Returns false once it is back at the home slot, meaning the table is full.
bool TSearchDocsMemory::IdHashInsert(int32_t Index) {
  size_t n = id_hash_.size();
  if (n == 0) return false;
  uint32_t home = IdHome(recs_[Index].DocId, n), s = home;
  do {
    if (id_hash_[s] == -1) {
      id_hash_[s] = Index;
      return true;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::NameHashInsert(int32_t Crc, int32_t Index) {
  size_t n = name_hash_.size();
  if (n == 0) return false;
  uint32_t home = CrcHome(Crc, n), s = home;
  do {
    if (name_hash_[s] == -1) {
      name_hash_[s] = Index;
      return true;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::DelHashInsert(int32_t DocId) {
  size_t n = del_hash_.size();
  if (n == 0) return false;
  uint32_t home = IdHome(DocId, n), s = home;
  do {
    if (del_hash_[s] == -1) {
      del_hash_[s] = DocId;
      return true;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::InitDocs(bool Reload) {
  FreeDocs(Reload);
  platform::FileHandle fh = OpenOrCreate(doc_file_);
  int64_t size = fh.Valid() ? fh.Size() : -1;
  if (size < 0) {
    Log("Exception on TSearchDocsMemory.InitDocs");
    return false;
  }
  // The division ignores a partial record at the end of the file.
  int64_t n = size / kSearchDocRecSize;
  int64_t cap = n;
  // The margin is the number of documents that can be added before AddDoc has to write the table
  // out and reload it; in the remaining modes the capacity is just what the file holds.
  if (work_mode_ == 2 || work_mode_ == 3) {
    cap = n + kMarginRun;
  } else if (work_mode_ == 1 && live_possible_) {
    cap = n + kMarginLive;
  }
  // An empty file without a margin ends here with false. The upper bound also keeps the casts to
  // int32_t below in range.
  if (cap <= 0 || cap > kMaxCapacity) {
    capacity_ = 0;
    return false;
  }
  try {
    recs_.reserve(static_cast<size_t>(cap));
    id_hash_.assign(IdHashSize(static_cast<int32_t>(cap)), -1);
  } catch (const std::bad_alloc&) {
    Log("Exception on TSearchDocsMemory.InitDocs");
    FreeDocs(false);
    return false;
  }
  capacity_ = static_cast<int32_t>(cap);
  if (n == 0 && (work_mode_ == 2 || !live_possible_)) return true;

  bool build_names = ((work_mode_ == 1 || work_mode_ == 3) && live_possible_) ||
                     (work_mode_ == 3 && !live_possible_ && !Reload);
  if (build_names) {
    // A live table gets two slots per possible record, as AddDoc puts new names into it. Otherwise
    // the hash is fixed after loading and is sized by the records present.
    size_t slots = live_possible_ ? 2 * static_cast<size_t>(cap) : 2 * static_cast<size_t>(n);
    name_hash_.assign(slots, -1);
    name_ordered_ = !live_possible_;
    if (n == 0) {
      InitDelDocs();
      return true;
    }
  }

  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (build_names) pairs.reserve(static_cast<size_t>(n));
  std::vector<uint8_t> piece;
  int64_t done = 0;
  while (done < n) {
    size_t count = static_cast<size_t>(std::min<int64_t>(n - done, kReadPieceRecords));
    piece.resize(count * kSearchDocRecSize);
    int64_t got = fh.ReadAt(piece.data(), piece.size(), done * kSearchDocRecSize);
    if (got != static_cast<int64_t>(piece.size())) {
      Log("Exception on TSearchDocsMemory.InitDocs");
      break;
    }
    bool failed = false;
    for (size_t i = 0; i < count; ++i) {
      TSearchDocRec r = TSearchDocRec::Decode(piece.data() + i * kSearchDocRecSize);
      if (!Reload) {
        // State 0 marks a record not yet seen since this load; CreateDocFile can drop such records
        // at the end. A reload must keep the decoded state, or documents already seen would count
        // as unseen.
        r.State = 0;
        WidenDates(r.Date);
      }
      recs_.push_back(r);
      int32_t index = static_cast<int32_t>(recs_.size() - 1);
      if (!IdHashInsert(index)) {
        // The record is taken back so that recs_ never holds one that the id hash cannot find.
        recs_.pop_back();
        failed = true;
        break;
      }
      if (build_names) pairs.emplace_back(r.NameCrc, index);
    }
    if (failed) break;
    done += static_cast<int64_t>(count);
  }
  if (build_names) {
    if (name_ordered_) {
      // Inserting in ascending CRC order is what permits the early exit in FindDocByName. The
      // stable sort keeps records of equal CRC in file order, so the earliest is found first.
      std::stable_sort(pairs.begin(), pairs.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    for (const auto& [crc, index] : pairs) NameHashInsert(crc, index);
  }
  // A reload without live updates skips this: CreateDocFile has not written the deleted ids in
  // that case, and reading the file again would lose those added in memory since. With live
  // updates they are written before the reload, so nothing is lost.
  if (build_names || ((work_mode_ == 1 || work_mode_ == 3) && !live_possible_ && !Reload)) {
    InitDelDocs();
  }
  return true;
}

bool TSearchDocsMemory::InitDelDocs() {
  if (work_mode_ != 1 && work_mode_ != 3) return false;
  FreeDelDocs();
  platform::FileHandle fh = OpenOrCreate(del_file_);
  int64_t size = fh.Valid() ? fh.Size() : -1;
  if (size < 0) {
    Log("Exception on TSearchDocsMemory.InitDelDocs");
    return false;
  }
  int64_t n = size / 4;
  // Without a margin the list is full as soon as it is loaded, and as CreateDelDocFile refuses
  // that mode too, AddDeletedId fails there.
  int64_t cap = (work_mode_ == 1 && !live_possible_) ? n : n + kMarginRun;
  if (cap <= 0 || cap > kMaxCapacity) return false;
  std::vector<uint8_t> bytes;
  try {
    del_.reserve(static_cast<size_t>(cap));
    // Twice the capacity keeps the hash at most half full, so a search for an absent id meets a -1
    // early.
    del_hash_.assign(2 * static_cast<size_t>(cap), -1);
    bytes.resize(static_cast<size_t>(n) * 4);
  } catch (const std::bad_alloc&) {
    Log("Exception on TSearchDocsMemory.InitDelDocs");
    FreeDelDocs();
    return false;
  }
  del_capacity_ = static_cast<int32_t>(cap);
  if (n > 0 && fh.ReadAt(bytes.data(), bytes.size(), 0) != static_cast<int64_t>(bytes.size())) {
    Log("Exception on TSearchDocsMemory.InitDelDocs");
    return true;
  }
  for (int64_t i = 0; i < n; ++i) {
    int32_t id = indx_le::GetI32(bytes.data() + i * 4);
    if (!DelHashInsert(id)) break;
    del_.push_back(id);
  }
  return true;
}

// Matches on the CRC alone: Wanted needs only NameCrc on entry and is overwritten with the record
// found. A deleted record still counts as found, with Deleted set. Slot can be handed to AddDoc as
// OldSlot, as long as no reload comes between.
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
        Deleted = Wanted.State == 1;
        return true;
      }
      // With names inserted in ascending CRC order, a greater CRC in the home slot proves the
      // wanted one absent: it would have come earlier and found that slot empty. This holds for
      // the home slot only, since later slots may contain entries displaced from other homes.
      if (name_ordered_ && s == home && c > crc) return false;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::FindDocById(int32_t DocId, TSearchDocRec& Rec, int32_t& Index) const {
  Index = -1;
  if (recs_.empty() || id_hash_.empty()) return false;
  // Relies on recs_ being in ascending id order, so the first and last records bound all ids.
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
      // Ids are inserted in ascending order, so a greater id in the home slot means the wanted one
      // was never inserted.
      if (s == home && id > DocId) return false;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

bool TSearchDocsMemory::SetDocState(int32_t Index, uint8_t State) {
  if (work_mode_ != 1 && work_mode_ != 3) return false;
  if (Index < 0 || Index >= Count()) return false;
  recs_[Index].State = State;
  return true;
}

// Marks the record and lists its id, but leaves the record in recs_ and its hash entries in place,
// so indexes held elsewhere stay valid. False for a valid Index means the id did not get into the
// deleted list, although the record is marked.
bool TSearchDocsMemory::DeleteDoc(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  recs_[Index].State = 1;
  bool ok = AddDeletedId(recs_[Index].DocId, true);
  ++deletions_;
  return ok;
}

bool TSearchDocsMemory::AddDeletedId(int32_t DocId, bool HashIt) {
  if (static_cast<int32_t>(del_.size()) >= del_capacity_) {
    // Writing the list and loading it again gives it a fresh margin. The reload also hashes ids
    // that were added with HashIt false.
    if (!CreateDelDocFile() || !InitDelDocs()) return false;
    if (static_cast<int32_t>(del_.size()) >= del_capacity_) return false;
  }
  // Hashing comes first, so a failed insert leaves the list unchanged.
  if (HashIt && !DelHashInsert(DocId)) return false;
  del_.push_back(DocId);
  return true;
}

// Looks only in the hash, so an id added with HashIt false is not reported until the list has been
// loaded again.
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
  // When the span of the whole table lies inside the range, no single date needs checking: dates
  // 100 to 200 all pass a range of 50 to 250.
  if (min_date_ >= Range.From && max_date_ <= Range.To) return true;
  return Range.From <= Rec.Date && Rec.Date <= Range.To;
}

bool TSearchDocsMemory::InDateRange(const TSearchDateRange& Range, int32_t DocId) const {
  if (min_date_ < 0 || max_date_ < 0 || !Range.Active) return true;
  if (min_date_ >= Range.From && max_date_ <= Range.To) return true;
  TSearchDocRec rec;
  int32_t index;
  // An id without a record fails the range, but only when this lookup is reached; the shortcuts
  // above let it pass.
  if (!FindDocById(DocId, rec, index)) return false;
  return Range.From <= rec.Date && rec.Date <= Range.To;
}

bool TSearchDocsMemory::AddDoc(int32_t DocId, uint8_t Category, int32_t OldSlot,
                               std::string_view Name, double Date, uint16_t LastBlock) {
  int32_t crc = StringCrc32Signed(Name);
  if (Count() >= capacity_) {
    bool dropped = false;
    // With live updates the rewrite leaves out deleted records, which frees room beyond the new
    // margin. KeepAll is true so that records not yet seen survive in the middle of a run.
    if (!CreateDocFile(true, false, dropped) || !InitDocs(true)) return false;
    if (OldSlot >= 0 && NameHashMaintained()) {
      TSearchDocRec wanted;
      wanted.NameCrc = crc;
      int32_t index, slot;
      bool deleted;
      // The reload may have rebuilt the name hash, so the caller's slot can now belong to another
      // name. If the old record was dropped as deleted, the result is -1 and the name is inserted
      // as new.
      OldSlot = FindDocByName(wanted, index, slot, deleted) ? slot : -1;
    }
    if (Count() >= capacity_) return false;
  }
  TSearchDocRec r;
  r.DocId = DocId;
  r.LastBlock = LastBlock;
  r.Date = Date;
  r.NameCrc = crc;
  // State 2 is neither unseen (0) nor deleted (1), so CreateDocFile keeps the record.
  r.State = 2;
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
      // The new record takes over the slot of the old one; inserted further along instead, it
      // would be hidden behind the old record in every lookup by name.
      name_hash_[OldSlot] = index;
    }
  }
  return true;
}

// Writes the table without changing recs_; Dropped tells the caller that the file now holds fewer
// records than memory. Deleted records are left out unless everything is kept, and in work mode 3
// unseen ones are too, when neither KeepAll nor KeepUnseen is set.
bool TSearchDocsMemory::CreateDocFile(bool KeepAll, bool KeepUnseen, bool& Dropped) {
  Dropped = false;
  TReplaceFile out(doc_file_);
  if (!out.Ok()) {
    Log("Exception on TSearchDocsMemory.CreateDocFile");
    return false;
  }
  if (recs_.empty()) {
    if (!out.Commit()) {
      Log("Exception on TSearchDocsMemory.CreateDocFile");
      return false;
    }
    return true;
  }
  bool write_all = work_mode_ == 2 || (!live_possible_ && KeepAll);
  std::vector<uint8_t> buf;
  buf.reserve(std::min<size_t>(recs_.size(), 65536) * kSearchDocRecSize);
  std::vector<int32_t> unseen;
  for (const TSearchDocRec& r : recs_) {
    if (!write_all) {
      if (r.State == 1) {
        Dropped = true;
        continue;
      }
      if (work_mode_ == 3 && !KeepAll && !KeepUnseen && r.State == 0) {
        Dropped = true;
        unseen.push_back(r.DocId);
        continue;
      }
    }
    size_t at = buf.size();
    buf.resize(at + kSearchDocRecSize);
    r.Encode(buf.data() + at);
    // Flushing at 65536 records bounds the buffer, however long the table is.
    if (buf.size() >= 65536 * kSearchDocRecSize) {
      out.Write(buf.data(), buf.size());
      buf.clear();
    }
  }
  out.Write(buf.data(), buf.size());
  // The deleted ids reach "_sdd" before the new "_sd" leaves out their
  // records: a crash in between never leaves a deleted document in neither.
  for (int32_t id : unseen) AddDeletedId(id, false);
  bool write_del = (live_possible_ && work_mode_ != 2) ||
                   (!live_possible_ && work_mode_ == 3 && !KeepAll);
  // A failure here returns before the commit, so the shorter document file is not put in place
  // without its deleted ids.
  if (write_del && !CreateDelDocFile()) return false;
  if (!out.Commit()) {
    Log("Exception on TSearchDocsMemory.CreateDocFile");
    return false;
  }
  return true;
}

bool TSearchDocsMemory::CreateDelDocFile() {
  if (work_mode_ != 1 && work_mode_ != 3) return false;
  if (work_mode_ == 1 && !live_possible_) return false;
  // Sorts a copy: the file lists ids in ascending order while del_ keeps the order in which they
  // were added.
  std::vector<int32_t> ids = del_;
  std::sort(ids.begin(), ids.end());
  std::vector<uint8_t> bytes(ids.size() * 4);
  for (size_t i = 0; i < ids.size(); ++i) indx_le::PutI32(bytes.data() + i * 4, ids[i]);
  if (!ReplaceFileWith(del_file_, bytes.data(), bytes.size())) {
    Log("Exception on TSearchDocsMemory.CreateDelDocFile");
    return false;
  }
  return true;
}
