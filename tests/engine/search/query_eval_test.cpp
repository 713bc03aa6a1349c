// Tree evaluation over the terms' sets, the NOT base set, the weights and
// the one-pass intersection, on a small indexed fixture.
#include "engine/search/query_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/search/indx_search.h"
#include "test_support/store_door.h"

namespace {

using Ids = std::vector<int32_t>;

struct EvalFixture : IndxFixture {
  std::shared_ptr<TIndx_Search> conn;
  EvalFixture() {
    // 1: alpha bravo, 2: alpha, 3: bravo charlie, 4: alpha charlie
    EXPECT_TRUE(Insert(1, "alpha bravo"));
    EXPECT_TRUE(Insert(2, "alpha"));
    EXPECT_TRUE(Save());
    EXPECT_TRUE(Insert(3, "bravo charlie"));
    EXPECT_TRUE(Insert(4, "alpha charlie"));
    conn = indx->GetOrOpenConnection("", "", nullptr, nullptr);
  }
  TQueryTerm* Term(const std::string& w, bool negated_only = false) {
    auto t = std::make_unique<TQueryTerm>();
    t->WordId = WordId(w);
    t->NegatedOnly = negated_only;
    indx->New_Search_WORD_DOCS(conn.get(), *t, false);
    conn->Terms.push_back(std::move(t));
    return conn->Terms.back().get();
  }
  Ids Eval(const TQueryNode& node) {
    std::unique_ptr<TFINDDOCS> owned;
    conn->NotBaseComputed = false;
    TFINDDOCS* r = QParser_Execute(indx->SearchSide(), *conn, &node, owned);
    Ids out;
    if (r)
      for (int32_t i = 0; i < r->Count(); ++i) out.push_back(r->Item(i).DocId);
    return out;
  }
};

TQueryNode Node(int32_t op, std::vector<std::pair<TQueryTerm*, bool>> terms) {
  TQueryNode n;
  n.Operator = op;
  for (auto& [t, neg] : terms) AddTermChild(n, t, neg);
  return n;
}

}  // namespace

TEST(QueryEval, TreesOverTheFixture) {
  EvalFixture f;
  TQueryTerm* a = f.Term("alpha");
  TQueryTerm* b = f.Term("bravo");
  TQueryTerm* c = f.Term("charlie");
  TQueryTerm* z = f.Term("zulu");
  EXPECT_EQ(f.Eval(Node(qoAnd, {{a, false}, {b, false}})), (Ids{1}));
  EXPECT_EQ(f.Eval(Node(qoOr, {{b, false}, {c, false}})), (Ids{1, 3, 4}));
  EXPECT_EQ(f.Eval(Node(qoAnd, {{a, false}, {b, true}})), (Ids{2, 4}));
  EXPECT_EQ(f.Eval(Node(qoAnd, {{a, true}})), (Ids{3}));            // NOT alpha
  EXPECT_EQ(f.Eval(Node(qoAnd, {{z, true}})), (Ids{1, 2, 3, 4}));   // NOT of nothing
  EXPECT_EQ(f.Eval(Node(qoAnd, {{a, false}, {z, false}})), Ids{});  // a plain empty operand
  EXPECT_EQ(f.Eval(Node(qoAnd, {{a, false}, {z, true}})), (Ids{1, 2, 4}));
  EXPECT_EQ(f.Eval(Node(qoOr, {{z, false}, {c, false}})), (Ids{3, 4}));
  EXPECT_EQ(f.Eval(Node(qoNone, {{c, false}})), (Ids{3, 4}));
  EXPECT_EQ(f.Eval(Node(qoNone, {{a, false}, {c, false}})), Ids{});
  // (bravo | charlie) alpha
  TQueryNode root;
  root.Operator = qoAnd;
  AddNodeChild(root, std::make_unique<TQueryNode>(Node(qoOr, {{b, false}, {c, false}})), false);
  AddTermChild(root, a, false);
  EXPECT_EQ(f.Eval(root), (Ids{1, 4}));
}

