#include "engine/readback/doc_read_back.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "engine/common/indx_conf_base.h"
#include "engine/common/zlib_buffers.h"
#include "engine/readback/snippet.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_memory.h"
#include "platform/io_error.h"

namespace {

constexpr const char* kTagHeader = "[SEARCH_READDOCHEADER]";
constexpr const char* kTagFull = "[SEARCH_READDOCFULL]";
constexpr const char* kFragmentFail = "Exception TINDX.New_Search_READDOCFRAGMENT_Bool ";
constexpr const char* kFullFail = "Exception TINDX.New_Search_READDOCFULL ";
constexpr const char* kFragmentRecordFail = "Exception TINDX.New_Search_READDOCFRAGMENT_Bool 4";
constexpr const char* kFullRecordFail = "Exception TINDX.New_Search_READDOCFULL 1";

// Positions an item can carry: up to kMaxQueryTerms term indexes and the
// window's first and last block.
constexpr size_t kMaxItemPositions = kMaxQueryTerms + 2;

void Log(TIndxSearchSide& Indx, std::string_view Line, int Level) {
  ConfLogOf(Indx.GetConf())(Line, Level);
}

// Prefix and Code, with the file and the system's error of a failed read
// when one is known.
void LogCode(TIndxSearchSide& Indx, const char* Prefix, int Code,
             const platform::IoError& Failure = {}) {
  Log(Indx, Failure.After(std::string(Prefix) + std::to_string(Code)), TIndxLog::kError);
}

// A trace line with a document id, built only when the log is on (the
// header reader runs for every row the result list or a sort reads).
void Trace(TIndxSearchSide& Indx, const char* Tag, const char* What, int32_t DocId) {
  if (!Indx.GetConf() || !Indx.GetConf()->Log.Enabled()) return;
  Log(Indx, std::string(Tag) + " " + What + " " + std::to_string(DocId), TIndxLog::kDetail);
}

// The handles a read goes through (the connection's), and the sizes of their
// files, each asked of the file once per source. A source lives within one
// hold of the connection's Lock: the files only grow under the full lock,
// which takes that Lock too, so the sizes stay right for as long as it is
// held.
struct TSource {
  TSource() = default;
  TSource(TIndxSearchSide* Indx_, TBigFileStream* Docs_, TBigFileStream* Bins_)
      : Indx(Indx_), Docs(Docs_), Bins(Bins_) {}

