/*
 * Reads one search's found set row by row and turns stored documents into display cells with hits.
 * Each read first takes a hold on the connection through Hold, gives up if the connection is gone
 * or the sequence was replaced, and only then reads the document. GetDoc picks the column line of
 * the document's category, works out the terms of each column and lets FieldCells build the cells
 * from them. The display maps are taken once under the connection's lock at construction, so later
 * reads use them without locking.
 */
#include "engine/results/result_sequence.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/result_columns.h"
#include "engine/results/result_display.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"

namespace {

bool ShowsPath(int Category) {
  return Category == icVideo || Category == icPictures;
}

// The ColumnIds line of a category; null outside 1..9.
const std::array<int32_t, 10>* IdsOf(const TColumnMapTable& Ids, int Category) {
  if (Category < 1 || Category > static_cast<int>(Ids.size())) return nullptr;
  return &Ids[static_cast<size_t>(Category - 1)];
}

// The cells of the columns Ids[1..Ids[0]] of View's document, with the hits
// of each column's terms; returns their number.
size_t FieldCells(TIndxSearchSide& Indx, TIndx_Search* Connection, const TDocView& View,
                  const std::array<int32_t, 10>& Ids, CellRecStrArr& Cells) {
  TDocFieldTexts fields;
  int32_t count = 0;
  DocFields(View, fields, count);
  // Ids[0] holds the count. A negative count becomes 0 and a count above 9 becomes 9, so Ids[i]
  // stays inside the ten entries.
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(Ids[0], 0)), Ids.size() - 1);
  THitList hits;
  for (size_t i = 1; i <= n; ++i) {
    const int32_t id = Ids[i];
    std::string text;
    // The list is reused between columns; without this a column with no text would inherit the
    // hits of the column before it.
    hits.Clear();
    // Ids count from 1. An id outside the field range still yields an empty cell, so the cells
    // after it stay aligned with their columns.
    if (id >= 1 && id <= static_cast<int32_t>(kDocFieldCount)) {
      text = fields[static_cast<size_t>(id - 1)];
      if (!text.empty())
        HighlightField(Indx, Connection, text, hits, View.ColumnTerms[static_cast<size_t>(id - 1)]);
    }
    Cells[i - 1] = MakeCell(std::move(text), hits);
  }
  return n;
}

// The detail cell of a document read with its snippet.
TCellRec DetailOf(const TDocView& View) {
  if (ShowsPath(View.DocRec.Category)) return MakeCell(View.DocRec.Name, THitList{});
  return MakeCell(View.Text, View.Hits);
}

}  // namespace

TResultSequence::TResultSequence(TIndxSearchSide& Indx,
                                 const std::shared_ptr<TIndx_Search>& Connection,
                                 TSystemIconIndex SystemIconIndex)
    : indx_(Indx), weak_(Connection), system_icon_index_(std::move(SystemIconIndex)) {
  // Called from the body because Hold reads weak_ and borrowed_, which have to be initialised by
  // then.
  TakeDisplay();
}

TResultSequence::TResultSequence(TIndxSearchSide& Indx, TIndx_Search* Connection,
                                 TSystemIconIndex SystemIconIndex)
    : indx_(Indx), borrowed_(Connection), system_icon_index_(std::move(SystemIconIndex)) {
  TakeDisplay();
}

void TResultSequence::TakeDisplay() {
  // Declared before the guard so that the lock is released before the last reference can go; in
  // the other order the connection could be destroyed with its lock still held.
  const THeld held = Hold();
  if (!held.Conn) return;
  platform::RecursiveLockGuard g(held.Conn->Lock);
  display_ = MakeResultDisplay(*held.Conn);
}

TResultSequence::THeld TResultSequence::Hold() const {
  THeld held;
  if (borrowed_) {
    held.Conn = borrowed_;
  } else {
    // A sequence made with a null raw pointer also comes here; its weak_ is empty, so Conn ends up
    // null.
    held.Keep = weak_.lock();
    held.Conn = held.Keep.get();
  }
  return held;
}

