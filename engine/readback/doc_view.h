// TDocView: a stored document as the search side reads it back for display:
// its record, its text (the whole text or a snippet) and the hits that mark
// the query's words in that text, plus the per-column term lists the result
// list highlights. Filled by the readers of doc_read_back.h; owned by the
// one thread that serves a search connection.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/readback/text_hits.h"
#include "engine/search/query_term.h"
#include "engine/store/indx_doc_rec.h"

// The title a view shows for a document that cannot be read.
inline constexpr const char* kDocUnavailableTitle = "Item is unavailable";
inline constexpr size_t kDocViewColumns = 20;

// Term indexes (in the connection's term list) highlighted in one column.
struct TColumnTerms {
  uint16_t Count = 0;
  std::array<uint16_t, kMaxQueryTerms> Terms{};
};

// The column maps of a result (MakeResultColumns, engine/results): one line
// per document category, 10 elements each.
using TColumnMapTable = std::array<std::array<int32_t, 10>, 9>;
// A result's per-column hit lists, entry column id - 1: a count, then up to
// kMaxQueryTerms term indexes (in the connection's term list).
using TColumnHitLists = std::array<std::array<uint16_t, kMaxQueryTerms + 1>, kDocViewColumns>;

struct TDocView {
  TIndxDocRec DocRec;
  std::string Text;
  THitList Hits;
  // 0-based byte offset of the snippet's first byte in the whole text.
  int32_t SnippetStart = 0;
  std::array<TColumnTerms, kDocViewColumns> ColumnTerms{};

  TDocView() { Clear(); }
  // Empty text, no hits, no column terms, an empty record titled
  // kDocUnavailableTitle.
  void Clear();
};
