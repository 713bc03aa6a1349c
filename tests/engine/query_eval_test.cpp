// Tree evaluation over the terms' sets, the NOT base set, the weights and
// the one-pass intersection, on a small indexed fixture.
#include "engine/query_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/indx_search.h"
#include "indx_fixture.h"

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
    TFINDDOCS* r = QParser_Execute(*indx, *conn, &node, owned);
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
  New_Search_SEARCH_AND_DOCS_Fast(*f.indx, *f.conn);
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
  CalcWeights(*f.indx, *f.conn);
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
      {{std::numeric_limits<int64_t>::max(), 1.0}, 1},         // log of a huge N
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
  f.indx->TotalChars = -100;
  TWeightStats st = ReadWeightStats(*f.indx);
  EXPECT_GE(st.LiveDocs, 1);
  EXPECT_GT(st.AvgLength, 0.0);
  EXPECT_TRUE(std::isfinite(st.AvgLength));
}