TEST(QueryEval, WeightsAndTheFastIntersection) {
  EvalFixture f;
  TQueryTerm* a = f.Term("alpha");
  TQueryTerm* c = f.Term("charlie");
  New_Search_SEARCH_AND_DOCS_Fast(f.indx->SearchSide(), *f.conn);
  TFINDDOCS& r = f.conn->Result;
  ASSERT_EQ(r.Count(), 1);
  EXPECT_EQ(r.Item(0).DocId, 4);
  // The positions become the term indexes and the best window's edges.
  ASSERT_EQ(r.Item(0).PosCount, 4);
  EXPECT_EQ(r.GetPosition(0, 0), 0);
  EXPECT_EQ(r.GetPosition(0, 1), 1);
  EXPECT_LE(r.GetPosition(0, 2), r.GetPosition(0, 3));
  EXPECT_EQ(a->Index, 0);
  EXPECT_EQ(c->Index, 1);

  // CalcWeights over a copied result weights each item from the terms it holds.
  f.conn->Result.Clear();
  ASSERT_TRUE(f.conn->Result.SetSize(4, TFINDDOCS::kNoPositions, false));
  for (int32_t id : {1, 2, 3, 4}) f.conn->Result.Add(TFindDocItem{id, 0, 0, 1}, false);
  CalcWeights(f.indx->SearchSide(), *f.conn);
  EXPECT_EQ(r.Item(3).PosCount, 4);  // document 4: both terms and two edges
  EXPECT_EQ(r.Item(1).PosCount, 3);  // document 2: alpha alone
  EXPECT_EQ(r.GetPosition(1, 0), 0);
  EXPECT_EQ(r.Item(2).PosCount, 3);  // document 3: charlie alone
  EXPECT_EQ(r.GetPosition(2, 0), 1);
  for (int32_t i = 0; i < 4; ++i) EXPECT_NE(r.Item(i).Weight, 1) << i;
}

TEST(QueryEval, WeightStaysFiniteAndSaturates) {
  TQueryTerm t;
  t.Index = 0;
  t.DocCount = 0;  // no documents counted: taken as 1
  t.Docs = std::make_unique<TFINDDOCS>();
  ASSERT_TRUE(t.Docs->SetSize(1, 4, true));
  uint16_t* dest = nullptr;
  ASSERT_TRUE(t.Docs->AppendItem(1, 2, true, dest));
  dest[0] = 3, dest[1] = 9;
  TFINDDOCS result;
  ASSERT_TRUE(result.SetSize(1, 8, false));
  result.Add(TFindDocItem{1, 0, 0, 1}, false);
  struct Case {
    TWeightStats stats;
    int32_t doc_length;
  };
  const Case cases[] = {
      {{1, 1.0}, 1},
      {{std::numeric_limits<int32_t>::max(), 1e-300}, 1000},  // tiny average: huge dl/avg
      {{std::numeric_limits<int64_t>::max(), 1.0}, 1},        // log of a huge N
  };
  for (const Case& c : cases) {
    CalcDocWeight(c.stats, c.doc_length, {&t}, result, 0);
    const int32_t w = result.Item(0).Weight;
    EXPECT_GE(w, 0);
  }
  // A log10(N / df) of 18 times 1e8 is past 2^31: saturated, not wrapped.
  CalcDocWeight({std::numeric_limits<int64_t>::max(), 1.0}, 1, {&t}, result, 0);
  EXPECT_EQ(result.Item(0).Weight, std::numeric_limits<int32_t>::max());

  // An index that is not open counts N as 1, and a wrapped total stays positive.
  IndxFixture f;
  StorePeer(*f.indx).SetTotalChars(-100);
  TWeightStats st = ReadWeightStats(f.indx->SearchSide());
  EXPECT_GE(st.LiveDocs, 1);
  EXPECT_GT(st.AvgLength, 0.0);
  EXPECT_TRUE(std::isfinite(st.AvgLength));
}

TEST(QueryEval, TheAverageLengthUsesTheWholeCharacterTotal) {
  EvalFixture f;  // four live documents
  // Avg = (Trunc(total / 100) + 1) / N.
  struct Case {
    int64_t total;
    double average;
  } cases[] = {
      {1000, 2.75},
      {(int64_t{1} << 31) + 100, 21474838.0 / 4},
      {(int64_t{1} << 32) + 200, 42949675.0 / 4},  // past 4 GB of text
      {int64_t{5} << 32, 214748365.0 / 4},
  };
  for (const Case& c : cases) {
    StorePeer(*f.indx).SetTotalChars(c.total);
    const TWeightStats st = ReadWeightStats(f.indx->SearchSide());
    EXPECT_EQ(st.LiveDocs, 4) << c.total;
    EXPECT_DOUBLE_EQ(st.AvgLength, c.average) << c.total;
  }
}

