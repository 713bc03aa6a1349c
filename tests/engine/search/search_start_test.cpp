// Whole searches through New_Search_Start_With_Empty over a small index whose
// documents lie in all three sources (the join pair, the main pair and
// memory): result sets of a table of queries, the result codes and the
// connection's fate on each path, orders, and the kept selection.
#include "engine/search/search_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "engine/common/folder_key.h"
#include "engine/common/indx_fields.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_eval.h"
#include "engine/store/stored_names.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

using Ids = std::vector<int32_t>;

// Documents 1 to 6 are joined, 7 to 12 saved to the main pair, 13 to 18 only
// in memory. Document n is dated 45000 + n. 6, 17 and 18 are mail.
//
//   apple  1 2 5 7 10 13 15 17     banana 1 3 7 11 14
//   cherry 2 3 8 12 15 18          grape  3 9 13 16
//   lemon  4 7 9 12 15             mango  5 6 11 16
//   zebra  5                       budget 17 18
//   subject: quarterly 6 17, review 6, report 17, holiday 18
//   sender:  bob 6 18, ann 17
struct SearchFixture : IndxFixture {
  SearchFixture() {
    const char* body[] = {"",
                          "apple banana",
                          "apple cherry",
                          "banana cherry grape",
                          "lemon",
                          "apple mango zebra",
                          "mango",
                          "apple banana lemon",
                          "cherry",
                          "grape lemon",
                          "apple",
                          "banana mango",
                          "lemon cherry",
                          "apple grape",
                          "banana",
                          "apple cherry lemon",
                          "mango grape",
                          "apple budget",
                          "cherry budget"};
    for (int n = 1; n <= 18; ++n) {
      if (n == 6) {
        EXPECT_TRUE(InsertMail(6, "quarterly review", "Bob Jones", body[n]));
      } else if (n == 17) {
        EXPECT_TRUE(InsertMail(17, "quarterly report", "Ann Smith", body[n]));
      } else if (n == 18) {
        EXPECT_TRUE(InsertMail(18, "holiday plans", "Bob Jones", body[n]));
      } else {
        EXPECT_TRUE(Insert(n, body[n]));
      }
      if (n == 6) {
        EXPECT_TRUE(Save());
        double seconds = 0;
        bool aborted = false;
        indx->NEW_INDX_JOIN(nullptr, seconds, aborted);
        EXPECT_GT(indx->Store().GetJoinCounters().historyjointcount, 0);
      }
      if (n == 12) {
        EXPECT_TRUE(Save());
      }
    }
    EXPECT_EQ(indx->Store().GetLastDocId(), 18);
  }

  bool InsertMail(int n, const std::string& subject, const std::string& sender,
                  const std::string& text) {
    TSpiderFile m = Doc(n, text);
    m.Category = icMail;
    m.Format = ifThunderbird;
    m.Path.clear();
    m.Title = MakeMailTitle(false, ifThunderbird, subject);
    m.Key = std::to_string(1000 + n);
    m.SenderName = sender;
    m.MailFolder = "Inbox";
    return indx->PROC_INSERT_DOC(nullptr, m, -1);
  }

  // Marks the documents of the given ids deleted in the table.
  void DeleteDocs(std::initializer_list<int32_t> ids) {
    TIndxLockGuard lock(indx->Store(), TIndxLockKind::Full);
    for (int32_t id : ids) {
      TSearchDocRec rec;
      int32_t index = -1;
      ASSERT_TRUE(indx->Store().GetSearchDocs().FindDocById(id, rec, index));
      ASSERT_TRUE(indx->Store().GetSearchDocs().DeleteDoc(index));
    }
  }

  struct Outcome {
    int Result = 0;
    Ids Docs;
    std::string Id;  // the connection that served the search ("" when closed)
    int Closed = 0;  // OnConnection(nil) calls
    std::shared_ptr<TIndx_Search> Conn;
  };

