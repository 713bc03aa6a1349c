// Reading stored documents back for display: the record alone (with a block
// cache for the result list), a snippet around the best hit window, or the
// whole text, each with the hits of the query's terms. The search
// connection's wrappers call these with the item's positions (n term
// indexes followed by the hit window's first and last block) and the hit
// terms of its term list.
//
// Records come from "_d", or from the engine's in-memory documents for ids
// past the file; "_b" entries from the file, or from the in-memory bins for
// the part past the file's end. All reads run under the engine's full lock
// (kind 1), so nothing is read while it is written or moved to disk;
// decompression and the hit search run outside it on the caller's buffers.
// A corrupt fragment logs a line and ends the text there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/doc_view.h"
#include "engine/text_hits.h"

class TINDX;

// Consecutive "_d" records read ahead for the result list (owned by the
// caller). Count is how many records the last read actually got.
struct TDocHeaderCache {
  std::vector<uint8_t> Buffer;
  int32_t Capacity = 0;  // in records
  int32_t FirstId = 0;
  int32_t Count = 0;
};

// Buffers a reader reuses from call to call (one per serving thread).
struct TDocReadBuffers {
  std::vector<uint8_t> Compressed;
  std::vector<uint8_t> Text;
};

// The record of DocId alone. With UseCache, records of "_d" are served from
// Cache, refilled from DocId on when DocId is not among the records it holds.
bool ReadDocHeader(TINDX& Indx, int32_t DocId, TDocView& View, bool UseCache,
                   TDocHeaderCache& Cache);

// Fragment Index (1-based) of Rec's entry, decompressed into Buffers.Text;
// Length its byte length. False (logged) when the entry lies beyond the data
// or the fragment is corrupt.
bool ReadBinFragment(TINDX& Indx, const TIndxDocRec& Rec, uint32_t Index,
                     TDocReadBuffers& Buffers, size_t& Length);

// Record, whole text and its hits (grow step 100).
bool ReadDocFull(TINDX& Indx, int32_t DocId, const uint16_t* Positions, int32_t PosCount,
                 const std::vector<THitTerm>& Terms, TDocReadBuffers& Buffers, TDocView& View);

// Record, snippet and the snippet's hits (grow step 1), the hit list closed
// by the marker {SnippetStart, 0, 0} when the item carries positions.
bool ReadDocFragment(TINDX& Indx, int32_t DocId, const uint16_t* Positions, int32_t PosCount,
                     const std::vector<THitTerm>& Terms, TDocReadBuffers& Buffers,
                     TDocView& View);

// Hits of one field text for the terms of one column; false (no hits) when
// the column lists no term.
bool HighlightField(TINDX& Indx, const std::vector<THitTerm>& Terms, std::string_view Text,
                    const TColumnTerms& Column, THitList& Hits);

// A connection's per-column term lists: entry 0 the count, then the term
// indexes (as TSearchDisplayState::HitLists keeps them).
using TColumnHitLists = std::array<std::array<uint16_t, kMaxQueryTerms + 1>, kDocViewColumns>;

// The column term lists of one result row. Without body term indexes in the
// item (fewer than 3 positions) every column gets the connection's list;
// otherwise each of the first ColumnCount columns gets the item's body term
// indexes followed by those of the connection's list whose text differs from
// every body term's text (at most kMaxQueryTerms in all).
void BuildRowColumnTerms(const uint16_t* Positions, int32_t PosCount, const TQueryTerms& Terms,
                         const TColumnHitLists& Lists, int ColumnCount,
                         std::array<TColumnTerms, kDocViewColumns>& Out);
