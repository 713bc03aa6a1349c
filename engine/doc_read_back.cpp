/*
 * Turns a document id into what the display needs: the stored record, then text from the
 * document's "_b" entry, then the hits in that text. An entry is a table of fragment start offsets
 * followed by the compressed fragments, and the record's BinOffset, CoordBytes and FragmentBytes
 * locate both. The readers fill the caller's TDocView in that order, copying bytes under the lock
 * and decompressing them after it is released. For the fields of a result row, BuildRowColumnTerms
 * prepares the term lists and HighlightField searches one field with one of them.
 */
#include "engine/doc_read_back.h"

#include <algorithm>

#include "engine/index_files_format.h"
#include "engine/index_format.h"
#include "engine/indx.h"
#include "engine/indx_conf_base.h"
#include "engine/snippet.h"
#include "engine/zlib_buffers.h"

namespace {

constexpr const char* kTagFull = "[SEARCH_READDOCFULL]";

// Reads Count bytes of "_b" at Offset: from the file, or from the in-memory
// bins when the part ends past the file's end. Caller holds the full lock.
bool ReadBins(TINDX& Indx, uint64_t Offset, size_t Count, uint8_t* Out) {
  // Without a stream the file counts as empty, so offsets then map straight into the in-memory
  // bins.
  const uint64_t file = Indx.BinsStream ? static_cast<uint64_t>(Indx.BinsStream->Size64()) : 0;
  if (Offset + Count <= file) {
    return Indx.BinsStream->Handle().ReadAt(Out, Count, static_cast<int64_t>(Offset)) ==
           static_cast<int64_t>(Count);
  }
  // A part is never pieced together from both sources. With a file of 1000 bytes, 100 bytes at 900
  // come from the file, 50 bytes at 1000 from memory offset 0, and 100 bytes at 950 are refused.
  if (Offset < file) return false;
  const uint64_t at = Offset - file;
  // The clamp to 0 keeps a negative BinsUsed from becoming a huge unsigned limit.
  if (at + Count > static_cast<uint64_t>(std::max<int32_t>(0, Indx.Memory.BinsUsed())))
    return false;
  std::copy_n(Indx.Memory.BinsData() + at, Count, Out);
  return true;
}

// Reads the record of DocId into View (cleared first).
bool ReadRecord(TINDX& Indx, int32_t DocId, TDocView& View, const char* Fail) {
  // Clearing first means a failed read leaves an empty view, not the previous document's data.
  View.Clear();
  TIndxDocRec rec;
  if (!Indx.ReadDocRecord(DocId, rec)) {
    ConfLog(Indx.Conf, Fail);
    return false;
  }
  View.DocRec = std::move(rec);
  return true;
}

// The fragment [From, To) of the entry, or false when the table is bad.
bool FragmentBounds(const uint8_t* Table, const TIndxDocRec& Rec, uint32_t Index,
                    uint32_t& From, uint32_t& To) {
  // Index must be at least 1. The last fragment has no following entry, so it ends at
  // FragmentBytes: with starts 0, 400, 900 and FragmentBytes 1200, fragment 2 is [400, 900) and
  // fragment 3 is [900, 1200).
  const uint32_t count = Rec.CoordBytes / kBinCoordSize;
  From = indx_le::Get32(Table + (Index - 1) * kBinCoordSize);
  To = Index < count ? indx_le::Get32(Table + Index * kBinCoordSize) : Rec.FragmentBytes;
  return From <= To && To <= Rec.FragmentBytes;
}

}  // namespace

