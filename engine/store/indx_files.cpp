// TIndxStore: file names, header, opening and closing the index files, users,
// locks and the recovery of an interrupted swap.
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

#include "engine/common/crc_32.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/common/replace_file.h"
#include "engine/store/index_file_set.h"
#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_store.h"
#include "platform/date_time.h"
#include "platform/file_handle.h"
#include "platform/program_dir.h"

TIndxStore::TIndxStore(TIndxConfBase* Conf_)
    : TIndxReadFace(Conf_, Ispell, Memory, SearchDocs),
      Memory(Conf_),
      SearchDocs(Conf_),
      Conf(Conf_),
      Log(ConfLogOf(Conf_)) {
  SearchDocs.SetUnsavedWordsProbe([this] { return FirstUnsavedWordsDocId(); });
  ResetIndxState();
}

TIndxStore::~TIndxStore() = default;

void TIndxStore::LogWriteFailure(std::string_view Line, const TIoError& Failure) {
  WriteError.Note(Failure);
  FailedWrites.fetch_add(1, std::memory_order_relaxed);
  Log(Failure.After(Line), TIndxLog::kError);
}

void TIndxStore::LogWriteFailure(std::string_view Line, TBigFileStream* Stream) {
  TIoError failure;
  if (Stream) {
    failure = Stream->Failure();
    Stream->ClearFailure();
  }
  LogWriteFailure(Line, failure);
}

// ---- locks -------------------------------------------------------------------

// The kind is chosen at run time, which the analysis cannot follow; each
// branch is one of the annotated lock functions below.
void TIndxStore::LockIndx(int Kind, int SubKind) NO_THREAD_SAFETY_ANALYSIS {
  if (Kind == 1) {
    if (SubKind != 2) return;
    LockFull();
  } else if (Kind == 2) {
    LockMain();
  } else if (Kind == 3) {
    LockUsers();
  }
}

void TIndxStore::UnlockIndx(int Kind, int SubKind) NO_THREAD_SAFETY_ANALYSIS {
  if (Kind == 1) {
    if (SubKind != 2) return;
    UnlockFull();
  } else if (Kind == 2) {
    UnlockMain();
  } else if (Kind == 3) {
    UnlockUsers();
  }
}

// The connection locks of the list, taken in a loop, are beyond what the
// analysis follows.
void TIndxStore::LockFull() NO_THREAD_SAFETY_ANALYSIS {
  MainLock.lock();
  for (auto& c : SearchConnections) c->Lock.lock();
}

void TIndxStore::UnlockFull() NO_THREAD_SAFETY_ANALYSIS {
  for (auto& c : SearchConnections) c->Lock.unlock();
  MainLock.unlock();
}

void TIndxStore::LockMain() {
  MainLock.lock();
}
void TIndxStore::UnlockMain() {
  MainLock.unlock();
}
std::string TIndxStore::GetMainConnectionId() const {
  platform::RecursiveLockGuard g(MainConnectionLock);
  return MainConnectionId;
}
void TIndxStore::SetMainConnectionId(const std::string& Id) {
  platform::RecursiveLockGuard g(MainConnectionLock);
  MainConnectionId = Id;
}

void TIndxStore::LockUsers() {
  UserLock.lock();
}
void TIndxStore::UnlockUsers() {
  UserLock.unlock();
}

size_t TIndxStore::SearchConnectionCount() {
  platform::RecursiveLockGuard g(MainLock);
  return SearchConnections.size();
}

std::shared_ptr<TIndxSearchConnBase> TIndxStore::SearchConnectionAt(size_t Index) {
  platform::RecursiveLockGuard g(MainLock);
  return Index < SearchConnections.size() ? SearchConnections[Index] : nullptr;
}

void TIndxStore::AddSearchConnection(std::shared_ptr<TIndxSearchConnBase> Connection) {
  platform::RecursiveLockGuard g(MainLock);
  SearchConnections.push_back(std::move(Connection));
}

void TIndxStore::RemoveSearchConnection(const TIndxSearchConnBase* Connection) {
  platform::RecursiveLockGuard g(MainLock);
  for (auto it = SearchConnections.begin(); it != SearchConnections.end(); ++it) {
    if (it->get() == Connection) {
      SearchConnections.erase(it);
      return;
    }
  }
}

void TIndxStore::ClearSearchConnections() {
  platform::RecursiveLockGuard g(MainLock);
  SearchConnections.clear();
}

// ---- names and state -------------------------------------------------------------

TIndxReadFiles TIndxStore::ReadFiles() const {
  TIndxReadFiles f;
  f.Dict = FilePath(TIndexFile::Dict);
  f.Postings = FilePath(TIndexFile::Postings);
  f.JoinDict = FilePath(TIndexFile::DictJoin);
  f.JoinPostings = FilePath(TIndexFile::PostingsJoin);
  f.Docs = FilePath(TIndexFile::Docs);
  f.Bins = FilePath(TIndexFile::Bins);
  f.JoinPending = Join.historyjointcount > 0;
  f.Env = Files;
  return f;
}

