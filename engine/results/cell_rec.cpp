/*
 * Packs a text and its hits into one cell; without hits the Hits pointer stays null.
 */
#include "engine/results/cell_rec.h"

#include <utility>

TCellRec MakeCell(std::string Text, std::vector<THitRec> Hits) {
  TCellRec c;
  c.Text = std::move(Text);
  if (!Hits.empty()) {
    // Must precede the move below; three hits give 18.
    c.HitsLen = static_cast<int32_t>(Hits.size() * sizeof(THitRec));
    c.Hits = std::make_shared<const std::vector<THitRec>>(std::move(Hits));
  }
  return c;
}

TCellRec MakeCell(std::string Text, const THitList& Hits) {
  return MakeCell(std::move(Text), Hits.Recs);
}