bool ReadDocHeader(TINDX& Indx, int32_t DocId, TDocView& View, bool UseCache,
                   TDocHeaderCache& Cache) {
  View.Clear();
  if (!UseCache) return ReadRecord(Indx, DocId, View, "Exception TINDX.New_Search_READDOCHEADER 1");
  TIndxLockGuard lock(Indx, 1);
  // The division drops an incomplete record at the end of the file.
  const int64_t n =
      Indx.DocsStream ? Indx.DocsStream->Size64() / static_cast<int64_t>(kDocRecSize) : 0;
  // Ids outside the file bypass the cache. Past this point the stream exists and at least one
  // record can be read.
  if (DocId < 1 || DocId > n) {
    return ReadRecord(Indx, DocId, View, "Exception TINDX.New_Search_READDOCHEADER 2");
  }
  if (Cache.Capacity < 1) Cache.Capacity = 1;
  // The cache covers FirstId up to FirstId + Count - 1: 41 and 20 serve ids 41 to 60. A new cache
  // has Count 0, so its first lookup misses.
  if (DocId < Cache.FirstId || DocId >= Cache.FirstId + Cache.Count) {
    // Near the end of the file the block is shortened: with n 100, DocId 95 and Capacity 20, six
    // records are requested.
    const int64_t want = std::min<int64_t>(n - DocId + 1, Cache.Capacity);
    Cache.Buffer.resize(static_cast<size_t>(Cache.Capacity) * kDocRecSize);
    Cache.FirstId = DocId;
    const int64_t got = Indx.DocsStream->Handle().ReadAt(
        Cache.Buffer.data(), static_cast<size_t>(want) * kDocRecSize,
        static_cast<int64_t>(DocRecFileOffset(DocId)));
    // Only whole records that were read count: the cache never serves bytes
    // it did not read.
    Cache.Count = got > 0 ? static_cast<int32_t>(got / static_cast<int64_t>(kDocRecSize)) : 0;
    // A failed read leaves Count at 0, so the next call misses and reads again.
    if (Cache.Count == 0) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCHEADER 2");
      return false;
    }
  }
  TIndxDocRec rec;
  if (!rec.ReadFrom(Cache.Buffer.data() +
                    static_cast<size_t>(DocId - Cache.FirstId) * kDocRecSize)) {
    ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCHEADER 2");
    return false;
  }
  View.DocRec = std::move(rec);
  return true;
}

bool ReadBinFragment(TINDX& Indx, const TIndxDocRec& Rec, uint32_t Index,
                     TDocReadBuffers& Buffers, size_t& Length) {
  Length = 0;
  const uint32_t count = Rec.CoordBytes / kBinCoordSize;
  if (Index < 1 || Index > count) return false;
  uint32_t from = 0, to = 0;
  {
    TIndxLockGuard lock(Indx, 1);
    uint8_t table[2 * kBinCoordSize];
    // The last fragment has no next entry; reading two there would take compressed data for an
    // offset.
    const size_t entries = Index < count ? 2 : 1;
    if (!ReadBins(Indx, static_cast<uint64_t>(Rec.BinOffset) + (Index - 1) * kBinCoordSize,
                  entries * kBinCoordSize, table)) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFRAGMENT_Bool 10");
      return false;
    }
    from = indx_le::Get32(table);
    to = entries == 2 ? indx_le::Get32(table + kBinCoordSize) : Rec.FragmentBytes;
    // Checked before the subtraction below, since to - from is unsigned and would wrap to a huge
    // size.
    if (from > to || to > Rec.FragmentBytes) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFRAGMENT_Bool 11");
      return false;
    }
    // The buffer only grows, so its size says nothing about the current fragment; to - from is the
    // length that counts.
    if (Buffers.Compressed.size() < to - from) Buffers.Compressed.resize(to - from);
    // Fragment offsets count from the end of the table: BinOffset 5000, CoordBytes 12 and from 400
    // read at 5412.
    if (!ReadBins(Indx, static_cast<uint64_t>(Rec.BinOffset) + Rec.CoordBytes + from, to - from,
                  Buffers.Compressed.data())) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFRAGMENT_Bool 12");
      return false;
    }
  }
  if (ZDecompressInto(Buffers.Compressed.data(), to - from, 0, Buffers.Text, Length) < 0) {
    ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFRAGMENT_Bool 3");
    // ZDecompressInto gets Length by reference, so it is zeroed again to keep the failure result
    // uniform.
    Length = 0;
    return false;
  }
  return true;
}