void TIndxStore::BuildFileNames(const std::string& Name) {
  const std::string folder = Conf ? Conf->IndexFolder() : std::string("./");
  auto path = [&](TIndexFile File) { return IndexFilePath(folder, Name, File); };
  for (const TIndexFileEntry& entry : kIndexFileSet)
    FileNames[static_cast<size_t>(entry.File)] = path(entry.File);
  Journal =
      TSwapJournal({FilePath(TIndexFile::Journal), FilePath(TIndexFile::Dict),
                    FilePath(TIndexFile::Postings), FilePath(TIndexFile::DictJoin),
                    FilePath(TIndexFile::PostingsJoin), FilePath(TIndexFile::JoinOut),
                    FilePath(TIndexFile::JoinOutPostings), FilePath(TIndexFile::FastDump),
                    FilePath(TIndexFile::FastDumpPostings), FilePath(TIndexFile::FastDumpOut),
                    FilePath(TIndexFile::FastDumpOutPostings), FilePath(TIndexFile::PostingsSpare)},
                   ConfLogOf(Conf), *Files);
}

void TIndxStore::ResetIndxState() {
  IndexName.clear();
  WorkMode = kWorkModeNone;
  SavePhase.store(kSavePhaseNone);
  WordsSaved = true;
  DocsSaved = true;
  ResetLiveMark();
}

void TIndxStore::MarkMemUnsaved() {
  NoteLiveChange();
  WordsSaved = false;
  DocsSaved = false;
}

void TIndxStore::NoteLiveChange() {
  if (LiveMarkWritten || WorkMode.load(std::memory_order_relaxed) != kWorkModeLive) return;
  LiveMarkWritten = true;
  TIndxHeaderInfo h;
  if (!ReadIndxInfo(IndexName, h)) {
    Log("[INDX_LIVE] Cannot read the header to mark unsaved live changes", TIndxLog::kError);
    return;
  }
  // A mark of an unfinished run stays that run's: the save of the live
  // changes does not take it away.
  if (h.Interrupted) return;
  h.Interrupted = true;
  if (WriteHeaderWithCounters(h))
    LiveMarkOwned = true;
  else
    Log("[INDX_LIVE] Cannot mark unsaved live changes in the header", TIndxLog::kError);
}

void TIndxStore::ResetLiveMark() {
  LiveMarkWritten = false;
  LiveMarkOwned = false;
}

bool TIndxStore::ClearLiveMark() {
  const bool owned = LiveMarkOwned;
  ResetLiveMark();
  if (!owned) return true;
  TIndxHeaderInfo h;
  if (!ReadIndxInfo(IndexName, h)) return false;
  h.Interrupted = false;
  return WriteHeaderWithCounters(h);
}

void TIndxStore::SaveStep(std::string_view Step) {
  if (SaveStepHook) SaveStepHook(Step);
}

void TIndxStore::MarkMemSaved(bool Words, bool Docs) {
  if (Words) WordsSaved = true;
  if (Docs) DocsSaved = true;
}

bool TIndxStore::New_Indx_Connect(const std::string& Name, int Mode, bool Lock) {
  if (Lock) LockIndx(1, 2);
  ResetIndxState();
  if (Conf) platform::MakeFolders(Conf->IndexFolder(), 0700);
  BuildFileNames(Name);
  IndexName = Name;
  WorkMode = Mode;
  bool ok = New_Indx_Open_Files(false);
  if (ok) {
    ReloadUsers();
  } else {
    DropIndexFiles();
  }
  if (Lock) UnlockIndx(1, 2);
  return ok;
}

void TIndxStore::DropIndexFiles() {
  New_Indx_Close_Files(false);
  ResetIndxState();
}

// ---- header ---------------------------------------------------------------------------

namespace {

void EncodeHeader(const TIndxHeaderInfo& h, uint8_t* p) {
  std::memset(p, 0, kHeaderSize);
  size_t len = std::min<size_t>(h.Signature.size(), kHeaderSignatureMax);
  p[kHeaderSignature] = static_cast<uint8_t>(len);
  std::memcpy(p + 1, h.Signature.data(), len);
  platform::le::PutI32(p + kHeaderTotalChars, h.TotalChars);
  platform::le::PutDouble(p + kHeaderRebuildDate, h.LastRebuildDate);
  platform::le::PutDouble(p + kHeaderUpdateDate, h.LastUpdateDate);
  platform::le::PutI32(p + kHeaderInterrupted,
                       h.RebuildDue ? kHeaderRebuildDue : (h.Interrupted ? 1 : 0));
  platform::le::PutDouble(p + kHeaderJoinBase, h.Join.JoinBase);
  platform::le::PutI32(p + kHeaderVersion, h.Version);
  platform::le::PutI32(p + kHeaderHistCount, h.Join.hist_count);
  platform::le::PutI32(p + kHeaderHistJoinCount, h.Join.historyjointcount);
  platform::le::PutI32(p + kHeaderSumJoin, h.Join.sumjoin);
  platform::le::PutI32(p + kHeaderSumJoinStep, h.Join.sumjoinstep);
  platform::le::PutI32(p + kHeaderFirstJoin, h.Join.firstjoin);
}

}  // namespace

