/*
 * Keeps a sorted record file and its postings file open as a pair and finds records by word id.
 * BinarySearch probes ids through ReadId and yields an index for ReadRecord, whose record in turn
 * tells ReadPostings which block to load. All of them depend on the two streams that Open sets and
 * Close drops, and report failure without them. SwapIn and Empty close the pair, change the files
 * and reopen it even if a step failed.
 */
#include "engine/indx_stream.h"

#include <vector>

#include "engine/replace_file.h"

namespace {

std::unique_ptr<TBigFileStream> OpenPairFile(const std::string& Name, int32_t Shared) {
  if (!IndexFileExists(Name)) {
    TBigFileStream create(Name, kFileModeCreate);
    if (!create.IsOpen()) return nullptr;
    // A file just created is opened for writing even for a shared caller. Only this local copy
    // changes, not the member.
    Shared = 0;
  }
  auto s = std::make_unique<TBigFileStream>(
      Name, Shared ? kFileModeReadShared : kFileModeReadWriteShareRead);
  if (!s->IsOpen()) return nullptr;
  return s;
}

}  // namespace

TINDXSTREAM::TINDXSTREAM(std::string RecFileName_, int32_t Shared_, std::string PostFileName_)
    : RecFileName(std::move(RecFileName_)), PostFileName(std::move(PostFileName_)), Shared(Shared_) {
  Open();
}

bool TINDXSTREAM::Open() {
  // Both files are tried even if the first fails; IsOpen then judges the pair.
  RecStream = OpenPairFile(RecFileName, Shared);
  PostStream = OpenPairFile(PostFileName, Shared);
  return IsOpen();
}

void TINDXSTREAM::Close() {
  RecStream.reset();
  PostStream.reset();
}

uint32_t TINDXSTREAM::RecordCount() {
  if (!RecStream || !RecStream->IsOpen()) return 0;
  int64_t size = RecStream->Size64();
  return size > 0 ? static_cast<uint32_t>(size / kWordRecSize) : 0;
}

int32_t TINDXSTREAM::ReadId(uint32_t Index, int32_t& Id) {
  if (!RecStream || Index < 1) return 0;
  uint8_t b[4];
  int64_t n = RecStream->Handle().ReadAt(b, 4, static_cast<int64_t>(Index - 1) * kWordRecSize);
  // A short read returns its byte count and leaves Id unchanged, so callers must compare with 4.
  if (n != 4) return n < 0 ? 0 : static_cast<int32_t>(n);
  Id = indx_le::GetI32(b);
  return 4;
}

bool TINDXSTREAM::ReadRecord(uint32_t Index, TIndxWordRec& Rec) {
  // Zeroed first, so a failed read does not leave the counts of an earlier record.
  Rec.PosCount = 0;
  Rec.DocCount = 0;
  if (!RecStream || Index < 1) return false;
  uint8_t b[kWordRecSize];
  int64_t n = RecStream->Handle().ReadAt(b, kWordRecSize,
                                          static_cast<int64_t>(Index - 1) * kWordRecSize);
  if (n != kWordRecSize) return false;
  Rec = TIndxWordRec::Decode(b);
  return true;
}

bool TINDXSTREAM::BinarySearch(uint32_t FileBytes, uint32_t RecordSize, int32_t Key,
                               int& OutOfRange, int32_t& Index, bool CheckBounds,
                               int32_t UpperHint, int32_t Lower) {
  OutOfRange = 0;
  Index = 0;
  if (RecordSize == 0) return false;
  int64_t n = FileBytes / RecordSize;
  if (n <= 0) return false;
  // Hints outside the range are ignored. With n 100, Lower 40 and UpperHint 60 search 40 to 60,
  // while Lower 100 falls back to 1 and UpperHint 100 to n.
  int64_t lo = (Lower < 2 || Lower >= n) ? 1 : Lower;
  int64_t hi = (lo < UpperHint && UpperHint < n) ? UpperHint : n;
  int32_t id = 0;
  if (CheckBounds) {
    if (ReadId(static_cast<uint32_t>(lo), id) != 4) return false;
    // OutOfRange tells a key before the range (1) from one after it (2); Index stays 0 in both
    // cases.
    if (Key < id) {
      OutOfRange = 1;
      return false;
    }
    if (ReadId(static_cast<uint32_t>(hi), id) != 4) return false;
    if (id < Key) {
      OutOfRange = 2;
      return false;
    }
  }
  int64_t mid = lo;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    if (ReadId(static_cast<uint32_t>(mid), id) != 4) return false;
    if (id < Key) {
      lo = mid + 1;
    } else if (id == Key) {
      Index = static_cast<int32_t>(mid);
      return true;
    } else {
      hi = mid - 1;
    }
  }
  // On a miss, Index is the last record with a smaller id. For ids 10, 20, 30 and Key 25 the final
  // probe is record 3, which is larger, so Index is 2; Key 5 gives 0.
  Index = static_cast<int32_t>(id < Key ? mid : mid - 1);
  return false;
}

bool TINDXSTREAM::FindInBlock(const TIndxWordRec* Block, int32_t Count, int32_t Key,
                              int32_t& Index, int32_t UpperHint, int32_t Start) {
  if (Start < 2 || Start >= Count) Start = 1;
  if (Start < UpperHint && UpperHint < Count) Count = UpperHint;
  // If the first record scanned is already larger, Index stays just before Start.
  Index = Start - 1;
  for (int32_t i = Start; i <= Count; ++i) {
    int32_t id = Block[i - 1].WordId;
    if (id == Key) {
      Index = i;
      return true;
    }
    if (id > Key) break;
    Index = i;
  }
  return false;
}

bool TINDXSTREAM::SwapIn(const std::string& NewRecFile, const std::string& NewPostFile) {
  Close();
  bool ok = RenameIndexFile(NewRecFile, RecFileName);
  // The rename stands left of && so that it runs even when the first one failed.
  ok = RenameIndexFile(NewPostFile, PostFileName) && ok;
  SyncFolderOf(RecFileName);
  return Open() && ok;
}

bool TINDXSTREAM::Empty() {
  Close();
  bool ok = true;
  for (const std::string& name : {RecFileName, PostFileName}) {
    TBigFileStream create(name, kFileModeCreate);
    ok = ok && create.IsOpen();
  }
  return Open() && ok;
}

bool TINDXSTREAM::ReadPostings(const TIndxWordRec& Rec, std::vector<uint8_t>& Out) {
  Out.clear();
  if (!PostStream || !PostStream->IsOpen()) return false;
  int64_t size = PostStream->Size64();
  // Added in 64 bits so the sum cannot wrap, and checked before the resize so a bad length
  // allocates nothing.
  if (static_cast<int64_t>(Rec.Offset) + Rec.Length > size) return false;
  Out.resize(Rec.Length);
  if (Rec.Length == 0) return true;
  return PostStream->Handle().ReadAt(Out.data(), Rec.Length, Rec.Offset) ==
         static_cast<int64_t>(Rec.Length);
}