  Outcome Run(const std::vector<TSearchCriteria>& criteria, TSearchDateRange range = {},
              int sort = 0, const std::string& id = "", int selected_row = -1) {
    Outcome o;
    std::string created;
    DoorSearchOptions options;
    options.Id = id;
    options.UserName = "1";
    options.DateRange = range;
    options.SortOrder = sort;
    options.SelectedRow = selected_row;
    options.OnNewConnection = [&](const std::string& new_id) { created = new_id; };
    options.OnConnection = [&](TIndx_Search* conn) {
      if (conn) {
        o.Id = conn->Id;
      } else {
        ++o.Closed;
        o.Id.clear();
      }
    };
    DoorSearchResult found = DoorSearch(*indx, criteria, options);
    o.Result = found.Result;
    o.Docs = std::move(found.Ids);
    o.Conn = std::move(found.Conn);
    return o;
  }
  Outcome Query(const std::string& raw, TSearchDateRange range = {}, int sort = 0) {
    return Run({{raw, kRawQueryKind}}, range, sort);
  }
  bool Listed(const std::string& id) {
    return indx->New_Search_Get_Connection_By_Id(id) != nullptr;
  }
};

Ids Sorted(Ids v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(SearchStart, TheFixtureSpansAllThreeSources) {
  SearchFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  EXPECT_NE(c->JoinDictStream, nullptr);
  EXPECT_EQ(f.Lookup("apple"), (Ids{1, 2, 5, 7, 10, 13, 15, 17}));
  f.indx->CloseSearchConnections("");
}

TEST(SearchStart, QueriesFindTheirDocuments) {
  SearchFixture f;
  const TSearchDateRange any{};
  const TSearchDateRange days_5_to_10{45005.0, 45010.5, true};
  struct Case {
    std::vector<TSearchCriteria> criteria;
    TSearchDateRange range;
    Ids expected;
  };
  const Case cases[] = {
      {{{"apple banana", kRawQueryKind}}, any, {1, 7}},
      {{{"apple&lemon", kRawQueryKind}}, any, {7, 15}},
      {{{"apple | zebra", kRawQueryKind}}, any, {1, 2, 5, 7, 10, 13, 15, 17}},
      {{{"banana | grape", kRawQueryKind}}, any, {1, 3, 7, 9, 11, 13, 14, 16}},
      {{{"apple | nosuchword", kRawQueryKind}}, any, {1, 2, 5, 7, 10, 13, 15, 17}},
      {{{"apple -banana", kRawQueryKind}}, any, {2, 5, 10, 13, 15, 17}},
      {{{"-apple", kRawQueryKind}}, any, {3, 4, 6, 8, 9, 11, 12, 14, 16, 18}},
      {{{"-apple -cherry -lemon", kRawQueryKind}}, any, {6, 11, 14, 16}},
      {{{"(banana | grape) lemon", kRawQueryKind}}, any, {7, 9}},
      {{{"apple (cherry | lemon)", kRawQueryKind}}, any, {2, 7, 15}},
      {{{"mango | lemon cherry", kRawQueryKind}}, any, {5, 6, 11, 12, 15, 16}},
      {{{"\"grape\"", kRawQueryKind}}, any, {3, 9, 13, 16}},
      // Criteria of the body, of text fields and of the category field.
      {{{"cherry", fldBody}, {"budget", fldBody}}, any, {18}},
      {{{"quarterly", fldSubject}}, any, {6, 17}},
      {{{"bob", fldSender}}, any, {6, 18}},
      {{{"quarterly", fldSubject}, {"bob", fldSender}}, any, {6}},
      {{{"2", fldFileExt}}, any, {6, 17, 18}},
      {{{"cherry", fldBody}, {"2", fldFileExt}}, any, {18}},
      // Date ranges filter every kind of query.
      {{{"apple", kRawQueryKind}}, days_5_to_10, {5, 7, 10}},
      {{{"apple | grape", kRawQueryKind}}, days_5_to_10, {5, 7, 9, 10}},
      {{{"-apple", kRawQueryKind}}, days_5_to_10, {6, 8, 9}},
      {{}, days_5_to_10, {5, 6, 7, 8, 9, 10}},
      // The document's own folder, with or without its trailing slash (mail
      // has no folder).
      {{{"/home/u/docs", fldFileDir}}, any, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {{{"/home/u/docs/", fldFileDir}, {"lemon", fldBody}}, any, {4, 7, 9, 12, 15}},
      // An empty query (criteria in use, all empty) lists every document.
      {{{"", fldBody}, {"", fldSubject}},
       any,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
  };
  for (const Case& c : cases) {
    const std::string label = c.criteria.empty() ? "<no criteria>" : c.criteria[0].Text;
    SearchFixture::Outcome o = f.Run(c.criteria, c.range, 0);
    ASSERT_EQ(o.Result, ssrResultReady) << label;
    // Without a sort the result keeps ascending ids.
    EXPECT_EQ(o.Docs, c.expected) << label;
    EXPECT_TRUE(f.Listed(o.Conn->Id)) << label;
    EXPECT_EQ(o.Closed, 0) << label;
  }
}

// A query typed in capitals finds the word written with small letters and
// the other way round, for letters beyond A-Z too, in the body and in the
// text fields; accents are kept apart, never folded.
TEST(SearchStart, CapitalsBeyondAToZFindTheirSmallLetters) {
  SearchFixture f;
  EXPECT_TRUE(f.Insert(19, "Meeting in Zürich with RENÉE"));
  EXPECT_TRUE(f.Insert(20, "zurich without its umlaut"));
  EXPECT_TRUE(f.Save());
  EXPECT_TRUE(f.InsertMail(21, "ØDEGÅRD VISIT", "Renée Ødegård", "ÉTÉ"));
  struct Case {
    std::vector<TSearchCriteria> criteria;
    Ids expected;
  };
  const Case cases[] = {
      // The body, typed in capitals and in small letters.
      {{{"ZÜRICH", kRawQueryKind}}, {19}},
      {{{"zürich", kRawQueryKind}}, {19}},
      {{{"ZURICH", kRawQueryKind}}, {20}},
      // The body and the mail's sender, which raw words find too.
      {{{"renée", kRawQueryKind}}, {19, 21}},
      {{{"RENÉE", kRawQueryKind}}, {19, 21}},
      {{{"ØDEGÅRD", kRawQueryKind}}, {21}},
      // The text fields and the body as criteria.
      {{{"ødegård", fldSubject}}, {21}},
      {{{"ØDEGÅRD", fldSender}}, {21}},
      {{{"RENÉE", fldSender}}, {21}},
      {{{"été", fldBody}}, {21}},
  };
  for (const Case& c : cases) {
    SearchFixture::Outcome o = f.Run(c.criteria);
    ASSERT_EQ(o.Result, ssrResultReady) << c.criteria[0].Text;
    EXPECT_EQ(o.Docs, c.expected) << c.criteria[0].Text;
  }
}

namespace {

// What a result holds of each item: id, weight and positions.
struct ItemSeen {
  int32_t DocId, Weight;
  std::vector<uint16_t> Positions;
  bool operator==(const ItemSeen&) const = default;
};

std::vector<ItemSeen> ItemsOf(const TFINDDOCS& r) {
  std::vector<ItemSeen> out;
  for (int32_t i = 0; i < r.Count(); ++i) {
    ItemSeen s{r.Item(i).DocId, r.Item(i).Weight, {}};
    for (int32_t j = 0; j < r.Item(i).PosCount; ++j) s.Positions.push_back(r.GetPosition(i, j));
    out.push_back(s);
  }
  return out;
}

}  // namespace

// A search of one term walks its postings straight into the result; what it
// leaves must be what the term's set and the one-pass intersection give, in
// every source, with deletions and date ranges, for body and field terms.
TEST(SearchStart, AOneTermSearchEqualsTheLookupAndTheIntersection) {
  SearchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.DeleteDocs({2, 13}));
  const TSearchDateRange any{};
  const TSearchDateRange days_5_to_16{45005.0, 45016.5, true};
  struct Case {
    TSearchCriteria criteria;
    TSearchDateRange range;
  } cases[] = {
      {{"apple", kRawQueryKind}, any},  {{"apple", kRawQueryKind}, days_5_to_16},
      {{"cherry", kRawQueryKind}, any}, {{"grape grape", kRawQueryKind}, any},
      {{"zebra", kRawQueryKind}, any},  {{"budget", kRawQueryKind}, any},
      {{"quarterly", fldSubject}, any}, {{"bob", fldSender}, days_5_to_16},
      {{"2", fldFileExt}, any},
  };
  auto general = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  for (const Case& c : cases) {
    SearchFixture::Outcome o = f.Run({c.criteria}, c.range, 0);
    ASSERT_EQ(o.Result, ssrResultReady) << c.criteria.Text;
    // Both connection locks in list order, the order in which the writers
    // take them: the general connection was opened first.
    platform::RecursiveLockGuard h(general->Lock);
    platform::RecursiveLockGuard g(o.Conn->Lock);
    ASSERT_EQ(o.Conn->Terms.size(), 1u) << c.criteria.Text;
    const TQueryTerm& searched = *o.Conn->Terms[0];

    general->Terms.clear();
    general->DateRange = c.range;
    auto t = std::make_unique<TQueryTerm>();
    t->WordId = searched.WordId;
    t->Field = searched.Field;
    ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(general.get(), *t, false)) << c.criteria.Text;
    general->Terms.push_back(std::move(t));
    New_Search_SEARCH_AND_DOCS_Fast(f.indx->SearchSide(), *general);
    EXPECT_EQ(ItemsOf(o.Conn->Result), ItemsOf(general->Result)) << c.criteria.Text;
    EXPECT_EQ(searched.Index, general->Terms[0]->Index) << c.criteria.Text;
  }
  // A word whose every document is deleted finds nothing.
  {
    TIndxLockGuard lock(f.indx->Store(), TIndxLockKind::Full);
    TSearchDocRec rec;
    int32_t index = -1;
    ASSERT_TRUE(f.indx->Store().GetSearchDocs().FindDocById(5, rec, index));
    ASSERT_TRUE(f.indx->Store().GetSearchDocs().DeleteDoc(index));
  }
  SearchFixture::Outcome none = f.Query("zebra");
  EXPECT_EQ(none.Result, ssrNothingFound);
  EXPECT_EQ(none.Conn, nullptr);
  f.indx->CloseSearchConnections("");
}

TEST(SearchStart, EveryFailedSearchClosesItsConnection) {
  SearchFixture f;
  struct Case {
    std::string raw;
    int expected;
  };
  const Case cases[] = {
      {"apple nosuchword", ssrNothingFound},  // the fast path stops at the missing word
      {"nosuchword", ssrNothingFound},
      {"zebra banana", ssrNothingFound},  // both found, no common document
      {"zebra -mango", ssrNothingFound},  // the tree leaves nothing
      {"nosuchword | otherword", ssrNothingFound},
      // The only field operands are the builder's own: a field mark typed
      // into the query text does not reach the subject field.
      {"\"4\x01quarterly\"", ssrNothingFound},
      {"apple)", ssrNoQuery},  // unmatched ")" at the top level
      {"(apple", ssrNoQuery},
      {"\"apple", ssrNoQuery},  // open phrase
      {"-", ssrNoQuery},        // separators only
      {"()", ssrNoQuery},       // no term
  };
  // A first search opens the connection whose id each failed case reuses.
  SearchFixture::Outcome first = f.Query("apple");
  ASSERT_EQ(first.Result, ssrResultReady);
  std::string id = first.Conn->Id;
  for (const Case& c : cases) {
    SearchFixture::Outcome o = f.Run({{c.raw, kRawQueryKind}}, {}, 0, id);
    EXPECT_EQ(o.Result, c.expected) << c.raw;
    EXPECT_EQ(o.Conn, nullptr) << c.raw;
    EXPECT_EQ(o.Closed, 1) << c.raw;
    EXPECT_FALSE(f.Listed(id)) << c.raw;
    // The next search gets a connection with a new id.
    SearchFixture::Outcome again = f.Run({{"apple", kRawQueryKind}}, {}, 0, id);
    ASSERT_EQ(again.Result, ssrResultReady) << c.raw;
    EXPECT_NE(again.Conn->Id, id) << c.raw;
    id = again.Conn->Id;
  }
  EXPECT_EQ(f.indx->Store().SearchConnectionCount(), 1u);
}

TEST(SearchStart, CriteriaOfUnknownKindsAloneFindNothing) {
  SearchFixture f;
  const std::vector<std::vector<TSearchCriteria>> queries = {
      {{"apple", 20}},
      {{"apple", -2}, {"banana", 99}},
      {{"apple", 20}, {"", fldBody}},  // the known criterion is empty
  };
  for (const auto& q : queries) {
    SearchFixture::Outcome o = f.Run(q);
    EXPECT_EQ(o.Result, ssrNoQuery) << q.size();
    EXPECT_TRUE(o.Docs.empty()) << q.size();
    EXPECT_EQ(o.Conn, nullptr) << q.size();
    EXPECT_EQ(o.Closed, 1) << q.size();
  }
  // Beside a known criterion with text, an unknown one is only left out.
  SearchFixture::Outcome o = f.Run({{"x", 20}, {"zebra", fldBody}});
  ASSERT_EQ(o.Result, ssrResultReady);
  EXPECT_EQ(o.Docs, Ids{5});
}

// Documents below /home/u/docs/ carry its folder chain as the walker makes
// it; a folder criterion finds them however the folder is spelt.
TEST(SearchStart, FolderCriteriaFindTheFolderHoweverItIsSpelt) {
  IndxFixture f;
  const char* paths[] = {"/home/u/docs/a.txt", "/home/u/docs/sub/b.txt", "/home/u/docsx/c.txt",
                         "/home/u/d.txt", "//home/u/docs/e.txt"};
  for (int n = 1; n <= 5; ++n) {
    TSpiderFile d = f.Doc(n, "word" + std::to_string(n));
    d.Path = paths[n - 1];
    d.Live = true;
    GetDirIds(FileDirValue(d.Path), d.FolderIds);
    ASSERT_TRUE(f.indx->PROC_INSERT_DOC(nullptr, d, -1));
  }
  struct Case {
    TSearchCriteria criterion;
    Ids expected;
  } cases[] = {
      {{"/home/u/docs", fldGFileDir}, {1, 2, 5}},  {{"/home/u/docs/", fldGFileDir}, {1, 2, 5}},
      {{"//home/u/docs", fldGFileDir}, {1, 2, 5}}, {{"/home/u", fldGFileDir}, {1, 2, 3, 4, 5}},
      {{"/home/u/docs/sub", fldGFileDir}, {2}},    {{"/home/u/docs", fldFileDir}, {1, 5}},
      {{"/home/u/docs/", fldFileDir}, {1, 5}},     {{"/home/u", fldFileDir}, {4}},
  };
  DoorSearchOptions options;
  options.UserName = "1";
  for (const Case& k : cases) {
    const DoorSearchResult found = DoorSearch(*f.indx, {k.criterion}, options);
    ASSERT_EQ(found.Result, ssrResultReady) << k.criterion.Text << " kind " << k.criterion.Kind;
    EXPECT_EQ(found.Ids, k.expected) << k.criterion.Text << " kind " << k.criterion.Kind;
  }
}

TEST(SearchStart, AnEmptyIndexHasNothingToList) {
  IndxFixture f;
  TSearchCriterias c;
  int closed = 0;
  EXPECT_EQ(New_Search_Start_With_Empty(f.indx->SearchSide(), "", "1", c, 1, {}, -1, 1, -1, nullptr,
                                        [&](TIndx_Search* conn) { closed += conn == nullptr; }),
            ssrNothingFound);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0);
}