bool TIndxStore::CreateIndxHeaderInfo(const std::string& Name, std::string_view Signature,
                                      bool Interrupted, TIoError* Error) {
  if (FilePath(TIndexFile::Header).empty() || IndexName != Name) BuildFileNames(Name);
  if (Conf) platform::MakeFolders(Conf->IndexFolder(), 0700);
  TIndxHeaderInfo h;
  h.Signature = std::string(Signature);
  double now = platform::NowDateTime();
  h.LastRebuildDate = now;
  h.LastUpdateDate = now;
  h.Interrupted = Interrupted;
  h.Join.JoinBase = -2.0;
  h.Version = kIndexVersion;
  uint8_t bytes[kHeaderSize];
  EncodeHeader(h, bytes);
  // The new header is renamed over an existing one, so there is never a
  // moment without a header; a failed write leaves no new file behind.
  return ReplaceFileWith(FilePath(TIndexFile::Header), bytes, kHeaderSize, Error, *Files);
}

bool TIndxStore::ReadIndxInfo(const std::string& Name, TIndxHeaderInfo& Info) {
  if (FilePath(TIndexFile::Header).empty() || IndexName != Name) BuildFileNames(Name);
  if (!IndexFileExists(FilePath(TIndexFile::Header))) return false;
  std::vector<uint8_t> b;
  TIoError failure;
  platform::FileHandle fh = Files->Open(FilePath(TIndexFile::Header), O_RDONLY, 0, &failure);
  if (!fh.Valid()) {
    Log(failure.After("Exception ReadIndxINfo"), TIndxLog::kError);
    return false;
  }
  int64_t size = Files->Size(fh, &failure);
  b.assign(kHeaderSize, 0);
  int64_t got = size < 0 ? -1 : Files->ReadAt(fh, b.data(), kHeaderSize, 0, &failure);
  if (size < 0 || got < 0 || got < kHeaderJoinBase + 8) {
    // A header cut short is no failure of the system: the line names the
    // file and says how much it holds.
    Log(failure.Known() ? failure.After("Exception ReadIndxInfo 2")
                        : "Exception ReadIndxInfo 2: " + FilePath(TIndexFile::Header) + ": " +
                              std::to_string(got) + " bytes",
        TIndxLog::kError);
    return false;
  }
  size_t len = std::min<size_t>(b[0], kHeaderSignatureMax);
  Info.Signature.assign(reinterpret_cast<const char*>(b.data() + 1), len);
  Info.TotalChars = platform::le::GetI32(b.data() + kHeaderTotalChars);
  Info.LastRebuildDate = platform::le::GetDouble(b.data() + kHeaderRebuildDate);
  Info.LastUpdateDate = platform::le::GetDouble(b.data() + kHeaderUpdateDate);
  Info.Interrupted = platform::le::GetI32(b.data() + kHeaderInterrupted) == 1;
  Info.RebuildDue = platform::le::GetI32(b.data() + kHeaderInterrupted) == kHeaderRebuildDue;
  Info.Join.JoinBase = platform::le::GetDouble(b.data() + kHeaderJoinBase);
  if (got < kHeaderVersion + 4) {
    Info.Version = 1;
    return true;
  }
  Info.Version = platform::le::GetI32(b.data() + kHeaderVersion);
  if (Info.Version > 2 && got >= kHeaderSize) {
    Info.Join.hist_count = platform::le::GetI32(b.data() + kHeaderHistCount);
    Info.Join.historyjointcount = platform::le::GetI32(b.data() + kHeaderHistJoinCount);
    Info.Join.sumjoin = platform::le::GetI32(b.data() + kHeaderSumJoin);
    Info.Join.sumjoinstep = platform::le::GetI32(b.data() + kHeaderSumJoinStep);
    Info.Join.firstjoin = platform::le::GetI32(b.data() + kHeaderFirstJoin);
  }
  return true;
}

bool TIndxStore::WriteIndxHeaderInfo(const std::string& Name, int64_t Total, bool Interrupted,
                                     int Mode, double DateTime) {
  if (FilePath(TIndexFile::Header).empty() || IndexName != Name) BuildFileNames(Name);
  TIndxHeaderInfo h;
  if (!ReadIndxInfo(Name, h)) {
    Log("Exception TINDX.WriteIndxHeaderInfo", TIndxLog::kError);
    return false;
  }
  // The field is signed 32-bit: a larger total is kept at its largest value.
  h.TotalChars =
      static_cast<int32_t>(std::clamp<int64_t>(Total, 0, std::numeric_limits<int32_t>::max()));
  if (Mode == kWorkModeRebuild) {
    h.LastRebuildDate = DateTime;
    LastRebuildDate = DateTime;
  } else if (Mode == kWorkModeUpdate) {
    h.LastUpdateDate = DateTime;
    LastUpdateDate = DateTime;
  }
  if (IsRunMode(Mode)) h.Interrupted = Interrupted;
  return WriteHeaderWithCounters(h);
}

