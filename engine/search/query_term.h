// TQueryTerm: one distinct term of a query. The query parser creates the
// terms in the search connection's term list (in the order they first occur
// in the query text); the word lookup fills their counts and document sets;
// the evaluation and the weighting read them; the result list highlights
// them by their index in the list. The list owns its terms; the query tree
// points at them. A term list holds at most kMaxQueryTerms terms: the hit
// lists of a result row have room for that many term indexes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/search/find_docs.h"

inline constexpr size_t kMaxQueryTerms = 101;
// Bytes kept of a term's text (cut at a character boundary).
inline constexpr size_t kQueryTermTextBytes = 32;

struct TQueryTerm {
  // The normal form of the word, or the whole field value, cut to 32 bytes.
  std::string Text;
  // StringCrc32 of the normal form (body word), of tag ":" normal form (word
  // of a text field) or of tag ":" value (whole-value field).
  int32_t WordId = 0;
  // Field index of IndxFieldTags; 0 = body text.
  int32_t Field = 0;
  // How the word was normalised (kWordKindLatin: the Porter stem, from the
  // word's last byte, which the stem may have lost; kWordKindOther: the
  // ending cut); 0 for a whole-value term.
  int32_t WordKind = 0;
  // Documents and positions listed for the id in all sources, unfiltered.
  int32_t DocCount = 0;
  int32_t PosCount = 0;
  // The term's documents; null when none passed the filters.
  std::unique_ptr<TFINDDOCS> Docs;
  // Index in the term list (set by the weighting).
  int32_t Index = 0;
  // 1 while every occurrence of the term in the query is negated.
  uint8_t NegatedOnly = 0;
};

using TQueryTerms = std::vector<std::unique_ptr<TQueryTerm>>;