TEST(SearchStart, DeletedDocumentsAreLeftOutOfEveryDocumentAndOfNot) {
  SearchFixture f;
  ASSERT_NO_FATAL_FAILURE(f.DeleteDocs({4, 14}));
  EXPECT_EQ(f.Run({{"", fldBody}}).Docs,
            (Ids{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18}));
  EXPECT_EQ(f.Query("-apple").Docs, (Ids{3, 6, 8, 9, 11, 12, 16, 18}));
  EXPECT_EQ(f.Query("banana").Docs, (Ids{1, 3, 7, 11}));
}

TEST(SearchStart, WithoutOpenFilesTheSearchEndsWithCode2) {
  SearchFixture f;
  f.indx->Store().New_Indx_Close_Files(true);
  SearchFixture::Outcome o = f.Query("apple");
  EXPECT_EQ(o.Result, ssrNoConnection);
  EXPECT_EQ(o.Closed, 1);
  EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0);
}

TEST(SearchStart, ConnectionsAreReportedAndReused) {
  SearchFixture f;
  TSearchCriterias c;
  c[0] = {"apple", kRawQueryKind};
  std::vector<std::string> created;
  std::vector<std::string> told;
  auto on_new = [&](const std::string& id) { created.push_back(id); };
  auto on_conn = [&](TIndx_Search* conn) { told.push_back(conn ? conn->Id : "nil"); };
  std::shared_ptr<TIndx_Search> served;
  ASSERT_EQ(New_Search_Start_With_Empty(f.indx->SearchSide(), "", "1", c, 1, {}, -1, 1, -1, on_new,
                                        on_conn, &served),
            ssrResultReady);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(served->Id, created[0]);
  EXPECT_EQ(told, std::vector<std::string>{created[0]});
  EXPECT_EQ(served->UserName, "1");
  // Terms stay for the hit lists; their sets are gone.
  ASSERT_EQ(served->Terms.size(), 1u);
  EXPECT_EQ(served->Terms[0]->Docs, nullptr);

  c[0] = {"banana", kRawQueryKind};
  std::shared_ptr<TIndx_Search> again;
  ASSERT_EQ(New_Search_Start_With_Empty(f.indx->SearchSide(), created[0], "1", c, 1, {}, -1, 1, -1,
                                        on_new, on_conn, &again),
            ssrResultReady);
  EXPECT_EQ(again, served);
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(told, (std::vector<std::string>{created[0], created[0]}));
  EXPECT_EQ(again->Result.Count(), 5);
  f.indx->CloseSearchConnections("");
}