// Puts the join base, the version and the five join counters into h and
// replaces "_i" with it.
bool TIndxStore::WriteHeaderWithCounters(TIndxHeaderInfo& h) {
  // Damage found since the files were opened is written with any header.
  h.RebuildDue = h.RebuildDue || IndexDamaged();
  h.Join = Join;
  h.Version = kIndexVersion;
  uint8_t bytes[kHeaderSize];
  EncodeHeader(h, bytes);
  TIoError failure;
  if (!ReplaceFileWith(FilePath(TIndexFile::Header), bytes, kHeaderSize, &failure, *Files)) {
    LogWriteFailure("Exception TINDX.WriteIndxHeaderInfo", failure);
    return false;
  }
  return true;
}

// Rewrites the join base, the version and the five counters of the header,
// keeping its other fields.
bool TIndxStore::WriteHeaderCounters() {
  TIndxHeaderInfo h;
  if (!ReadIndxInfo(IndexName, h)) {
    Log("Exception TINDX.WriteIndxHeaderInfo", TIndxLog::kError);
    return false;
  }
  return WriteHeaderWithCounters(h);
}

// ---- swap journal -------------------------------------------------------------------

bool TIndxStore::WriteJournal(int32_t Kind, TIoError* Error) {
  return Journal.Write(Kind, Join, Error);
}

bool TIndxStore::RecoverInterruptedSwap() {
  // A join journal's counters go into the header before any file moves.
  return Journal.Recover([this](const TJoinCounters& c) {
    TIndxHeaderInfo h;
    if (!ReadIndxInfo(IndexName, h)) return false;
    Join.TakeStored(c);
    return WriteHeaderCounters();
  });
}

bool TIndxStore::TruncateDocsToWholeRecords() {
  if (!DocsStream) return false;
  int64_t size = DocsStream->Size64();
  if (size < 0) return false;
  int64_t whole = size / static_cast<int64_t>(kDocRecSize) * static_cast<int64_t>(kDocRecSize);
  if (whole == size) return true;
  Log("[INDX_OPEN] Cut \"_d\" back to whole records", TIndxLog::kDetail);
  return DocsStream->Truncate(static_cast<uint32_t>(whole));
}

// ---- checks made when the files are opened ---------------------------------------------

void TIndxStore::MarkIndexDamaged(const std::string& File, std::string_view What) {
  if (Log.Wants(TIndxLog::kError))
    Log("[INDX_CHECK] Damaged index file \"" + File + "\": " + std::string(What) +
            "; the index needs a rebuild",
        TIndxLog::kError);
  const bool first = !Damaged.exchange(true, std::memory_order_acq_rel);
  // The checks of an opening report together at its end.
  if (!first || Opening.load(std::memory_order_acquire)) return;
  PersistRebuildDue();
  if (OnIndexDamaged) OnIndexDamaged();
}

void TIndxStore::PersistRebuildDue() {
  platform::RecursiveLockGuard g(PersistLock);
  if (RebuildDuePersisted) return;
  RebuildDuePersisted = true;
  // A header that cannot be read is found damaged again at every opening.
  TIndxHeaderInfo h;
  // A header of another version is left as it is (the first start resets
  // an older index).
  if (!ReadIndxInfo(IndexName, h) || h.RebuildDue || h.Version != kIndexVersion) return;
  h.RebuildDue = true;
  if (WriteHeaderWithCounters(h))
    Log("[INDX_CHECK] The header records that a rebuild is due", TIndxLog::kDetail);
  else
    Log("[INDX_CHECK] The header cannot record that a rebuild is due", TIndxLog::kError);
}

// The header as the engine writes it: whole, signed, a version of 1 to 5,
// finite dates, a join base of -2, -1 or a duration, and (from version 3)
// join counters as the joins leave them: before the first join
// historyjointcount and sumjoin 0, sumjoinstep 1 (or 0) and no first join;
// after j - 1 joins historyjointcount j, sumjoinstep j and sumjoin
// 1 + 2 + ... + j - 1.
void TIndxStore::CheckHeader(const TIndxHeaderInfo& h) {
  const int64_t size = IndexFileSize(FilePath(TIndexFile::Header));
  const TJoinCounters& c = h.Join;
  const int64_t j = c.historyjointcount;
  std::string what;
  if (size < static_cast<int64_t>(kHeaderSize)) {
    what = "cut short at " + std::to_string(size) + " bytes";
  } else if (h.Signature.empty()) {
    what = "no signature";
  } else if (h.Version < 1 || h.Version > kIndexVersion) {
    what = "version " + std::to_string(h.Version);
  } else if (!std::isfinite(h.LastRebuildDate) || !std::isfinite(h.LastUpdateDate)) {
    what = "dates out of range";
  } else if (!std::isfinite(c.JoinBase) ||
             !(c.JoinBase == -2.0 || c.JoinBase == -1.0 || c.JoinBase >= 0.0)) {
    what = "join base out of range";
  } else if (h.Version <= 2) {
    // An older header without join counters.
  } else if (c.hist_count < 0 || c.firstjoin < 0 || c.firstjoin > c.hist_count ||
             (j == 0 &&
              (c.sumjoin != 0 || c.sumjoinstep < 0 || c.sumjoinstep > 1 || c.firstjoin != 0)) ||
             (j != 0 && (j < 2 || c.sumjoinstep != j || c.sumjoin != j * (j - 1) / 2))) {
    what = "join counters do not agree (hist_count=" + std::to_string(c.hist_count) +
           ", historyjointcount=" + std::to_string(j) + ", sumjoin=" + std::to_string(c.sumjoin) +
           ", sumjoinstep=" + std::to_string(c.sumjoinstep) +
           ", firstjoin=" + std::to_string(c.firstjoin) + ")";
  }
  if (!what.empty()) MarkIndexDamaged(FilePath(TIndexFile::Header), what);
}

