// Test helpers for the crawler and folder-walker suites: the folder-id chain
// a found item carries, and an indexing thread whose idle wait never waits.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_folder_source.h"

// The folder ids of Source's current item, outermost first; empty for none.
inline std::vector<int32_t> ChainOf(const TIndxFolderSource* Source) {
  std::vector<int32_t> ids;
  if (!Source) return ids;
  for (int32_t i = 1; i <= Source->DirIdCount(); ++i) {
    int32_t id = 0;
    EXPECT_TRUE(Source->GetDirId(i, id));
    ids.push_back(id);
  }
  return ids;
}
inline std::vector<int32_t> ChainOf(const TIndxFolderSource& Source) {
  return ChainOf(&Source);
}

// A thread that can be asked to stop and never pauses for the user.
class NoWaitThread : public TIndxBaseThread {
 protected:
  double IdleWaitSlow() override { return 0; }
};
