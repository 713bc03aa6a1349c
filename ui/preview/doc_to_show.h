// TDocToShow: what the preview pane shows or opens for one result row: the
// stored document with its text, the kind of request (1 the row was
// selected: show it; 2 it was opened: run its category's default action),
// the hits in the text, the row's cells (column-id layout) and the position
// of the row's first hit. The pane keeps one and copies it into the preview
// thread, which owns its copy of the hits from then on.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/readback/doc_view.h"
#include "engine/readback/text_hits.h"
#include "engine/results/cell_rec.h"

inline constexpr int32_t kShowDocSelect = 1;
inline constexpr int32_t kShowDocOpen = 2;

struct TDocToShow {
  TDocView DocView;
  int32_t Kind = 0;
  // Hit records in text order (1-based byte positions); empty: no hits.
  std::vector<THitRec> Hits;
  int32_t HitsLen() const { return static_cast<int32_t>(Hits.size() * sizeof(THitRec)); }
  CellRecStrArr Cells{};
  int32_t Reserved = 0;  // handed through, not read
  int32_t FirstHitPos = 0;
};