// A pair holds whole records, and its postings lie back to back from offset
// 0 to the end of the postings file: the first block starts at 0 and the
// last one ends at the file's end.
void TIndxStore::CheckPair(TINDXSTREAM& Pair) {
  const int64_t rec_bytes = Pair.RecStream->Size64();
  const int64_t post_bytes = Pair.PostStream->Size64();
  if (rec_bytes < 0 || post_bytes < 0) {
    MarkIndexDamaged(rec_bytes < 0 ? Pair.RecFileName : Pair.PostFileName, "size unknown");
    return;
  }
  if (rec_bytes % kWordRecSize != 0) {
    MarkIndexDamaged(Pair.RecFileName,
                     "not whole records (" + std::to_string(rec_bytes) + " bytes)");
    return;
  }
  const uint32_t n = static_cast<uint32_t>(rec_bytes / kWordRecSize);
  if (n == 0) {
    if (post_bytes != 0) MarkIndexDamaged(Pair.PostFileName, "postings without records");
    return;
  }
  TIndxWordRec first, last;
  if (!Pair.ReadRecord(1, first) || !Pair.ReadRecord(n, last)) {
    MarkIndexDamaged(Pair.RecFileName, "records cannot be read");
    return;
  }
  const int64_t end = static_cast<int64_t>(last.Offset) + last.Length;
  if (first.Offset != 0) {
    MarkIndexDamaged(Pair.RecFileName, "first postings block not at offset 0");
  } else if (end != post_bytes) {
    MarkIndexDamaged(end > post_bytes ? Pair.PostFileName : Pair.RecFileName,
                     "postings end at " + std::to_string(end) + ", the postings file has " +
                         std::to_string(post_bytes) + " bytes");
  }
}

// The record of id n lies at (n - 1) x 416: the first record is 1, the last
// one the record count.
void TIndxStore::CheckDocsFile() {
  const int64_t size = DocsStream->Size64();
  const int64_t n = size > 0 ? size / static_cast<int64_t>(kDocRecSize) : 0;
  if (n == 0) return;
  uint8_t first[4], last[4];
  if (DocsStream->ReadAt(first, 4, 0) != 4 ||
      DocsStream->ReadAt(last, 4, (n - 1) * kDocRecSize) != 4) {
    const TIoError failure = TakeFailure({DocsStream.get()});
    MarkIndexDamaged(FilePath(TIndexFile::Docs),
                     failure.Known() ? "records cannot be read: " + failure.ErrorText()
                                     : std::string("records cannot be read"));
    return;
  }
  if (platform::le::GetI32(first) != 1 || platform::le::GetI32(last) != n)
    MarkIndexDamaged(FilePath(TIndexFile::Docs),
                     "record ids " + std::to_string(platform::le::GetI32(first)) + " and " +
                         std::to_string(platform::le::GetI32(last)) +
                         " do not match records 1 and " + std::to_string(n));
}

// The records of "_d" and the entries of "_sd" name the same documents,
// unless a run or a live session ended before its writes were all made (the
// header then says so, and the update that follows mends it). "_sd" is
// replaced whole, never cut, and its entries ascend by id; "_sdd" lists
// every stored document that has no entry or an entry stored as deleted.
// Outside an unfinished run anything else is damage: a table cut, emptied
// or lost would answer searches with part of the index, and an entry made
// deleted would hide its document from every update.
void TIndxStore::CheckDocTable(bool Interrupted) {
  const TSearchDocsMemory::TLoadMismatch& m = SearchDocs.LoadMismatch();
  if (m.PartialBytes != 0) {
    MarkIndexDamaged(FilePath(TIndexFile::DocTable),
                     "cut inside a record (" + std::to_string(m.PartialBytes) + " bytes over)");
    return;
  }
  if (m.BadEntries > 0) {
    MarkIndexDamaged(FilePath(TIndexFile::DocTable),
                     std::to_string(m.BadEntries) +
                         " entries out of order or of no state (from entry " +
                         std::to_string(m.FirstBadEntry) + ")");
    return;
  }
  if (Interrupted) return;
  if (m.EntriesBeyond > 0) {
    MarkIndexDamaged(
        FilePath(TIndexFile::Docs),
        std::to_string(m.EntriesBeyond) + " entries of the document table have no record");
  } else if (m.RecordsWithoutEntry > 0) {
    MarkIndexDamaged(FilePath(TIndexFile::DocTable),
                     std::to_string(m.RecordsWithoutEntry) + " stored documents have no entry");
  } else if (m.DeletedUnlisted > 0) {
    MarkIndexDamaged(FilePath(TIndexFile::DocTable),
                     std::to_string(m.DeletedUnlisted) +
                         " entries stored as deleted are not listed in \"" +
                         FilePath(TIndexFile::DeletedDocs) + "\"");
  }
}

