// Intersection, union and difference of found-document sets.
#include "engine/search/set_operations.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<TFINDDOCS> SetOf(const std::vector<int32_t>& ids) {
  auto s = std::make_unique<TFINDDOCS>();
  // The size asked for is at least one, so an empty id list still requests room for one item.
  EXPECT_TRUE(s->SetSize(static_cast<int32_t>(std::max<size_t>(ids.size(), 1)),
                         TFINDDOCS::kNoPositions, true));
  for (int32_t id : ids) {
    TFindDocItem item;
    item.DocId = id;
    // Every input item weighs 7 while the results are expected to weigh 1, so a weight carried
    // over from an input would show.
    item.Weight = 7;
    s->Add(item, true);
  }
  return s;
}

// A null set reads as an empty list, which lets a case with no common id compare equal to {}.
std::vector<int32_t> IdsOf(const TFINDDOCS* s) {
  std::vector<int32_t> out;
  if (s)
    for (int32_t i = 0; i < s->Count(); ++i) out.push_back(s->Item(i).DocId);
  return out;
}

using Ids = std::vector<int32_t>;

}  // namespace

TEST(SetOperations, AndOrTables) {
  struct Case {
    std::vector<Ids> inputs;
    Ids and_result;
    Ids or_result;
  };
  // Ids ascend in the inputs and in both results. In the row {8, 9, 10}, {1, 2, 10}, {10, 11} only
  // 10 is in all three sets, and the union starts with 1 from the second set.
  const Case cases[] = {
      {{{1, 5, 9}, {5, 9, 12}}, {5, 9}, {1, 5, 9, 12}},
      {{{1, 3}, {2, 3}, {3}}, {3}, {1, 2, 3}},
      {{{1, 4}, {2, 4}}, {4}, {1, 2, 4}},
      {{{1, 2}, {3, 4}}, {}, {1, 2, 3, 4}},
      {{{2, 4, 6}, {3, 4, 6}}, {4, 6}, {2, 3, 4, 6}},
      {{{1, 2, 3, 10}, {5, 10}}, {10}, {1, 2, 3, 5, 10}},
      {{{8, 9, 10}, {1, 2, 10}, {10, 11}}, {10}, {1, 2, 8, 9, 10, 11}},
      {{{1, 2, 3, 4, 5, 6, 7, 8}, {2, 4, 6, 8}, {4, 8}}, {4, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<TFINDDOCS>> sets;
    std::vector<TFINDDOCS*> ptrs;
    for (const Ids& ids : c.inputs) {
      sets.push_back(SetOf(ids));
      ptrs.push_back(sets.back().get());
    }
    std::unique_ptr<TFINDDOCS> owned;
    TFINDDOCS* r = AndDocs(ptrs, owned);
    EXPECT_EQ(IdsOf(r), c.and_result);
    // An intersection with no members must give no set at all, so the owner stays null.
    EXPECT_EQ(owned.get() != nullptr, !c.and_result.empty());
    // The owner is reused here, so the intersection has to be checked before this call replaces
    // it.
    r = OrDocs(ptrs, owned);
    EXPECT_EQ(IdsOf(r), c.or_result);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, owned.get());
    for (int32_t i = 0; i < r->Count(); ++i) {
      EXPECT_EQ(r->Item(i).Weight, 1);
      EXPECT_EQ(r->Item(i).PosCount, 0);
    }
    // The result is hashed, so it can enter the next operation.
    int32_t index = -1;
    EXPECT_TRUE(r->Find(c.or_result.back(), index));
    EXPECT_EQ(index, r->Count() - 1);
  }
}

TEST(SetOperations, OneOrNoSetAndEmptyInputs) {
  auto a = SetOf({1, 2});
  std::unique_ptr<TFINDDOCS> owned;
  // A lone set comes back as the same object with nothing owned, so the result lives only as long
  // as the input.
  EXPECT_EQ(AndDocs({a.get()}, owned), a.get());
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(OrDocs({a.get()}, owned), a.get());
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(AndDocs({}, owned), nullptr);
  EXPECT_EQ(OrDocs({}, owned), nullptr);
  // A null input empties the intersection, while the union below skips it and returns the one set
  // left.
  EXPECT_EQ(AndDocs({a.get(), nullptr}, owned), nullptr);
  EXPECT_EQ(OrDocs({nullptr, a.get()}, owned), a.get());
}

TEST(SetOperations, Difference) {
  auto pos = SetOf({1, 2, 3});
  auto neg = SetOf({2});
  std::unique_ptr<TFINDDOCS> owned;
  TFINDDOCS* r = NotDocs(pos.get(), neg.get(), owned);
  EXPECT_EQ(IdsOf(r), (Ids{1, 3}));
  EXPECT_EQ(r, owned.get());
  EXPECT_EQ(r->Item(0).Weight, 1);

  // The owner still holds {1, 3} from the call above; returning pos itself must also clear it.
  EXPECT_EQ(NotDocs(pos.get(), nullptr, owned), pos.get());
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(NotDocs(nullptr, neg.get(), owned), nullptr);

  auto all = SetOf({1, 2, 3});
  // Removing every id gives null, not a set with no items.
  EXPECT_EQ(NotDocs(pos.get(), all.get(), owned), nullptr);
  EXPECT_EQ(owned, nullptr);

  // Once the negative set holds no larger id the rest is taken unprobed.
  auto low = SetOf({1});
  auto many = SetOf({1, 5, 6, 7});
  EXPECT_EQ(IdsOf(NotDocs(many.get(), low.get(), owned)), (Ids{5, 6, 7}));
}
