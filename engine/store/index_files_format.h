// The byte layouts of the index store's own files. Writers and readers both
// include this header; every integer is little-endian and written field by
// field (never by casting a struct).
//
// Index N in folder F is a set of files named F + N + "_" + suffix;
// engine/store/index_file_set.h lists them with what each holds.
//
// A postings block lists entries in ascending document id. When the record's
// PosCount is above 0 each entry is {DocId int32, n int32, n x u16 position},
// otherwise each entry is the DocId alone.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/common/indx_types.h"
#include "engine/common/size_limits.h"
#include "platform/little_endian.h"

// Integers and doubles are coded by platform/little_endian.h.

// ---- TIndxWordRec: "_w", "_w_j", "_xx", "_tt" --------------------------------
//   0  4  WordId    signed term id
//   4  4  Offset    u32 byte offset of the postings in the pair's postings file
//   8  4  Length    u32 byte length of the postings
//  12  4  PosCount  positions in the postings (0: entries without positions)
//  16  4  DocCount  entries in the postings
constexpr uint32_t kWordRecSize = 20;
// Where a record's fields start, for code that reads or moves one field of
// records where they lie.
constexpr uint32_t kWordRecIdAt = 0;
constexpr uint32_t kWordRecOffsetAt = 4;
constexpr uint32_t kWordRecLengthAt = 8;
constexpr uint32_t kWordRecPosCountAt = 12;
constexpr uint32_t kWordRecDocCountAt = 16;

struct TIndxWordRec {
  int32_t WordId = 0;
  uint32_t Offset = 0;
  uint32_t Length = 0;
  int32_t PosCount = 0;
  int32_t DocCount = 0;

  void Encode(uint8_t* p) const {
    platform::le::PutI32(p + kWordRecIdAt, WordId);
    platform::le::Put32(p + kWordRecOffsetAt, Offset);
    platform::le::Put32(p + kWordRecLengthAt, Length);
    platform::le::PutI32(p + kWordRecPosCountAt, PosCount);
    platform::le::PutI32(p + kWordRecDocCountAt, DocCount);
  }
  static TIndxWordRec Decode(const uint8_t* p) {
    TIndxWordRec r;
    r.WordId = platform::le::GetI32(p + kWordRecIdAt);
    r.Offset = platform::le::Get32(p + kWordRecOffsetAt);
    r.Length = platform::le::Get32(p + kWordRecLengthAt);
    r.PosCount = platform::le::GetI32(p + kWordRecPosCountAt);
    r.DocCount = platform::le::GetI32(p + kWordRecDocCountAt);
    return r;
  }
};

// ---- TSearchDocRec: "_sd" ----------------------------------------------------
//   0  4  DocId     signed document id
//   4  4  padding   ignored by readers, written as zero
//   8  8  Date      double, the document's date
//  16  4  NameCrc   StringCrc32 of the document's key
//  20  1  State     2 present, 1 deleted, 0 not yet seen in the running update
//  21  1  Category  category code
//  22  2  LastBlock u16 last body block of the document
constexpr uint32_t kSearchDocRecSize = 24;

struct TSearchDocRec {
  int32_t DocId = 0;
  double Date = 0.0;
  int32_t NameCrc = 0;
  uint8_t State = 0;
  uint8_t Category = 0;
  uint16_t LastBlock = 0;

  void Encode(uint8_t* p) const {
    platform::le::PutI32(p, DocId);
    platform::le::Put32(p + 4, 0);
    platform::le::PutDouble(p + 8, Date);
    platform::le::PutI32(p + 16, NameCrc);
    p[20] = State;
    p[21] = Category;
    platform::le::Put16(p + 22, LastBlock);
  }
  static TSearchDocRec Decode(const uint8_t* p) {
    TSearchDocRec r;
    r.DocId = platform::le::GetI32(p);
    r.Date = platform::le::GetDouble(p + 8);
    r.NameCrc = platform::le::GetI32(p + 16);
    r.State = p[20];
    r.Category = p[21];
    r.LastBlock = platform::le::Get16(p + 22);
    return r;
  }
};

// ---- Header "_i" -------------------------------------------------------------
constexpr uint32_t kHeaderSize = 112;
constexpr uint32_t kHeaderSignature = 0;  // short string: length byte + up to 55 chars
constexpr uint32_t kHeaderSignatureMax = 55;
constexpr uint32_t kHeaderTotalChars = 56;     // int32
constexpr uint32_t kHeaderRebuildDate = 60;    // double
constexpr uint32_t kHeaderUpdateDate = 68;     // double
constexpr uint32_t kHeaderInterrupted = 76;    // int32, 1 = last run stopped early
constexpr uint32_t kHeaderJoinBase = 80;       // double
constexpr uint32_t kHeaderVersion = 88;        // int32
constexpr uint32_t kHeaderHistCount = 92;      // int32 hist_count
constexpr uint32_t kHeaderHistJoinCount = 96;  // int32 historyjointcount
constexpr uint32_t kHeaderSumJoin = 100;       // int32 sumjoin
constexpr uint32_t kHeaderSumJoinStep = 104;   // int32 sumjoinstep
constexpr uint32_t kHeaderFirstJoin = 108;     // int32 firstjoin
// The value of the interrupted field that says the index files were found
// damaged and a rebuild is due: read as "not interrupted" by a reader that
// knows only 0 and 1, written over only by the new header of an emptied
// index.
constexpr int32_t kHeaderRebuildDue = 2;
// The version written into every header. Version 5 lowers every capital of
// a Latin word (Ü, É, Ø as well as A-Z) before its id is taken; the ids of
// version 4 came from Latin words lowered in A-Z only, so a word such as
// "ZÜRICH" has another id there, and the engine rebuilds an index of version
// 4 when it starts.
constexpr int32_t kIndexVersion = 5;
// The oldest version the engine keeps at a first start after an
// installation: an older index is reset with the program's data.
constexpr int32_t kOldestKeptIndexVersion = 4;

// ---- Swap journal "_jr" ------------------------------------------------------
//   0  4  kind: 1 merge output swap ("_xx"->"_w", "_xx_d"->"_c"),
//               2 join output swap ("_xx"->"_w_j", "_xx_d"->"_c_j", then the
//                 main pair emptied), 3 first join (the main pair was copied
//                 into the join pair; the main pair is then emptied),
//               4 fast dump swap ("_ttx"->"_tt", "_ttx_d"->"_tt_d")
//   4  4  hist_count  8 historyjointcount  12 sumjoin  16 sumjoinstep
//  20  4  firstjoin   (the counters after the operation; kinds 2 and 3)
//  24  8  join base (double)
constexpr uint32_t kJournalSize = 32;
constexpr int32_t kJournalMergeSwap = 1;
constexpr int32_t kJournalJoinSwap = 2;
constexpr int32_t kJournalFirstJoin = 3;
constexpr int32_t kJournalFastDumpSwap = 4;

// ---- Users "_u" -------------------------------------------------------------
// Records one after another, read only (the multi-user variant writes them):
//    0    4  user id (int32)
//    4  256  name: short string (length byte + up to 255 bytes)
//  260  256  second string, short string
//  516  256  third string, short string
//  772    4  n: length of the folder list (int32)
//  776    n  the folder list, as the folder table reads it
constexpr uint32_t kUserRecFixedSize = 776;
constexpr uint32_t kUserRecShortStringSize = 256;
constexpr uint32_t kUserRecId = 0;
constexpr uint32_t kUserRecStrings = 4;  // three short strings
constexpr uint32_t kUserRecFolderLength = 772;

// "_d" and "_b" are laid out in engine/store/index_format.h.
