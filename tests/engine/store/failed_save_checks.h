// What the fault tables of the store check after a save that failed part-way
// and a new start on its files: the documents saved before are each found
// once by their own word and read back, and those of the failed save are
// found whole or not at all. Documents are numbered from 1 and hold
// FaultDocText(n).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_start.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

inline std::string FaultDocText(int n) {
  return "apple text number " + std::to_string(n) + " uniq" + std::to_string(n) + "q";
}

// Documents 1 to Saved were saved before the failure (MayBeGone, when not 0,
// is one of them that the failed save may have deleted); Saved + 1 to All
// were inserted after.
inline void ExpectSavedDocsAfterAFailedSave(IndxFixture& f, int Saved, int All, int MayBeGone = 0) {
  using Ids = std::vector<int32_t>;
  DoorSearchOptions options;
  options.UserName = "1";
  auto search = [&](int n) {
    return DoorSearch(*f.indx, "uniq" + std::to_string(n) + "q", kRawQueryKind, options);
  };
  for (int n = 1; n <= Saved; ++n) {
    SCOPED_TRACE(n);
    DoorSearchResult one = search(n);
    if (n == MayBeGone) {
      EXPECT_TRUE(one.Ids.empty() || one.Ids == Ids{n});
      continue;
    }
    ASSERT_EQ(one.Result, ssrResultReady);
    ASSERT_EQ(one.Ids, Ids{n});
    TDocView view;
    EXPECT_TRUE(New_Search_READDOCFULL(f.indx->SearchSide(), one.Conn.get(), 0, view));
    EXPECT_EQ(view.Text.substr(0, FaultDocText(n).size()), FaultDocText(n));
  }
  for (int n = Saved + 1; n <= All; ++n) {
    DoorSearchResult one = search(n);
    EXPECT_NE(one.Result, ssrIndexDamaged) << n;
    EXPECT_TRUE(one.Ids.empty() || one.Ids == Ids{n}) << n;
  }
}

// The index opened again after the failure is connected and sound, and its
// header still marks the run interrupted, so the update that follows is due.
inline void ExpectReopenedSoundWithTheUpdateDue(IndxFixture& f) {
  ASSERT_TRUE(f.indx->Store().Indx_Connected());
  EXPECT_FALSE(f.indx->Store().IndexDamaged()) << ReadWholeFile(f.conf.Log.FileName());
  TIndxHeaderInfo header;
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", header));
  EXPECT_TRUE(header.Interrupted) << "the update that follows is not due";
}