bool ReadDocFull(TINDX& Indx, int32_t DocId, const uint16_t* Positions, int32_t PosCount,
                 const std::vector<THitTerm>& Terms, TDocReadBuffers& Buffers, TDocView& View) {
  if (!ReadRecord(Indx, DocId, View, "Exception TINDX.New_Search_READDOCFULL 1")) return false;
  // This refers into View, so it must not be read after View.Clear().
  const TIndxDocRec& rec = View.DocRec;
  // A document without stored text is a success: the view keeps its record, with empty text and no
  // hits.
  if (rec.FragmentBytes == 0 || rec.CoordBytes == 0) {
    ConfLog(Indx.Conf, std::string(kTagFull) + " Doc is Empty Exit");
    return true;
  }
  std::vector<uint8_t> table(rec.CoordBytes);
  {
    TIndxLockGuard lock(Indx, 1);
    if (!ReadBins(Indx, rec.BinOffset, rec.CoordBytes, table.data())) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFULL 3");
      View.Clear();
      return false;
    }
    // All fragments are fetched in one read, so the loop below needs neither the file nor the
    // lock.
    if (Buffers.Compressed.size() < rec.FragmentBytes) Buffers.Compressed.resize(rec.FragmentBytes);
    if (!ReadBins(Indx, static_cast<uint64_t>(rec.BinOffset) + rec.CoordBytes, rec.FragmentBytes,
                  Buffers.Compressed.data())) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFULL 4");
      View.Clear();
      return false;
    }
  }
  const uint32_t count = rec.CoordBytes / kBinCoordSize;
  View.Text.reserve(rec.TextLength);
  for (uint32_t i = 1; i <= count && View.Text.size() < rec.TextLength; ++i) {
    uint32_t from = 0, to = 0;
    // A bad table entry ends the text but not the call: the fragments decoded so far are kept,
    // searched for hits and returned with true.
    if (!FragmentBounds(table.data(), rec, i, from, to)) {
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFULL 5");
      break;
    }
    size_t len = 0;
    // What may still be added before TextLength is reached: 10000 with 8000 already appended
    // leaves 2000. The append is cut to this, so the text never exceeds the recorded length.
    const size_t room = rec.TextLength - View.Text.size();
    if (ZDecompressInto(Buffers.Compressed.data() + from, to - from, kFragmentChars, Buffers.Text,
                        len, room) < 0) {
      // The text ends at the corrupt fragment.
      ConfLog(Indx.Conf, "Exception TINDX.New_Search_READDOCFULL 6");
      break;
    }
    View.Text.append(reinterpret_cast<const char*>(Buffers.Text.data()), std::min(len, room));
  }
  // The last two positions are the window's blocks, so PosCount 5 means three term indexes, and
  // below 3 there is no term to look for.
  if (PosCount >= 3 && Positions != nullptr) {
    FindTextHits(Indx.Ispell, Terms, Positions, static_cast<size_t>(PosCount - 2), 100, View.Text,
                 View.Hits);
  }
  return true;
}

