// The special search: every stored document below a folder, unfiltered, on a
// connection of its own that is always closed again.
#include "engine/search/special_search.h"

#include <gtest/gtest.h>

#include "engine/common/folder_key.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_start.h"
#include "test_support/store_door.h"

namespace {

using Ids = std::vector<int32_t>;

// 1 /p/a/x.txt, 2 /p/a/sub/y.txt and 3 /p/b/z.txt saved; 4 /p/a/w.txt and
// 5 /p/c/v.txt in memory.
struct FolderFixture : IndxFixture {
  // EXPECT is used because gtest's ASSERT macros contain a return statement and can't be used in a
  // constructor. A failed insert is therefore reported but the test goes on.
  FolderFixture() {
    EXPECT_TRUE(InsertAt(1, "/p/a/x.txt"));
    EXPECT_TRUE(InsertAt(2, "/p/a/sub/y.txt"));
    EXPECT_TRUE(InsertAt(3, "/p/b/z.txt"));
    EXPECT_TRUE(Save());
    EXPECT_TRUE(InsertAt(4, "/p/a/w.txt"));
    EXPECT_TRUE(InsertAt(5, "/p/c/v.txt"));
  }
  bool InsertAt(int n, const std::string& path) {
    TSpiderFile d = Doc(n, "text" + std::to_string(n));
    d.Path = path;
    d.Live = true;
    // The cut keeps the trailing slash: "/p/a/sub/y.txt" gives "/p/a/sub/". The ids filled in must
    // cover the parent folders too, since the tests expect document 2 under "/p", "/p/a" and
    // "/p/a/sub" alike.
    GetDirIds(path.substr(0, path.rfind('/') + 1), d.FolderIds);
    return indx->PROC_INSERT_DOC(nullptr, d, -1);
  }

  struct Outcome {
    int Result = 0;
    int Calls = 0;  // OnResult calls
    bool GotNil = false;
    Ids Docs;
    int Closed = 0;  // OnConnection(nil) calls
  };
  // Runs one search with a single folder criterion and gathers what both callbacks report. They
  // write into the local outcome by reference, so it is complete only because they run before the
  // call returns. A count of 0 leaves the filled criterion unused.
  Outcome Special(const std::string& folder, int count = 1) {
    TSearchCriterias c;
    c[0] = {folder, fldGFileDir};
    Outcome o;
    o.Result = NEW_SEARCH_SPECIAL(
        indx->SearchSide(), "", "1",
        [&](const TFINDDOCS* set) {
          ++o.Calls;
          if (!set) {
            o.GotNil = true;
            return;
          }
          // The ids are copied here, inside the callback, because the search's connection is
          // closed by the time the call returns.
          for (int32_t i = 0; i < set->Count(); ++i) o.Docs.push_back(set->Item(i).DocId);
        },
        [&](TIndx_Search* conn) { o.Closed += conn == nullptr; }, count, c);
    return o;
  }
  // DeleteDoc takes the index that FindDocById yields, not the id, so one full lock spans both
  // calls to keep that index valid.
  void DeleteInMemory(int32_t id) {
    TIndxLockGuard lock(indx->Store(), TIndxLockKind::Full);
    TSearchDocRec rec;
    int32_t index = -1;
    ASSERT_TRUE(indx->Store().GetSearchDocs().FindDocById(id, rec, index));
    ASSERT_TRUE(indx->Store().GetSearchDocs().DeleteDoc(index));
  }
};

}  // namespace

TEST(SpecialSearch, FindsEveryDocumentBelowTheFolder) {
  FolderFixture f;
  struct Case {
    std::string folder;
    Ids expected;
  };
  // The order matters, as whole vectors are compared: saved documents 1 to 3 come before 4 and 5
  // from memory. A trailing slash makes no difference.
  const Case cases[] = {
      {"/p/a", {1, 2, 4}},     {"/p/a/", {1, 2, 4}}, {"/p/a/sub", {2}},
      {"/p", {1, 2, 3, 4, 5}}, {"/p/c", {5}},
  };
  for (const Case& c : cases) {
    FolderFixture::Outcome o = f.Special(c.folder);
    EXPECT_EQ(o.Result, ssrResultReady) << c.folder;
    EXPECT_EQ(o.Calls, 1) << c.folder;
    EXPECT_EQ(o.Docs, c.expected) << c.folder;
    EXPECT_EQ(o.Closed, 1) << c.folder;
    EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0) << c.folder;
  }
}

TEST(SpecialSearch, KeepsDeletedDocumentsTheOneBeingInsertedAndEveryDate) {
  FolderFixture f;
  f.DeleteInMemory(1);  // from the main pair
  f.DeleteInMemory(4);  // from memory, while live updates are followed
  ASSERT_TRUE(f.indx->Store().IsLivePossible());
  f.indx->Store().SetInsertingDocId(2);
  FolderFixture::Outcome o = f.Special("/p/a");
  EXPECT_EQ(o.Result, ssrResultReady);
  EXPECT_EQ(o.Docs, (Ids{1, 2, 4}));
  f.indx->Store().SetInsertingDocId(0);

  // A normal search of the same folder's term leaves all three out.
  auto conn = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  // Same folder, but looked up as a plain term with the filters on: 1 and 4 are deleted and 2 is
  // marked as being inserted, so no document is left and the lookup returns false.
  TQueryTerm t;
  t.WordId = FolderId("/p/a");
  f.indx->Store().SetInsertingDocId(2);
  EXPECT_FALSE(f.indx->New_Search_WORD_DOCS(conn.get(), t, false));
  f.indx->Store().SetInsertingDocId(0);
  f.indx->CloseSearchConnections("");
}

TEST(SpecialSearch, LetterCaseOfTheFolderCounts) {
  FolderFixture f;
  FolderFixture::Outcome o = f.Special("/P/A");
  EXPECT_EQ(o.Result, ssrNothingFound);
}

TEST(SpecialSearch, NothingFoundReportsNilOnceAndCloses) {
  FolderFixture f;
  // Three ways to find nothing: a folder no document is in, an empty folder name, and an existing
  // folder with a criteria count of 0.
  for (const auto& [folder, count] :
       std::vector<std::pair<std::string, int>>{{"/q", 1}, {"", 1}, {"/p/a", 0}}) {
    FolderFixture::Outcome o = f.Special(folder, count);
    EXPECT_EQ(o.Result, ssrNothingFound) << folder;
    EXPECT_EQ(o.Calls, 1) << folder;
    EXPECT_TRUE(o.GotNil) << folder;
    EXPECT_EQ(o.Closed, 1) << folder;
    EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0) << folder;
  }
}

TEST(SpecialSearch, WithoutOpenFilesReportsNilAndCode2) {
  FolderFixture f;
  f.indx->Store().New_Indx_Close_Files(true);
  FolderFixture::Outcome o = f.Special("/p/a");
  EXPECT_EQ(o.Result, ssrNoConnection);
  EXPECT_TRUE(o.GotNil);
  EXPECT_EQ(o.Calls, 1);
  EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0);
}

TEST(SpecialSearch, LeavesOtherConnectionsAlone) {
  FolderFixture f;
  auto main = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  FolderFixture::Outcome o = f.Special("/p/b");
  EXPECT_EQ(o.Docs, Ids{3});
  // Fatal on purpose, since the next line reads the connection at index 0.
  ASSERT_EQ(f.indx->Store().SearchConnectionCount(), 1u);
  EXPECT_EQ(f.indx->Store().SearchConnectionAt(0), main);
  EXPECT_FALSE(main->IsClosed());
  f.indx->CloseSearchConnections("");
}