// The hold ends on return, so the pointer is good only while somebody else keeps the connection
// alive.
TIndx_Search* TResultSequence::Connection() const {
  return Hold().Conn;
}

int32_t TResultSequence::GetResCnt() const {
  const THeld held = Hold();
  if (!held.Conn || Replaced()) return 0;
  platform::RecursiveLockGuard g(held.Conn->Lock);
  return held.Conn->Result.Count();
}

bool TResultSequence::GetDoc(int32_t Row, TResultRow& Out, bool ListView,
                             TDocHeaderCache* Cache) const {
  // Cleared before any check, so each early return leaves an empty row even when the caller reuses
  // Out for many rows.
  Out.Category = 0;
  Out.IconIndex = 0;
  Out.CellCount = 0;
  for (TCellRec& c : Out.Cells) c = TCellRec{};
  const THeld held = Hold();
  TIndx_Search* const conn = held.Conn;
  if (!conn || Replaced()) return false;
  TDocView view;
  bool ok;
  if (ListView) {
    int32_t doc_id = 0;
    {
      // The bounds check and the read of the id share one hold of the lock, so both see the same
      // found set. The lock is released before the document is read.
      platform::RecursiveLockGuard g(conn->Lock);
      if (Row < 0 || Row >= conn->Result.Count()) return false;
      doc_id = conn->Result.Item(Row).DocId;
    }
    TDocHeaderCache own;
    ok =
        New_Search_READDOCHEADER(indx_, conn, doc_id, view, Cache != nullptr, Cache ? *Cache : own);
  } else {
    ok = New_Search_READDOCFRAGMENT_Bool(indx_, conn, Row, view);
  }
  if (!ok) return false;
  const int category = view.DocRec.Category;
  // Out.Category is still 0 here, so a category without a column line reports an empty row.
  const auto* line = IdsOf(display_.ColumnIds, category);
  if (!line) return false;
  // Must run before FieldCells, which passes view.ColumnTerms to the highlighting.
  BuildRowColumnTerms(indx_, conn, Row, category, display_.ColumnIds, display_.HitLists,
                      view.ColumnTerms);
  Out.Category = static_cast<uint8_t>(category);
  Out.IconIndex = ResultIconIndex(system_icon_index_, category, view.DocRec.Name);
  size_t n = FieldCells(indx_, conn, view, *line, Out.Cells);
  // The detail cell directly follows the columns: with 4 columns it becomes Cells[4] and CellCount
  // is 5. If the columns fill the array it is left out.
  if (!ListView && n < Out.Cells.size()) Out.Cells[n++] = DetailOf(view);
  Out.CellCount = static_cast<uint8_t>(n);
  return true;
}

bool TResultSequence::GetDetail(int32_t Row, TCellRec& Cell) const {
  Cell = TCellRec{};
  const THeld held = Hold();
  if (!held.Conn || Replaced()) return false;
  TDocView view;
  if (!New_Search_READDOCFRAGMENT_Bool(indx_, held.Conn, Row, view)) return false;
  Cell = DetailOf(view);
  return true;
}

int32_t ResultIconIndex(const TSystemIconIndex& SystemIconIndex, int Category,
                        const std::string& Path) {
  switch (Category) {
    case icDocuments:
    case icMusic:
    case icVideo:
    case icPictures:
      // File-type images start at 100, apart from the fixed numbers below. An index of 7 gives
      // 107; a negative index or an unset function gives 100.
      return (SystemIconIndex ? std::max(SystemIconIndex(Path), 0) : 0) + 100;
    case icMail:
      return !Path.empty() && Path[0] == '\x01' ? 5 : 14;
    case icFavorites:
      return 9;
    case icHistory:
      return 10;
    case icContacts:
      return 13;
    default:
      return 0;
  }
}
