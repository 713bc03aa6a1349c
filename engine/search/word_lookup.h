// The word lookup of a search: a term's postings read from every place the
// store keeps words, in the order join pair (while a join is pending), main
// pair, memory, filtered and collected into one TFINDDOCS of ascending ids
// (TIndxSearchSide::New_Search_WORD_DOCS, word_lookup.cpp). Runs on a search thread
// under its connection's lock, through the connection's own file handles.
//
// A postings block lists documents by ascending id; with positions an entry
// is {id int32, n int32, n x u16 position}, without it is the id alone (all
// little-endian). Blocks in the files are read through the connection's
// postings buffer a piece at a time (kPostingsPieceBytes, more when one
// entry needs it), so a frequent word's postings never need one allocation
// of their whole size.
//
// A query of one term skips the term's set: New_Search_SINGLE_TERM walks the
// same sources with the same filters and checks and adds every passing
// entry straight to the connection's result, weighted from the positions as
// they lie in the postings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/common/search_date_range.h"
#include "engine/search/find_docs.h"

class TIndxSearchSide;
class TIndx_Search;
class TSearchDocsMemory;
class TIndxConfBase;
struct TQueryTerm;

// Bytes of a postings block read from a file at a time.
inline constexpr size_t kPostingsPieceBytes = 128 * 1024;
// A connection's postings buffer is given back after a lookup once it has
// grown past this (an entry of a damaged or huge block).
inline constexpr size_t kPostingsBufferKeepBytes = 1024 * 1024;

// What the lookup leaves out of a block.
struct TWordLookupFilter {
  bool Unfiltered = false;  // the special search: nothing skipped, no hash
  int32_t SkipDocId = 0;    // the document being inserted (0: none)
  bool CheckDeleted = false;
  const TSearchDocsMemory* Docs = nullptr;
  const TSearchDateRange* Range = nullptr;
  // Ids above this (or below 1) name no record: the block is damaged. -1:
  // no check (memory rows).
  int64_t MaxDocId = -1;
  // The block comes from an index file, whose blocks list each document
  // once, in ascending id: an id not above the one before it is damage. Off
  // (memory rows, blocks handed in): such an entry is logged and kept.
  bool Ascending = false;
};

// State carried across the blocks of one term.
struct TWordLookupState {
  int32_t LastId = -1;   // last id appended to the set
  bool Ordered = true;   // every appended id above the one before it
  bool Full = false;     // the set reached its capacity; nothing more added
  int64_t Entries = 0;   // entries walked in the last block, filtered ones too
  bool Damaged = false;  // the last block stopped inside an entry or named no record
};

// Appends the passing entries of one block to Set (hashed unless
// Unfiltered). Logs entries out of order within the block and keeps them,
// unless Filter.Ascending. A block that stops inside an entry ends there,
// and like an id outside 1 .. Filter.MaxDocId or out of order with
// Filter.Ascending sets State.Damaged.
void AppendPostingsBlock(const uint8_t* Block, uint32_t Length, bool WithPositions,
                         const TWordLookupFilter& Filter, TFINDDOCS& Set, TWordLookupState& State,
                         TIndxConfBase* Conf);

// Outcomes of New_Search_SINGLE_TERM.
enum class TSingleTermLookup {
  Found,         // the result holds the term's documents, weighted
  NothingFound,  // no document passes (or no memory for the result)
  Damaged,       // the index was marked damaged; the result is empty
  Disordered,    // the sources list ids out of order; the result is empty
};

// The search of a query that is one plain term: Term's counts as
// New_Search_WORD_DOCS sets them, and Connection.Result as that lookup
// followed by New_Search_SEARCH_AND_DOCS_Fast would leave it (the same items
// in the same order, the same weights and positions; Term.Index 0 for a body
// term), built without the term's set; Term.Docs stays null. On Disordered
// the caller takes that general path, which sorts the ids first. Caller
// holds the connection's lock.
TSingleTermLookup New_Search_SINGLE_TERM(TIndxSearchSide& Indx, TIndx_Search& Connection,
                                         TQueryTerm& Term);

// Reorders Set by ascending id, keeping the first item of each id, with its
// positions, and rebuilds the hash when WithHash.
void SortFoundDocs(std::unique_ptr<TFINDDOCS>& Found, bool WithPositions, bool WithHash);