  // The size of "_d" (-1 when it cannot be had) and of "_b" (0 then).
  int64_t DocsBytes() const {
    if (!DocsSize) DocsSize = Docs ? Docs->Size64() : -1;
    return *DocsSize;
  }
  uint64_t BinsBytes() const {
    if (!BinsSize) {
      const int64_t size = Bins ? Bins->Size64() : 0;
      BinsSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    return *BinsSize;
  }

  // ReadAt on File's handle; a read that fails notes its file and errno in
  // Failure (the first one a source meets), for the line that reports it.
  int64_t ReadAt(TBigFileStream& File, void* Out, size_t Count, int64_t Offset) const {
    const int64_t got = File.Handle().ReadAt(Out, Count, Offset);
    if (got < 0) Failure.Note(File.Handle().Failure());
    return got;
  }

  TIndxSearchSide* Indx = nullptr;
  TBigFileStream* Docs = nullptr;
  TBigFileStream* Bins = nullptr;
  mutable platform::IoError Failure;

 private:
  mutable std::optional<int64_t> DocsSize;
  mutable std::optional<uint64_t> BinsSize;
};

// Outcome of a record read.
enum class TRecRead { Ok, NoRecord, FileError };

// Records in "_d" as the source sees it. Caller holds the lock.
int64_t FileRecordCount(const TSource& Src) {
  const int64_t size = Src.DocsBytes();
  return size > 0 ? size / static_cast<int64_t>(kDocRecSize) : 0;
}

// The bytes of DocId's record from "_d" (copied into Bytes) or, past the
// file, from memory; Out points at them. Caller holds the lock.
TRecRead FindRecordLocked(const TSource& Src, int32_t DocId, uint8_t* Bytes, const uint8_t*& Out) {
  if (DocId < 1 || !Src.Docs) return TRecRead::NoRecord;
  const int64_t n = FileRecordCount(Src);
  if (DocId > n) {
    const int64_t k = DocId - n - 1;
    if (k >= Src.Indx->Face().GetMemory().DocCount()) return TRecRead::NoRecord;
    Out = Src.Indx->Face().GetMemory().DocRecord(static_cast<int32_t>(k));
    return TRecRead::Ok;
  }
  if (Src.ReadAt(*Src.Docs, Bytes, kDocRecSize, static_cast<int64_t>(DocRecFileOffset(DocId))) !=
      static_cast<int64_t>(kDocRecSize))
    return TRecRead::FileError;
  Out = Bytes;
  return TRecRead::Ok;
}

bool PartInData(const TSource& Src, uint64_t Offset, uint64_t Count);

// Decodes the record bytes of DocId into View after checking them and the
// extent of its text entry against "_b" and the bins in memory; a record
// that fails marks the index damaged (naming the file) and leaves View
// cleared. Caller holds the lock.
bool DecodeCheckedRecord(const TSource& Src, int32_t DocId, const uint8_t* Rec, TDocView& View) {
  TIndxSearchSide& indx = *Src.Indx;
  if (const char* damage = DocRecordDamage(Rec, DocId)) {
    indx.Face().MarkIndexDamaged(indx.Face().GetDocsFileName(),
                                 "record " + std::to_string(DocId) + ": " + damage);
    View.Clear();
    return false;
  }
  View.DocRec.ReadFrom(Rec);
  const TIndxDocRec& r = View.DocRec;
  if (!PartInData(Src, r.BinOffset, static_cast<uint64_t>(r.CoordBytes) + r.FragmentBytes)) {
    indx.Face().MarkIndexDamaged(
        indx.Face().GetBinsFileName(),
        "text of record " + std::to_string(DocId) + " lies past the end of the data");
    View.Clear();
    return false;
  }
  return true;
}

// Reads the record into View (cleared first); logs Fail on an error.
bool ReadRecordInto(const TSource& Src, int32_t DocId, TDocView& View, const char* Fail) {
  View.Clear();
  uint8_t bytes[kDocRecSize];
  const uint8_t* rec = nullptr;
  if (FindRecordLocked(Src, DocId, bytes, rec) != TRecRead::Ok ||
      !DecodeCheckedRecord(Src, DocId, rec, View)) {
    Log(*Src.Indx, Src.Failure.After(Fail), TIndxLog::kError);
    return false;
  }
  return true;
}

// True when Count bytes at Offset of "_b" lie wholly in the file or wholly in
// the in-memory bins that follow it. Caller holds the lock.
bool PartInData(const TSource& Src, uint64_t Offset, uint64_t Count) {
  const uint64_t file = Src.BinsBytes();
  if (Offset + Count <= file) return true;
  if (Offset < file) return false;
  const uint64_t mem =
      static_cast<uint64_t>(std::max<int32_t>(0, Src.Indx->Face().GetMemory().BinsUsed()));
  return Offset - file + Count <= mem;
}

// Reads Count bytes of "_b" at Offset from the file, or from the in-memory
// bins when the part ends past the file's end. Caller holds the lock.
bool ReadBinsLocked(const TSource& Src, uint64_t Offset, size_t Count, uint8_t* Out) {
  if (!PartInData(Src, Offset, Count)) return false;
  if (Count == 0) return true;
  const uint64_t file = Src.BinsBytes();
  if (Offset + Count <= file) {
    return Src.ReadAt(*Src.Bins, Out, Count, static_cast<int64_t>(Offset)) ==
           static_cast<int64_t>(Count);
  }
  std::copy_n(Src.Indx->Face().GetMemory().BinsData() + (Offset - file), Count, Out);
  return true;
}

// Grows Buf to at least Size bytes (never shrinks it); false when memory
// runs out.
bool GrowBuffer(std::vector<uint8_t>& Buf, size_t Size) {
  if (Buf.size() >= Size) return true;
  try {
    Buf.resize(std::max(Size, Buf.size() + Buf.size() / 2));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The compressed bytes of fragment Index of Rec's entry into Compressed;
// Size their count. Returns 0, or the number of the log line of the failure:
// 1 no memory, 10 offset table not readable, 11 table entries out of order
// or past the entry, 12 fragment not readable. Caller holds the lock.
int ReadFragmentBytesLocked(const TSource& Src, const TIndxDocRec& Rec, uint32_t Index,
                            std::vector<uint8_t>& Compressed, size_t& Size) {
  Size = 0;
  const uint32_t count = Rec.CoordBytes / kBinCoordSize;
  if (Index < 1 || Index > count) return 11;
  uint8_t table[2 * kBinCoordSize];
  const size_t entries = Index < count ? 2 : 1;
  if (!ReadBinsLocked(Src, static_cast<uint64_t>(Rec.BinOffset) + (Index - 1) * kBinCoordSize,
                      entries * kBinCoordSize, table))
    return 10;
  const uint32_t from = platform::le::Get32(table);
  const uint32_t to = entries == 2 ? platform::le::Get32(table + kBinCoordSize) : Rec.FragmentBytes;
  if (from > to || to > Rec.FragmentBytes) return 11;
  const uint64_t at = static_cast<uint64_t>(Rec.BinOffset) + Rec.CoordBytes + from;
  // Checked before the buffer grows, so a damaged size allocates nothing.
  if (!PartInData(Src, at, to - from)) return 12;
  if (!GrowBuffer(Compressed, to - from)) return 1;
  if (!ReadBinsLocked(Src, at, to - from, Compressed.data())) return 12;
  Size = to - from;
  return 0;
}

// The offset table into Table and all fragments into Frags. Returns 0, or
// the number of the log line of the failure: 3 table not readable (or no
// memory for it), 4 fragments not readable. Caller holds the lock.
int ReadEntryLocked(const TSource& Src, const TIndxDocRec& Rec, std::vector<uint8_t>& Table,
                    std::vector<uint8_t>& Frags) {
  const uint64_t at = Rec.BinOffset;
  if (!PartInData(Src, at, Rec.CoordBytes) || !GrowBuffer(Table, Rec.CoordBytes) ||
      !ReadBinsLocked(Src, at, Rec.CoordBytes, Table.data()))
    return 3;
  const uint64_t frags = at + Rec.CoordBytes;
  if (!PartInData(Src, frags, Rec.FragmentBytes) || !GrowBuffer(Frags, Rec.FragmentBytes) ||
      !ReadBinsLocked(Src, frags, Rec.FragmentBytes, Frags.data()))
    return 4;
  return 0;
}

// Decompresses fragment F of a text of TextLength bytes; the fragment
// cannot hold more than the text left from its start, which caps what a
// damaged stream can make us inflate.
bool DecompressFragment(const uint8_t* Data, size_t Size, uint32_t F, uint32_t TextLength,
                        std::vector<uint8_t>& Text, size_t& Length) {
  const uint64_t base = static_cast<uint64_t>(F > 0 ? F - 1 : 0) * kFragmentChars;
  const size_t cap = TextLength > base ? static_cast<size_t>(TextLength - base) : kFragmentChars;
  return ZDecompressInto(Data, Size, 0, Text, Length, cap) >= 0;
}

// A fragment of DocId's text that does not inflate, or a fragment table
// that does not fit the fragments: the stored text is damaged, and only a
// rebuild stores it again. The check costs nothing at opening: it is made
// where a fragment is first read.
void MarkTextDamaged(TIndxSearchSide& Indx, int32_t DocId, const std::string& What) {
  Indx.Face().MarkIndexDamaged(Indx.Face().GetBinsFileName(),
                               "text of record " + std::to_string(DocId) + ": " + What);
}

// Joins the decompressed fragments of the entry into View.Text (the first
// TextLength bytes). Returns 0, or the number of the log line of the
// failure: 5 a table entry out of order or past the entry, 6 a damaged
// fragment.
int JoinFragments(const TIndxDocRec& Rec, const uint8_t* Table, const uint8_t* Frags,
                  std::vector<uint8_t>& Buf, std::string& Text) {
  const uint32_t count = Rec.CoordBytes / kBinCoordSize;
  Text.reserve(std::min<uint64_t>(Rec.TextLength, static_cast<uint64_t>(count) * kFragmentChars));
  for (uint32_t i = 1; i <= count && Text.size() < Rec.TextLength; ++i) {
    const uint32_t from = platform::le::Get32(Table + (i - 1) * kBinCoordSize);
    const uint32_t to =
        i < count ? platform::le::Get32(Table + i * kBinCoordSize) : Rec.FragmentBytes;
    if (from > to || to > Rec.FragmentBytes) return 5;
    size_t len = 0;
    const size_t room = Rec.TextLength - Text.size();
    if (ZDecompressInto(Frags + from, to - from, kFragmentChars, Buf, len, room) < 0) return 6;
    Text.append(reinterpret_cast<const char*>(Buf.data()), std::min(len, room));
  }
  return 0;
}

// The snippet of the window First .. Last (fragments F .. G) from the
// decompressed fragment F, and its hits closed by the end marker.
void FinishSnippet(TIndxSearchSide& Indx, std::string_view Fragment, uint32_t F, uint32_t G,
                   int32_t First, int32_t Last, const uint16_t* Positions, int32_t PosCount,
                   const std::vector<THitTerm>& Terms, TDocView& View) {
  BuildSnippet(Fragment, F, G, First, Last, View.Text, View.SnippetStart);
  if (PosCount >= 3 && Positions != nullptr) {
    FindTextHits(Indx.Face().GetIspell(), Terms, Positions, static_cast<size_t>(PosCount - 2), 1,
                 View.Text, View.Hits);
    // The end marker of the list, appended whatever the last hit was.
    THitRec end;
    end.Pos = View.SnippetStart;
    View.Hits.Recs.push_back(end);
  }
}

// ---- the connection side ---------------------------------------------------

// The positions of a result item, copied out of the result set so that they
// can be used after the lock is released.
struct TItemPositions {
  std::array<uint16_t, kMaxItemPositions> Values{};
  int32_t Count = 0;
  const uint16_t* data() const { return Values.data(); }
};

// The connection's handles, or false when its files are not open (a closed
// connection, or one whose files failed to reopen). Caller holds its Lock.
bool ConnectionSource(TIndxSearchSide& Indx, TIndx_Search& C, TSource& Out) REQUIRES(C.Lock) {
  if (!C.FilesOpen || !C.DocsStream || !C.BinsStream) return false;
  Out = TSource{&Indx, C.DocsStream.get(), C.BinsStream.get()};
  return true;
}

// Document id and positions of result item ResultIndex. Caller holds Lock.
bool TakeItem(TIndx_Search& C, int32_t ResultIndex, int32_t& DocId, TItemPositions& P)
    REQUIRES(C.Lock) {
  if (ResultIndex < 0 || ResultIndex >= C.Result.Count()) return false;
  const TFindDocItem& item = C.Result.Item(ResultIndex);
  DocId = item.DocId;
  P.Count = 0;
  const int32_t n = item.PosCount;
  if (n <= 0) return true;
  const uint16_t* pos = C.Result.ItemPositions(ResultIndex);
  if (static_cast<size_t>(n) <= kMaxItemPositions) {
    std::copy_n(pos, n, P.Values.begin());
    P.Count = n;
  } else {
    // More term indexes than a term list holds: the first ones and the window.
    std::copy_n(pos, kMaxQueryTerms, P.Values.begin());
    P.Values[kMaxQueryTerms] = pos[n - 2];
    P.Values[kMaxQueryTerms + 1] = pos[n - 1];
    P.Count = static_cast<int32_t>(kMaxItemPositions);
  }
  return true;
}

void NoteBufferSizes(TSearch_Bins& B) {
  B.Size1 = static_cast<int32_t>(std::min<size_t>(B.Buf1.size(), INT32_MAX));
  B.Size2 = static_cast<int32_t>(std::min<size_t>(B.Buf2.size(), INT32_MAX));
  B.Size3 = static_cast<int32_t>(std::min<size_t>(B.Buf3.size(), INT32_MAX));
}

// The column lists of a row: see BuildRowColumnTerms in the header.
void RowColumnTerms(const uint16_t* Positions, int32_t PosCount, const TQueryTerms& Terms,
                    const TColumnMapTable& ColumnIds, const TColumnHitLists& HitLists, int Category,
                    std::array<TColumnTerms, kDocViewColumns>& Out) {
  auto copy_list = [&](size_t c, TColumnTerms& dst) {
    const auto& src = HitLists[c];
    dst.Count = std::min<uint16_t>(src[0], static_cast<uint16_t>(kMaxQueryTerms));
    std::copy_n(src.begin() + 1, dst.Count, dst.Terms.begin());
  };
  if (Positions == nullptr || PosCount < 3) {
    for (size_t c = 0; c < kDocViewColumns; ++c) copy_list(c, Out[c]);
    return;
  }
  if (Category < 1 || Category > static_cast<int>(ColumnIds.size())) return;
  auto text_of = [&](uint16_t k) -> const std::string* {
    return k < Terms.size() && Terms[k] ? &Terms[k]->Text : nullptr;
  };
  const size_t body = std::min<size_t>(static_cast<size_t>(PosCount - 2), kMaxQueryTerms);
  const auto& ids = ColumnIds[static_cast<size_t>(Category - 1)];
  const size_t columns = std::min<size_t>(static_cast<size_t>(std::max(ids[0], 0)), ids.size() - 1);
  for (size_t i = 1; i <= columns; ++i) {
    const int32_t id = ids[i];
    if (id < 1 || id > static_cast<int32_t>(kDocViewColumns)) continue;
    const size_t c = static_cast<size_t>(id - 1);
    TColumnTerms& dst = Out[c];
    dst.Count = 0;
    for (size_t b = 0; b < body; ++b) dst.Terms[dst.Count++] = Positions[b];
    const auto& src = HitLists[c];
    const size_t n = std::min<size_t>(src[0], kMaxQueryTerms);
    for (size_t j = 1; j <= n && dst.Count < kMaxQueryTerms; ++j) {
      const std::string* t = text_of(src[j]);
      bool same = false;
      for (size_t b = 0; b < body && !same; ++b) {
        const std::string* bt = text_of(Positions[b]);
        same = t && bt && *t == *bt;
      }
      if (!same) dst.Terms[dst.Count++] = src[j];
    }
  }
}

}  // namespace

bool New_Search_READDOCHEADER(TIndxSearchSide& Indx, TIndx_Search* Connection, int32_t DocId,
                              TDocView& View, bool UseCache, TDocHeaderCache& Cache) {
  View.Clear();
  const char* fail = UseCache ? "Exception TINDX.New_Search_READDOCHEADER 2"
                              : "Exception TINDX.New_Search_READDOCHEADER 1";
  if (!Connection) return false;
  Trace(Indx, kTagHeader, "Doc", DocId);
  const TSearchConnUse use(*Connection);
  if (!use.Ok()) {
    Log(Indx, fail, TIndxLog::kError);
    return false;
  }
  platform::RecursiveLockGuard lock(Connection->Lock);
  TSource src;
  if (!ConnectionSource(Indx, *Connection, src)) {
    Log(Indx, fail, TIndxLog::kError);
    return false;
  }
  // Only whole records that were read count, and never more than the
  // buffer holds (a caller may have shrunk it). Records of "_d" never change
  // while the file is open, so a held record is served as it is.
  auto held = [&Cache] {
    return std::min<int64_t>(Cache.Count, static_cast<int64_t>(Cache.Buffer.size() / kDocRecSize));
  };
  auto serve = [&] {
    if (DecodeCheckedRecord(
            src, DocId,
            Cache.Buffer.data() + static_cast<size_t>(DocId - Cache.FirstId) * kDocRecSize, View))
      return true;
    Log(Indx, fail, TIndxLog::kError);
    return false;
  };
  if (UseCache && DocId >= Cache.FirstId && DocId - static_cast<int64_t>(Cache.FirstId) < held())
    return serve();
  const int64_t n = FileRecordCount(src);
  if (!UseCache || DocId < 1 || DocId > n) return ReadRecordInto(src, DocId, View, fail);

  if (Cache.Capacity < 1) Cache.Capacity = 1;
  const int64_t want = std::min<int64_t>(n - DocId + 1, Cache.Capacity);
  Cache.Count = 0;
  Cache.FirstId = DocId;
  try {
    Cache.Buffer.resize(static_cast<size_t>(want) * kDocRecSize);
  } catch (const std::bad_alloc&) {
    Log(Indx, fail, TIndxLog::kError);
    return false;
  }
  const int64_t got = src.ReadAt(*src.Docs, Cache.Buffer.data(), Cache.Buffer.size(),
                                 static_cast<int64_t>(DocRecFileOffset(DocId)));
  Cache.Count = got > 0 ? static_cast<int32_t>(got / static_cast<int64_t>(kDocRecSize)) : 0;
  if (Cache.Count == 0) {
    Log(Indx, src.Failure.After(fail), TIndxLog::kError);
    return false;
  }
  return serve();
}

bool ReadBinFragment(TIndxSearchSide& Indx, TIndx_Search& Connection, const TIndxDocRec& Rec,
                     uint32_t Index, size_t& Length) {
  Length = 0;
  // The use lasts until the decompression is done.
  const TSearchConnUse use(Connection);
  if (!use.Ok()) {
    LogCode(Indx, kFragmentFail, 14);
    return false;
  }
  TSearch_Bins& bins = Connection.Bins;
  size_t size = 0;
  {
    platform::RecursiveLockGuard lock(Connection.Lock);
    TSource src;
    if (!ConnectionSource(Indx, Connection, src)) {
      LogCode(Indx, kFragmentFail, 14);
      return false;
    }
    const int code = ReadFragmentBytesLocked(src, Rec, Index, bins.Buf2, size);
    NoteBufferSizes(bins);
    if (code != 0) {
      LogCode(Indx, kFragmentFail, code, src.Failure);
      return false;
    }
  }
  if (!DecompressFragment(bins.Buf2.data(), size, Index, Rec.TextLength, bins.Buf3, Length)) {
    LogCode(Indx, kFragmentFail, 3);
    MarkTextDamaged(Indx, Rec.DocId, "fragment " + std::to_string(Index) + " does not inflate");
    Length = 0;
    NoteBufferSizes(bins);
    return false;
  }
  NoteBufferSizes(bins);
  return true;
}

bool New_Search_READDOCFRAGMENT_Bool(TIndxSearchSide& Indx, TIndx_Search* Connection,
                                     int32_t ResultIndex, TDocView& View) {
  View.Clear();
  if (!Connection) return false;
  // The use lasts until the decompression and the hit search are done.
  const TSearchConnUse use(*Connection);
  if (!use.Ok()) {
    Log(Indx, kFragmentRecordFail, TIndxLog::kError);
    return false;
  }
  TItemPositions pos;
  std::vector<THitTerm> terms;
  int32_t first = 1, last = 1;
  uint32_t f = 0, g = 0;
  size_t size = 0;
  {
    // The record and the fragment are read in one hold of the lock, so both
    // come from the same state of the index.
    platform::RecursiveLockGuard lock(Connection->Lock);
    TSource src;
    int32_t doc_id = 0;
    if (!ConnectionSource(Indx, *Connection, src) ||
        !TakeItem(*Connection, ResultIndex, doc_id, pos)) {
      Log(Indx, kFragmentRecordFail, TIndxLog::kError);
      return false;
    }
    if (!ReadRecordInto(src, doc_id, View, kFragmentRecordFail)) return false;
    const TIndxDocRec& rec = View.DocRec;
    if (rec.FragmentBytes == 0 || rec.CoordBytes == 0) return true;
    SnippetWindow(pos.data(), pos.Count, rec.Category, first, last);
    const uint32_t count = rec.CoordBytes / kBinCoordSize;
    f = SnippetFragment(first, count);
    g = SnippetFragment(last, count);
    if (f == 0) return true;  // a table too short to hold one entry
    const int code = ReadFragmentBytesLocked(src, rec, f, Connection->Bins.Buf2, size);
    NoteBufferSizes(Connection->Bins);
    if (code != 0) {
      LogCode(Indx, kFragmentFail, code, src.Failure);
      View.Clear();
      return false;
    }
    if (pos.Count >= 3) terms = HitTermsFromQuery(Indx.Face().GetIspell(), Connection->Terms);
  }
  // Decompression runs on the connection's buffers outside the lock.
  TSearch_Bins& bins = Connection->Bins;
  size_t len = 0;
  const bool ok =
      DecompressFragment(bins.Buf2.data(), size, f, View.DocRec.TextLength, bins.Buf3, len);
  NoteBufferSizes(bins);
  if (!ok) {
    // The view stays cleared, the text empty.
    LogCode(Indx, kFragmentFail, 3);
    MarkTextDamaged(Indx, View.DocRec.DocId, "fragment " + std::to_string(f) + " does not inflate");
    View.Clear();
    return false;
  }
  FinishSnippet(Indx, std::string_view(reinterpret_cast<const char*>(bins.Buf3.data()), len), f, g,
                first, last, pos.data(), pos.Count, terms, View);
  return true;
}

bool New_Search_READDOCFULL(TIndxSearchSide& Indx, TIndx_Search* Connection, int32_t ResultIndex,
                            TDocView& View) {
  View.Clear();
  if (!Connection) return false;
  // The use lasts until the decompression and the hit search are done.
  const TSearchConnUse use(*Connection);
  if (!use.Ok()) {
    Log(Indx, kFullRecordFail, TIndxLog::kError);
    return false;
  }
  TItemPositions pos;
  std::vector<THitTerm> terms;
  TSearch_Bins& bins = Connection->Bins;
  {
    platform::RecursiveLockGuard lock(Connection->Lock);
    TSource src;
    int32_t doc_id = 0;
    if (!ConnectionSource(Indx, *Connection, src) ||
        !TakeItem(*Connection, ResultIndex, doc_id, pos)) {
      Log(Indx, kFullRecordFail, TIndxLog::kError);
      return false;
    }
    Trace(Indx, kTagFull, "Doc", doc_id);
    if (!ReadRecordInto(src, doc_id, View, kFullRecordFail)) return false;
    const TIndxDocRec& rec = View.DocRec;
    if (rec.FragmentBytes == 0 || rec.CoordBytes == 0) {
      Log(Indx, std::string(kTagFull) + " Doc is Empty Exit", TIndxLog::kDetail);
      return true;
    }
    const int code = ReadEntryLocked(src, rec, bins.Buf1, bins.Buf2);
    NoteBufferSizes(bins);
    if (code != 0) {
      LogCode(Indx, kFullFail, code, src.Failure);
      View.Clear();
      return false;
    }
    if (pos.Count >= 3) terms = HitTermsFromQuery(Indx.Face().GetIspell(), Connection->Terms);
  }
  int code = 0;
  bool no_memory = false;
  try {
    code = JoinFragments(View.DocRec, bins.Buf1.data(), bins.Buf2.data(), bins.Buf3, View.Text);
  } catch (const std::bad_alloc&) {
    code = 6;
    no_memory = true;
  }
  NoteBufferSizes(bins);
  if (code != 0 && !no_memory) {
    MarkTextDamaged(
        Indx, View.DocRec.DocId,
        code == 5 ? "fragment table does not fit the fragments" : "a fragment does not inflate");
  }
  if (code != 0) {
    LogCode(Indx, kFullFail, code);
    View.Clear();
    return false;
  }
  if (pos.Count >= 3) {
    FindTextHits(Indx.Face().GetIspell(), terms, pos.data(), static_cast<size_t>(pos.Count - 2),
                 100, View.Text, View.Hits);
  }
  return true;
}

bool HighlightField(TIndxSearchSide& Indx, TIndx_Search* Connection, std::string_view Text,
                    THitList& Hits, const TColumnTerms& Column) {
  if (!Connection || Column.Count == 0) return false;
  const TSearchConnUse use(*Connection);
  if (!use.Ok()) return false;
  std::vector<THitTerm> terms;
  {
    platform::RecursiveLockGuard lock(Connection->Lock);
    terms = HitTermsFromQuery(Indx.Face().GetIspell(), Connection->Terms);
  }
  FindTextHits(Indx.Face().GetIspell(), terms, Column.Terms.data(),
               std::min<size_t>(Column.Count, Column.Terms.size()), 1, Text, Hits);
  return true;
}

void BuildRowColumnTerms(TIndxSearchSide& /*Indx*/, TIndx_Search* Connection, int32_t ResultIndex,
                         int Category, const TColumnMapTable& ColumnIds,
                         const TColumnHitLists& HitLists,
                         std::array<TColumnTerms, kDocViewColumns>& ColumnTerms) {
  if (!Connection) return;
  const TSearchConnUse use(*Connection);
  if (!use.Ok()) return;
  platform::RecursiveLockGuard lock(Connection->Lock);
  TItemPositions pos;
  int32_t doc_id = 0;
  if (!TakeItem(*Connection, ResultIndex, doc_id, pos)) return;
  RowColumnTerms(pos.data(), pos.Count, Connection->Terms, ColumnIds, HitLists, Category,
                 ColumnTerms);
}