bool ReadDocFragment(TINDX& Indx, int32_t DocId, const uint16_t* Positions, int32_t PosCount,
                     const std::vector<THitTerm>& Terms, TDocReadBuffers& Buffers,
                     TDocView& View) {
  if (!ReadRecord(Indx, DocId, View, "Exception TINDX.New_Search_READDOCFRAGMENT_Bool 4"))
    return false;
  const TIndxDocRec& rec = View.DocRec;
  if (rec.FragmentBytes == 0 || rec.CoordBytes == 0) return true;
  int32_t first = 1, last = 1;
  SnippetWindow(Positions, PosCount, rec.Category, first, last);
  const uint32_t count = rec.CoordBytes / kBinCoordSize;
  // Only fragment f is decompressed, even when the window's last block falls in another one;
  // BuildSnippet gets both numbers.
  const uint32_t f = SnippetFragment(first, count);
  const uint32_t g = SnippetFragment(last, count);
  size_t len = 0;
  // Unlike in ReadDocFull, a corrupt fragment fails the call, and the record is cleared with it.
  if (!ReadBinFragment(Indx, rec, f, Buffers, len)) {
    View.Clear();
    return false;
  }
  // A view into Buffers.Text, valid only until the buffers are used again; len bounds it because
  // the buffer is reused.
  std::string_view frag(reinterpret_cast<const char*>(Buffers.Text.data()), len);
  BuildSnippet(frag, f, g, first, last, View.Text, View.SnippetStart);
  if (PosCount >= 3 && Positions != nullptr) {
    FindTextHits(Indx.Ispell, Terms, Positions, static_cast<size_t>(PosCount - 2), 1, View.Text,
                 View.Hits);
    // The end marker of the list, appended whatever the last hit was.
    THitRec end;
    end.Pos = View.SnippetStart;
    View.Hits.Recs.push_back(end);
  }
  return true;
}

bool HighlightField(TINDX& Indx, const std::vector<THitTerm>& Terms, std::string_view Text,
                    const TColumnTerms& Column, THitList& Hits) {
  // Returns before Hits is touched, so whatever the caller had in it stays.
  if (Column.Count == 0) return false;
  FindTextHits(Indx.Ispell, Terms, Column.Terms.data(),
               std::min<size_t>(Column.Count, Column.Terms.size()), 1, Text, Hits);
  return true;
}

void BuildRowColumnTerms(const uint16_t* Positions, int32_t PosCount, const TQueryTerms& Terms,
                         const TColumnHitLists& Lists, int ColumnCount,
                         std::array<TColumnTerms, kDocViewColumns>& Out) {
  auto copy_list = [&](size_t c, TColumnTerms& dst) {
    const auto& src = Lists[c];
    dst.Count = std::min<uint16_t>(src[0], static_cast<uint16_t>(kMaxQueryTerms));
    std::copy_n(src.begin() + 1, dst.Count, dst.Terms.begin());
  };
  if (Positions == nullptr || PosCount < 3) {
    // This path fills every column, whatever ColumnCount says.
    for (size_t c = 0; c < kDocViewColumns; ++c) copy_list(c, Out[c]);
    return;
  }
  // Null for an index beyond the terms or an empty slot. Null never matches below, so such an
  // index is kept.
  auto text_of = [&](uint16_t k) -> const std::string* {
    return k < Terms.size() && Terms[k] ? &Terms[k]->Text : nullptr;
  };
  const size_t body = std::min<size_t>(static_cast<size_t>(PosCount - 2), kMaxQueryTerms);
  // A negative ColumnCount is raised to 0 before the unsigned cast. Columns of Out beyond this
  // number are left unchanged.
  const size_t columns = std::min<size_t>(static_cast<size_t>(std::max(ColumnCount, 0)),
                                          kDocViewColumns);
  for (size_t c = 0; c < columns; ++c) {
    TColumnTerms& dst = Out[c];
    dst.Count = 0;
    for (size_t b = 0; b < body; ++b) dst.Terms[dst.Count++] = Positions[b];
    const auto& src = Lists[c];
    const size_t n = std::min<size_t>(src[0], kMaxQueryTerms);
    for (size_t j = 1; j <= n && dst.Count < kMaxQueryTerms; ++j) {
      const std::string* t = text_of(src[j]);
      bool same = false;
      // Compared by text because two indexes can carry the same word. With body terms 2 and 5 and
      // a column list of 5 and 7, the result is 2, 5, 7, or just 2, 5 when term 7 has the text of
      // term 2.
      for (size_t b = 0; b < body && !same; ++b) {
        const std::string* bt = text_of(Positions[b]);
        same = t && bt && *t == *bt;
      }
      if (!same) dst.Terms[dst.Count++] = src[j];
    }
  }
}