// ---- open and close -----------------------------------------------------------------------

bool TIndxStore::New_Indx_Open_Files(bool TakeLock) {
  if (TakeLock) LockIndx(1, 2);
  auto fail = [&]() {
    Opening.store(false, std::memory_order_release);
    New_Indx_Close_Files(false);
    if (TakeLock) UnlockIndx(1, 2);
    return false;
  };
  if (FilePath(TIndexFile::Header).empty()) BuildFileNames(IndexName);
  TIndxHeaderInfo h;
  Damaged.store(false, std::memory_order_release);
  Opening.store(true, std::memory_order_release);
  {
    platform::RecursiveLockGuard g(PersistLock);
    RebuildDuePersisted = false;
  }
  // The marks of the checks below are recorded and reported once, here.
  auto checked = [&] {
    Opening.store(false, std::memory_order_release);
    if (!IndexDamaged()) return;
    PersistRebuildDue();
    if (OnIndexDamaged) OnIndexDamaged();
  };
  const bool header_read = ReadIndxInfo(IndexName, h);
  // A swap that cannot be finished now keeps its journal for the next open
  // (its line says why): the files are sound, so no rebuild is due.
  if (header_read && !RecoverInterruptedSwap()) {
    checked();
    return fail();
  }
  if (!header_read || !ReadIndxInfo(IndexName, h)) {
    // A header that is there but cannot be read is damaged: only a rebuild
    // makes the index usable again.
    const int64_t size = IndexFileSize(FilePath(TIndexFile::Header));
    if (size >= 0 && size < static_cast<int64_t>(kHeaderSize))
      MarkIndexDamaged(FilePath(TIndexFile::Header),
                       "cut short at " + std::to_string(size) + " bytes");
    else if (size >= 0)
      MarkIndexDamaged(FilePath(TIndexFile::Header), "cannot be read");
    checked();
    return fail();
  }
  CheckHeader(h);
  if (h.RebuildDue) MarkIndexDamaged(FilePath(TIndexFile::Header), "records that a rebuild is due");
  HeaderSignature = h.Signature;
  TotalChars = h.TotalChars;
  LastRebuildDate = h.LastRebuildDate;
  LastUpdateDate = h.LastUpdateDate;
  RunInterrupted = h.Interrupted;
  // An older header has no counters: those in memory stay.
  if (h.Version > 2)
    Join.TakeStored(h.Join);
  else
    Join.JoinBase = h.Join.JoinBase;
  Connected = false;
  // A damaged header cannot tell stray join files from the join pair: they
  // stay for the rebuild to remove.
  if (Join.historyjointcount == 0 && !IndexDamaged()) {
    TIoError failure;
    if (!Files->Remove(FilePath(TIndexFile::DictJoin), &failure) ||
        !Files->Remove(FilePath(TIndexFile::PostingsJoin), &failure))
      Log(failure.After("Exception TIndx.New_Indx_Open_Files"), TIndxLog::kError);
  }
  if (Join.historyjointcount > 0) {
    for (const std::string* name :
         {&FilePath(TIndexFile::DictJoin), &FilePath(TIndexFile::PostingsJoin)})
      if (!IndexFileExists(*name)) MarkIndexDamaged(*name, "missing");
  }
  for (auto* target : {&DocsStream, &BinsStream}) {
    const std::string& name =
        target == &DocsStream ? FilePath(TIndexFile::Docs) : FilePath(TIndexFile::Bins);
    if (!IndexFileExists(name)) TBigFileStream create(name, kFileModeCreate, *Files);
    *target = std::make_unique<TBigFileStream>(name, kFileModeReadWriteShareRead, *Files);
  }
  DictStream = std::make_unique<TINDXSTREAM>(FilePath(TIndexFile::Dict), 0,
                                             FilePath(TIndexFile::Postings), *Files);
  if (Join.historyjointcount > 0)
    JoinDictStream = std::make_unique<TINDXSTREAM>(FilePath(TIndexFile::DictJoin), 0,
                                                   FilePath(TIndexFile::PostingsJoin), *Files);
  if (!DocsStream->IsOpen() || !BinsStream->IsOpen() || !DictStream->IsOpen() ||
      (JoinDictStream && !JoinDictStream->IsOpen()) || !TruncateDocsToWholeRecords()) {
    TIoError failure = TakeFailure({DocsStream.get(), BinsStream.get()});
    failure.Note(DictStream->Failure);
    if (JoinDictStream) failure.Note(JoinDictStream->Failure);
    Log(failure.After("Exception TIndx.New_Indx_Open_Files 2"), TIndxLog::kError);
    return fail();
  }
  CheckPair(*DictStream);
  if (JoinDictStream) CheckPair(*JoinDictStream);
  CheckDocsFile();
  if (!InitDocTable(WorkMode)) {
    checked();
    return fail();
  }
  CheckDocTable(h.Interrupted);
  checked();
  Connected = true;
  OpenSearchConnFiles(false);
  if (TakeLock) UnlockIndx(1, 2);
  return true;
}