TEST(SearchStart, TheMainConnectionGetsReadBuffers) {
  SearchFixture f;
  SearchFixture::Outcome first = f.Query("apple");
  ASSERT_EQ(first.Result, ssrResultReady);
  EXPECT_FALSE(first.Conn->Bins.Allocated);
  f.indx->Store().SetMainConnectionId(first.Conn->Id);
  SearchFixture::Outcome main = f.Run({{"apple", kRawQueryKind}}, {}, 0, first.Conn->Id);
  ASSERT_EQ(main.Result, ssrResultReady);
  EXPECT_TRUE(main.Conn->Bins.Allocated);
  EXPECT_EQ(main.Conn->Bins.Buf2.size(), 3328u);
}

TEST(SearchStart, ResultOrders) {
  SearchFixture f;
  // By weight: heaviest first, and the words' weights are real ones.
  SearchFixture::Outcome w = f.Query("apple | cherry", {}, kSearchSortByWeight);
  ASSERT_EQ(w.Result, ssrResultReady);
  EXPECT_EQ(Sorted(w.Docs), (Ids{1, 2, 3, 5, 7, 8, 10, 12, 13, 15, 17, 18}));
  for (int32_t i = 0; i < w.Conn->Result.Count(); ++i) {
    EXPECT_GT(w.Conn->Result.Item(i).Weight, 1);
    if (i > 0) {
      EXPECT_GE(w.Conn->Result.Item(i - 1).Weight, w.Conn->Result.Item(i).Weight);
    }
  }
  EXPECT_EQ(w.Conn->SortState, 1);
  // A document holding both words weighs more than any holding one.
  const Ids both{2, 15};
  EXPECT_TRUE(std::find(both.begin(), both.end(), w.Docs[0]) != both.end()) << w.Docs[0];
  EXPECT_TRUE(std::find(both.begin(), both.end(), w.Docs[1]) != both.end()) << w.Docs[1];

  // By date: newest first (here the highest ids).
  SearchFixture::Outcome d = f.Query("apple | cherry", {}, kSearchSortByDate);
  EXPECT_EQ(d.Docs, (Ids{18, 17, 15, 13, 12, 10, 8, 7, 5, 3, 2, 1}));
  EXPECT_EQ(d.Conn->SortState, 2);

  // The fast path weights too; an empty query does not.
  SearchFixture::Outcome fast = f.Query("apple lemon", {}, kSearchSortByWeight);
  EXPECT_EQ(Sorted(fast.Docs), (Ids{7, 15}));
  EXPECT_GT(fast.Conn->Result.Item(0).Weight, 1);
  SearchFixture::Outcome all = f.Run({{"", fldBody}}, {}, kSearchSortByWeight);
  for (int32_t i = 0; i < all.Conn->Result.Count(); ++i)
    EXPECT_EQ(all.Conn->Result.Item(i).Weight, 1);
  // Field words never weigh.
  SearchFixture::Outcome field = f.Run({{"quarterly", fldSubject}}, {}, kSearchSortByWeight);
  for (int32_t i = 0; i < field.Conn->Result.Count(); ++i)
    EXPECT_EQ(field.Conn->Result.Item(i).Weight, 1);
}

