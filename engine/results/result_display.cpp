/*
 * Builds the display data of one result in dependent steps: the category is copied first, then it
 * selects both the column maps and the columns whose hit lists are filled from the query terms.
 */
#include "engine/results/result_display.h"

#include "engine/common/indx_fields.h"
#include "engine/results/result_columns.h"

namespace {

// Appends to List the terms of SourceField whose text the list does not
// hold yet.
void AddFieldHitTerms(const TQueryTerms& Terms, int32_t SourceField,
                      std::array<uint16_t, kMaxQueryTerms + 1>& List) {
  for (size_t t = 0; t < Terms.size() && t < kMaxQueryTerms; ++t) {
    const TQueryTerm* term = Terms[t].get();
    // Body terms are never listed, whatever the source field.
    if (!term || term->Field == fldBody || term->Field != SourceField) continue;
    if (term->Field < 0 || term->Field >= kIndxFieldCount || FieldIsText(term->Field) != 1)
      continue;
    if (term->NegatedOnly) continue;
    const size_t count = List[0];
    // The list has one slot more than kMaxQueryTerms, for the count in element 0; stopping here
    // keeps the write below in bounds.
    if (count >= kMaxQueryTerms) return;
    bool held = false;
    for (size_t j = 1; j <= count && !held; ++j) {
      const TQueryTerm* other = List[j] < Terms.size() ? Terms[List[j]].get() : nullptr;
      held = other && other->Text == term->Text;
    }
    // Source fields share one list: if terms 0 and 1 are both "jazz", one for the subject and one
    // for the audio title, the title column's list holds just {1, 0}.
    if (held) continue;
    List[count + 1] = static_cast<uint16_t>(t);
    List[0] = static_cast<uint16_t>(count + 1);
  }
}

}  // namespace

void BuildConnectionHitLists(const TQueryTerms& Terms, TResultDisplay& Display) {
  for (auto& list : Display.HitLists) list.fill(0);
  const TResultColumnSet& cols = ResultColumns(Display.Category);
  for (int32_t k = 0; k < cols.Count; ++k) {
    const int32_t id = cols.FieldIds[static_cast<size_t>(k)];
    auto& list = Display.HitLists[static_cast<size_t>(id - 1)];
    const TColumnHitSources src = ColumnHitFields(id);
    for (int32_t s = 0; s < src.Count; ++s)
      AddFieldHitTerms(Terms, src.Fields[static_cast<size_t>(s)], list);
  }
}

TResultDisplay MakeResultDisplay(const TIndx_Search& Connection) {
  TResultDisplay d;
  d.Category = Connection.Category;
  // Lines this call does not fill keep the zeros d starts with.
  MakeResultColumns(d.Category, d.ColumnIds, d.ColumnMap);
  BuildConnectionHitLists(Connection.Terms, d);
  return d;
}
