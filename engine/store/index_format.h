// Byte layouts of the document files of the index: the document records of
// "_d" and the stored-text entries of "_b". The writers (document insertion,
// saving memory to the files) and the readers (result list, stored-document
// read-back, the start-up scan for the last document id and the bin size)
// all take their sizes and offsets from here. Integers are little-endian;
// records are written and read field by field (engine/store/indx_doc_rec.h).
//
// "_d": one 416-byte record per document, in document-id order; the record
// of document id n lies at byte (n - 1) * 416.
//
//   offset width field          content
//        0     4 DocId          signed document id (1, 2, 3, ...)
//        4     4 (padding)      zero
//        8     8 Date           IEEE double, days since 30 December 1899
//       16     1 Category       category code
//       17     1 InArchive      1 for an archive entry of a file category
//       18     2 LastBlock      position of the last body word added, 0 if none
//       20     4 BinOffset      byte offset of the document's entry in "_b"
//       24     4 TextLength     bytes of the stored text
//       28     4 FragmentBytes  bytes of compressed fragments in the entry
//       32     4 CoordBytes     bytes of the fragment offset table (4 per fragment)
//       36     2 SizeKB         size in KB, 0 to 65,535
//       38   121 Title          short string: length byte 0..120, text, zeros
//      159   256 Name           short string: length byte 0..255, text, zeros
//      415     1 (padding)      zero
//
// "_b": the entries of the documents back to back, each at its record's
// BinOffset:
//
//   CoordBytes     one unsigned 32-bit offset per fragment: where the
//                  fragment starts within the fragment part (the first is 0)
//   FragmentBytes  the fragments, each a separate zlib stream of 3,000 bytes
//                  of the stored text; the last one holds the rest (which can
//                  be more than 3,000). A stored text of one byte has no
//                  fragment at all.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kDocRecSize = 416;

inline constexpr size_t kDocRecDocIdOffset = 0;
inline constexpr size_t kDocRecPadding1Offset = 4;
inline constexpr size_t kDocRecPadding1Size = 4;
inline constexpr size_t kDocRecDateOffset = 8;
inline constexpr size_t kDocRecCategoryOffset = 16;
inline constexpr size_t kDocRecInArchiveOffset = 17;
inline constexpr size_t kDocRecLastBlockOffset = 18;
inline constexpr size_t kDocRecBinOffsetOffset = 20;
inline constexpr size_t kDocRecTextLengthOffset = 24;
inline constexpr size_t kDocRecFragmentBytesOffset = 28;
inline constexpr size_t kDocRecCoordBytesOffset = 32;
inline constexpr size_t kDocRecSizeKBOffset = 36;
inline constexpr size_t kDocRecTitleOffset = 38;  // length byte, then the text
inline constexpr size_t kDocRecTitleMax = 120;    // bytes of title text
inline constexpr size_t kDocRecNameOffset = 159;  // length byte, then the text
inline constexpr size_t kDocRecNameMax = 255;     // bytes of name text
inline constexpr size_t kDocRecPadding2Offset = 415;

static_assert(kDocRecTitleOffset + 1 + kDocRecTitleMax == kDocRecNameOffset);
static_assert(kDocRecNameOffset + 1 + kDocRecNameMax == kDocRecPadding2Offset);
static_assert(kDocRecPadding2Offset + 1 == kDocRecSize);

// Byte offset of the record of document id (1-based) in "_d".
constexpr uint64_t DocRecFileOffset(int32_t doc_id) {
  return static_cast<uint64_t>(doc_id - 1) * kDocRecSize;
}

// "_b" entries.
inline constexpr size_t kBinCoordSize = 4;      // one fragment offset
inline constexpr size_t kFragmentChars = 3000;  // bytes of stored text per fragment