void TIndxStore::New_Indx_Close_Files(bool TakeLock) {
  if (TakeLock) LockIndx(1, 2);
  CloseSearchConnFiles(true);
  DocsStream.reset();
  BinsStream.reset();
  DictStream.reset();
  JoinDictStream.reset();
  SearchDocs.Clear();
  Connected = false;
  if (TakeLock) UnlockIndx(1, 2);
}

// MainLock is taken only when the caller does not hold it already, a
// condition the analysis cannot follow.
void TIndxStore::CloseSearchConnFiles(bool LockMain) NO_THREAD_SAFETY_ANALYSIS {
  if (LockMain) LockIndx(2, 0);
  for (auto& c : SearchConnections) {
    platform::RecursiveLockGuard g(c->Lock);
    c->CloseFiles();
  }
  if (LockMain) UnlockIndx(2, 0);
}

// MainLock is taken only when the caller does not hold it already, a
// condition the analysis cannot follow.
void TIndxStore::OpenSearchConnFiles(bool LockMain) NO_THREAD_SAFETY_ANALYSIS {
  if (LockMain) LockIndx(2, 0);
  for (auto& c : SearchConnections) {
    platform::RecursiveLockGuard g(c->Lock);
    c->OpenFiles();
  }
  if (LockMain) UnlockIndx(2, 0);
}

void TIndxStore::ReadLastDocIdAndBinSize() {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  LastDocId = 0;
  BinsSize = 0;
  if (!Connected) return;
  int64_t b = BinsStream ? BinsStream->Size64() : -1;
  if (b >= 0) BinsSize = static_cast<uint32_t>(std::min<int64_t>(b, kMaxIndexFileSize));
  int64_t d = DocsStream ? DocsStream->Size64() : -1;
  if (d >= static_cast<int64_t>(kDocRecSize)) {
    uint8_t id[4];
    int64_t last = (d / kDocRecSize - 1) * kDocRecSize;
    if (DocsStream->ReadAt(id, 4, last) == 4) LastDocId = platform::le::GetI32(id);
  }
}

bool TIndxStore::Indx_Alloc_Mem(bool Docs, bool Words, bool Bins, bool CheckWords) {
  return Memory.SetSize(TINDXMEMORY::kMaxDocs, TINDXMEMORY::kMaxRows, TINDXMEMORY::kMaxBins, Docs,
                        Words, Bins, CheckWords);
}

bool TIndxStore::Open(const std::string& Name, int Mode, const TOpenOptions& Options) {
  const std::string tag(Options.LogTag);
  if (Options.Files && Options.Files != Files) {
    Files = Options.Files;
    Journal.UseFileEnv(*Files);
    SearchDocs.UseFileEnv(*Files);
  }
  if (Options.Live) return OpenLive(Options);
  TIoError failure;
  if (Options.CreateHeader &&
      !CreateIndxHeaderInfo(Name, "MAIN_INDEX", /*Interrupted=*/false, &failure)) {
    Log(failure.After(tag + " Cannot write the index header " + FilePath(TIndexFile::Header)),
        TIndxLog::kError);
    return false;
  }
  if (Options.CreateMissingHeader) {
    BuildFileNames(Name);
    if (!IndexFileExists(FilePath(TIndexFile::Header)) &&
        !CreateIndxHeaderInfo(Name, "MAIN_INDEX", /*Interrupted=*/true))
      return false;
  }
  if (Options.ConnectOnly) return New_Indx_Connect(Name, Mode, /*Lock=*/true);
  const bool open_already =
      !Options.CreateHeader && Connected && IndexName == Name && WorkMode.load() == Mode;
  if (!open_already && !New_Indx_Connect(Name, Mode, /*Lock=*/true)) {
    Log(tag + " Indx Connection Failed", TIndxLog::kError);
    return false;
  }
  {
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    bool ok = false;
    try {
      ok = Memory.SetSize(Options.Docs, Options.Rows, Options.Bins, true, true, true,
                          Options.CheckWords) &&
           Memory.BinTemp_SetSize(Options.TempCoords, Options.TempFrags);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      Log(tag + " Exception Cannot Alloc Indx Mem", TIndxLog::kError);
      Memory.Clear(true, true, true);
      Memory.BinTemp_SetSize(0, 0);
      return false;
    }
  }
  SetInsertingDocId(0);
  ReadLastDocIdAndBinSize();
  return true;
}