namespace {

// Text of n copies of Unit separated by spaces.
std::string Repeat(const std::string& unit, int n) {
  std::string t;
  for (int i = 0; i < n; ++i) t += unit + " ";
  return t;
}

struct Weighted {
  int32_t DocId, Weight;
  std::vector<uint16_t> Positions;
  bool operator==(const Weighted&) const = default;
};

std::vector<Weighted> WeightsOf(const TFINDDOCS& r) {
  std::vector<Weighted> out;
  for (int32_t i = 0; i < r.Count(); ++i) {
    Weighted w{r.Item(i).DocId, r.Item(i).Weight, {}};
    for (int32_t j = 0; j < r.Item(i).PosCount; ++j) w.Positions.push_back(r.GetPosition(i, j));
    out.push_back(w);
  }
  return out;
}

void PrintTo(const Weighted& w, std::ostream* os) {
  *os << "{" << w.DocId << ", " << w.Weight << ", {";
  for (uint16_t p : w.Positions) *os << p << ",";
  *os << "}}";
}

}  // namespace

// The exact weights and best-window edges of a fixture whose documents differ
// in length, term frequency and distances, one of them long enough to hit the
// bound on measured windows. Pins the floating-point result of the weighting
// so that a faster formulation cannot drift by a rounding step.
TEST(QueryEval, WeightsOfAFixtureArePinned) {
  IndxFixture f;
  // Positions count 100-character blocks, so the pads set the distances.
  const std::string pad30 = Repeat("pad", 30);
  const std::string docs[] = {
      "",
      "alpha bravo charlie",
      "alpha " + pad30 + "bravo " + pad30 + "charlie " + Repeat("pad", 10) + "alpha bravo",
      Repeat("alpha " + pad30 + "bravo " + pad30 + "charlie " + pad30, 150) + "charlie bravo alpha",
      "alpha " + Repeat("pad", 400),
      "bravo charlie " + Repeat("pad", 60) + "alpha",
      Repeat("pad", 200) + "charlie bravo alpha alpha",
      "charlie " + pad30 + "bravo " + pad30 + "alpha",
      "pad bravo",
      "pad charlie charlie",
      "pad pad",
  };
  for (int n = 1; n <= 10; ++n) {
    ASSERT_TRUE(f.Insert(n, docs[n]));
    if (n == 4) {
      ASSERT_TRUE(f.Save());
    }
  }
  auto conn = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  for (const char* w : {"alpha", "bravo", "charlie"}) {
    auto t = std::make_unique<TQueryTerm>();
    t->WordId = f.WordId(w);
    ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(conn.get(), *t, false)) << w;
    conn->Terms.push_back(std::move(t));
  }

  // Document 3 ends with the three words side by side, but the sweep stops
  // at its 400th window before it gets there.
  const std::vector<Weighted> all_three = {
      {1, 46777282, {0, 1, 2, 1, 1}},  {2, 62275837, {0, 1, 2, 4, 4}},
      {3, 129433480, {0, 1, 2, 4, 6}}, {5, 42736996, {0, 1, 2, 1, 4}},
      {6, 54491818, {0, 1, 2, 9, 9}},  {7, 42736996, {0, 1, 2, 1, 4}},
  };
  New_Search_SEARCH_AND_DOCS_Fast(f.indx->SearchSide(), *conn);
  EXPECT_EQ(WeightsOf(conn->Result), all_three);

  conn->Result.Clear();
  ASSERT_TRUE(conn->Result.SetSize(10, TFINDDOCS::kNoPositions, false));
  for (int32_t id = 1; id <= 10; ++id) conn->Result.Add(TFindDocItem{id, 0, 0, 1}, false);
  CalcWeights(f.indx->SearchSide(), *conn);
  std::vector<Weighted> each = all_three;
  each.insert(each.begin() + 3, {4, 15564804, {0, 1, 1}});
  each.push_back({8, 15592427, {1, 1, 1}});
  each.push_back({9, 23350115, {2, 1, 1}});
  each.push_back({10, 1, {}});  // none of the words: left as it was
  EXPECT_EQ(WeightsOf(conn->Result), each);
}
