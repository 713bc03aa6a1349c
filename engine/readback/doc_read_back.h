// Reading stored documents back for display, on a search connection: the
// record alone (with a block cache for the result list), a snippet around
// the best hit window of a result item, or the whole text, each with the
// hits of the query's terms marked in the returned text.
//
// Where the data lies. N = size of the connection's "_d" handle / 416: a
// document id up to N has its record in "_d", a larger one is a document not
// yet saved, the (id - N)-th record of the engine's in-memory documents. A
// part of a "_b" entry that ends past the size of the connection's "_b"
// handle lies in the engine's in-memory bins, at its offset minus that size.
//
// Threads and locks. Every read of a record, a result item, the term list or
// a "_b" entry runs under the connection's Lock, on the connection's own
// file handles; every writer of the index holds the full lock (which takes
// that Lock too), and swaps files with the handles closed and reopened inside
// it, so nothing is read while it is written or moved to disk. Decompression
// and the hit search run outside the lock on the connection's read buffers
// (Bins.Buf1: offset table, Buf2: compressed bytes, Buf3: decompressed
// text), which only the one thread serving the connection uses. Every reader
// marks its use of the connection for its whole run (TSearchConnUse), so a
// search's reset and a close wait for it before they free those buffers. A
// connection being closed (its use refused) or closed (files not open)
// reads nothing, except for a thread that already uses it.
//
// Failures give false and a cleared view (titled "Item is unavailable"),
// each with a log line; a damaged entry never crashes or runs away.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/readback/doc_view.h"
#include "engine/readback/text_hits.h"

class TIndxSearchSide;
class TIndx_Search;

// Consecutive "_d" records read ahead for the result list (owned by the
// caller, one per reading loop). Count is how many whole records the last
// fill actually got: only those are served.
struct TDocHeaderCache {
  std::vector<uint8_t> Buffer;
  int32_t Capacity = 0;  // in records
  int32_t FirstId = 0;
  int32_t Count = 0;
};

// The record of DocId alone. With UseCache, records of "_d" are served from
// Cache, which is refilled with up to Capacity records from DocId on when it
// does not hold DocId; records still in memory are never cached.
bool New_Search_READDOCHEADER(TIndxSearchSide& Indx, TIndx_Search* Connection, int32_t DocId,
                              TDocView& View, bool UseCache, TDocHeaderCache& Cache);

// Record, snippet (at most 250 bytes cut from the one fragment that holds
// the item's hit window, filtered for display) and the snippet's hits (grow
// step 1) of result item ResultIndex (0-based) of the connection's result.
// With positions the hit list ends with the marker {SnippetStart, 0, 0}.
bool New_Search_READDOCFRAGMENT_Bool(TIndxSearchSide& Indx, TIndx_Search* Connection,
                                     int32_t ResultIndex, TDocView& View);

// Record, whole text and its hits (grow step 100) of result item
// ResultIndex.
bool New_Search_READDOCFULL(TIndxSearchSide& Indx, TIndx_Search* Connection, int32_t ResultIndex,
                            TDocView& View);

// Fragment Index (1-based) of Rec's entry, decompressed into
// Connection.Bins.Buf3[0, Length). Takes the connection's Lock for the
// reads. False (logged) when the entry lies beyond the data or the fragment
// is damaged.
bool ReadBinFragment(TIndxSearchSide& Indx, TIndx_Search& Connection, const TIndxDocRec& Rec,
                     uint32_t Index, size_t& Length);

// Hits of one field text for the terms of one column (grow step 1); false,
// and no hits added, when the column lists no term.
bool HighlightField(TIndxSearchSide& Indx, TIndx_Search* Connection, std::string_view Text,
                    THitList& Hits, const TColumnTerms& Column);

// The column term lists of result item ResultIndex for a row of Category
// (1..9), indexed by column id - 1. ColumnIds and HitLists are the
// result's column maps and per-column hit lists, as the result list made
// them for the connection's terms. Without body term indexes in the item
// (fewer than 3 positions) every entry gets the result's list of that
// column (HitLists). Otherwise each column of the category (ColumnIds, line
// Category - 1) gets the item's body term indexes followed by those of the
// result's list whose text differs from every body term's text (at most
// kMaxQueryTerms in all); other entries are left as they are. Nothing when
// the connection or the item is missing.
void BuildRowColumnTerms(TIndxSearchSide& Indx, TIndx_Search* Connection, int32_t ResultIndex,
                         int Category, const TColumnMapTable& ColumnIds,
                         const TColumnHitLists& HitLists,
                         std::array<TColumnTerms, kDocViewColumns>& ColumnTerms);
