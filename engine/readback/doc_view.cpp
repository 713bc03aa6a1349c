/*
 * Returns a view to its unavailable state; stale Terms entries remain beyond Count.
 */
#include "engine/readback/doc_view.h"

void TDocView::Clear() {
  DocRec = TIndxDocRec{};
  DocRec.SetTitle(kDocUnavailableTitle);
  Text.clear();
  Hits.Clear();
  SnippetStart = 0;
  for (TColumnTerms& c : ColumnTerms) c.Count = 0;
}