bool TIndxStore::OpenLive(const TOpenOptions& Options) {
  const std::string tag(Options.LogTag);
  try {
    TIndxLockGuard lock(*this, TIndxLockKind::Full);
    if (!Memory.SetSize(Options.Docs, Options.Rows, Options.Bins, true, true, true,
                        Options.CheckWords)) {
      Log(tag + " Exception Can't Clear Words Mem", TIndxLog::kError);
      return false;
    }
  } catch (const std::exception& e) {
    Log(tag + " Exception Can't Clear Words Mem " + e.what(), TIndxLog::kError);
    return false;
  } catch (...) {
    Log(tag + " Exception Can't Clear Words Mem", TIndxLog::kError);
    return false;
  }
  SetInsertingDocId(0);
  ReadLastDocIdAndBinSize();
  return true;
}

bool TIndxStore::InitDocTable(int Mode) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int64_t stored = -1;
  int64_t size = DocsStream ? DocsStream->Size64() : -1;
  if (size >= 0) stored = size / static_cast<int64_t>(kDocRecSize);
  return SearchDocs.SearchDocsInit(FilePath(TIndexFile::DocTable),
                                   FilePath(TIndexFile::DeletedDocs), LivePossible, Mode, stored);
}

bool TIndxStore::WriteInterruptedFlag(bool Interrupted) {
  TIndxHeaderInfo h;
  if (!ReadIndxInfo(IndexName, h)) {
    Log("Exception TINDX.WriteIndxHeaderInfo", TIndxLog::kError);
    return false;
  }
  h.Interrupted = Interrupted;
  return WriteHeaderWithCounters(h);
}

bool TIndxStore::WriteRunInterrupted() {
  return WriteInterruptedFlag(true);
}

bool TIndxStore::WriteRunComplete() {
  return WriteInterruptedFlag(false);
}

bool TIndxStore::SearchDocsToFile(bool KeepUnseen, bool& Dropped) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  const bool ok = SearchDocs.CreateDocFile(false, KeepUnseen, Dropped);
  if (!ok) WriteError.Note(SearchDocs.WriteFailure());
  return ok;
}

int32_t TIndxStore::GetLiveDocCount(TIndxSearchConnBase* Connection) {
  if (!Connection) return 0;
  platform::RecursiveLockGuard g(Connection->Lock);
  if (!Connected) return 0;
  return SearchDocs.Count() - SearchDocs.DeletionsSinceLoad();
}

// ---- users ------------------------------------------------------------------------------------

bool TIndxStore::ReadUsersFile(const std::string& Name, std::vector<TIndxUserRec>& List) {
  List.clear();
  std::string file =
      IndexFilePath(Conf ? Conf->IndexFolder() : std::string("./"), Name, TIndexFile::Users);
  if (!IndexFileExists(file)) return false;
  TIoError failure;
  platform::FileHandle fh = Files->Open(file, O_RDONLY, 0, &failure);
  int64_t size = fh.Valid() ? Files->Size(fh, &failure) : -1;
  if (size < 0) {
    Log(failure.After("[ReadUsersFile] Cannot read the users file"), TIndxLog::kError);
    return false;
  }
  // Records as index_files_format.h lays them out; every length is checked
  // against what is left of the file.
  constexpr int64_t kFixed = kUserRecFixedSize;
  std::vector<uint8_t> fixed(kFixed);
  int64_t at = 0;
  while (at < size) {
    if (size - at < kFixed || Files->ReadAt(fh, fixed.data(), kFixed, at, &failure) != kFixed) {
      if (size - at >= kFixed) failure.Note(file, EIO, "read");
      Log(failure.After("[ReadUsersFile] Record cut short"), TIndxLog::kDetail);
      List.clear();
      return false;
    }
    TIndxUserRec u;
    u.Id = platform::le::GetI32(fixed.data() + kUserRecId);
    std::string* strs[3] = {&u.Name, &u.Str2, &u.Str3};
    for (int i = 0; i < 3; ++i) {
      const uint8_t* s = fixed.data() + kUserRecStrings + i * kUserRecShortStringSize;
      strs[i]->assign(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    int32_t n = platform::le::GetI32(fixed.data() + kUserRecFolderLength);
    at += kFixed;
    if (n > 0) {
      if (n > size - at) {
        Log("[ReadUsersFile] Folder list runs past the end of the file", TIndxLog::kDetail);
        List.clear();
        return false;
      }
      u.Folders.resize(static_cast<size_t>(n));
      if (Files->ReadAt(fh, u.Folders.data(), static_cast<size_t>(n), at, &failure) != n) {
        failure.Note(file, EIO, "read");
        Log(failure.After("[ReadUsersFile] Cannot read the users file"), TIndxLog::kError);
        List.clear();
        return false;
      }
      at += n;
    }
    u.TermId = StringCrc32Signed("user1983:" + std::to_string(u.Id));
    List.push_back(std::move(u));
  }
  return true;
}

void TIndxStore::ReloadUsers() {
  platform::RecursiveLockGuard lock(UserLock);
  std::vector<TIndxUserRec> list;
  ReadUsersFile(IndexName, list);
  Users = std::move(list);
}