TEST(SearchStart, TheSelectedDocumentStaysSelected) {
  SearchFixture f;
  SearchFixture::Outcome first = f.Query("apple", {}, kSearchSortByDate);
  ASSERT_EQ(first.Docs, (Ids{17, 15, 13, 10, 7, 5, 2, 1}));
  const std::string id = first.Conn->Id;
  // Row 2 shows document 13; in the new result it is on row 3.
  SearchFixture::Outcome o =
      f.Run({{"apple | grape", kRawQueryKind}}, {}, kSearchSortByDate, id, 2);
  ASSERT_EQ(o.Docs, (Ids{17, 16, 15, 13, 10, 9, 7, 5, 3, 2, 1}));
  EXPECT_EQ(o.Conn->SelectedIndex, 3);
  // A result without it selects nothing; so does no selection at all.
  o = f.Run({{"banana", kRawQueryKind}}, {}, kSearchSortByDate, id, 3);
  EXPECT_EQ(o.Conn->SelectedIndex, -1);
  o = f.Run({{"apple", kRawQueryKind}}, {}, kSearchSortByDate, id, -1);
  EXPECT_EQ(o.Conn->SelectedIndex, -1);
  // A row beyond the old result remembers nothing.
  o = f.Run({{"apple", kRawQueryKind}}, {}, kSearchSortByDate, id, 50);
  EXPECT_EQ(o.Conn->SelectedIndex, -1);
}

TEST(SearchStart, StepsAreLogged) {
  SearchFixture f;
  TempDir logs;
  f.conf.Log.SetFolder(logs.str());
  f.conf.Log.SetEnabled(true);
  f.Query("apple nosuchword");
  std::ifstream in(f.conf.Log.FileName(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  size_t at = 0;
  for (const char* line :
       {"[SEARCH_START] New_Search_Start_With_Empty", "[SEARCH_START] Try Get Connection By Id",
        "[SEARCH_START] Get Connection By Id", "[SEARCH_START] Connection is Normal",
        "[SEARCH_START] QParser to parse criterias", "[SEARCH_START] Begin Searching Words",
        "[SEARCH_START] Word not found and fastand, so try Close and exit",
        "[SEARCH_START] Close and exit"}) {
    const size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << line;
    at = next + 1;
  }
  EXPECT_EQ(log.find("[SEARCH_START] End Searching Words"), std::string::npos);
}
