// Tree evaluation over the set operations, the NOT base set, the weights and
// the one-pass intersection of an all-AND query.
#include "engine/search/query_eval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "engine/search/set_operations.h"
#include "engine/store/search_docs_memory.h"
#include "platform/little_endian.h"

namespace {

// Caps the work on one document whose terms occur very often; the narrowest window met by then is
// the one the weight uses.
constexpr int kMaxWindows = 400;

int32_t SaturatedWeight(double w) {
  // A NaN compares false with both limits below and would reach the integer cast, which is
  // undefined for it, so it is sorted out first.
  if (std::isnan(w)) return 0;
  if (w >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (w <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  // nearbyint follows the current rounding mode, by default half to even: 2.5 becomes 2 and 3.5
  // becomes 4.
  return static_cast<int32_t>(std::nearbyint(w));
}

// The result can be held by owned only when two or more sets had to be merged. A lone set is
// handed back as it is and still belongs to its term, the NOT base or a subquery, so
// QParser_Execute compares pointers to learn who owns it.
TFINDDOCS* Combine(const std::vector<TFINDDOCS*>& sets, int32_t op,
                   std::unique_ptr<TFINDDOCS>& owned) {
  owned.reset();
  if (sets.empty()) return nullptr;
  if (sets.size() == 1) return sets[0];
  return op == qoOr ? OrDocs(sets, owned) : AndDocs(sets, owned);
}

// A word repeated in the query shares one term and so one set; comparing pointers keeps that set
// from being merged with itself.
void AddOnce(std::vector<TFINDDOCS*>& list, TFINDDOCS* s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

}  // namespace

TWeightStats ReadWeightStats(TIndxSearchSide& Indx) {
  TWeightStats st;
  int64_t live = Indx.Face().Indx_Connected()
                     ? static_cast<int64_t>(Indx.Face().GetSearchDocs().Count()) -
                           Indx.Face().GetSearchDocs().DeletionsSinceLoad()
                     : 0;
  // The floor of 1 keeps the division below and the logarithm in TermIdf defined for an empty or
  // unconnected index.
  st.LiveDocs = std::max<int64_t>(live, 1);
  // The running character total, all 64 bits of it (an index can hold more
  // than 4 GB of text); a negative total read from an old header counts as 0.
  int64_t total = std::max<int64_t>(Indx.Face().GetTotalChars(), 0);
  // The average is in units of 100 characters, and the + 1 keeps it above 0 for an index without
  // text. 250,000 characters in 50 live documents give 2501 / 50 = 50.02.
  st.AvgLength = static_cast<double>(total / 100 + 1) / static_cast<double>(st.LiveDocs);
  if (!(st.AvgLength > 0)) st.AvgLength = 1.0;
  return st;
}

int32_t WeightDocLength(TIndxSearchSide& Indx, int32_t DocId) {
  TSearchDocRec rec;
  int32_t index = 0;
  if (!Indx.Face().GetSearchDocs().FindDocById(DocId, rec, index)) return 1000;
  return rec.LastBlock == 0 ? 1 : rec.LastBlock;
}

// A rare term weighs more: with 1,000 live documents a term found in 10 of them gets 2, one found
// in all of them gets 0. A DocCount of 0 counts as 1, which avoids a division by zero.
double TermIdf(const TWeightStats& Stats, const TQueryTerm& Term) {
  const double df = std::max(Term.DocCount, 1);
  return std::log10(static_cast<double>(Stats.LiveDocs) / df);
}

namespace {

// The weight of one document from the counts Cnt[0 .. n) and the positions
// PosAt(k, j) (position j of term k) of its weight terms; see the header.
// Scratch's J and BestPos hold at least n entries.
template <class PosAt>
void WeighDocument(const TWeightStats& Stats, int32_t DocLength, size_t n, const int32_t* cnt,
                   const PosAt& pos_at, const std::vector<TQueryTerm*>& Terms,
                   const std::vector<double>& Idf, TWeightScratch& Scratch, TFINDDOCS& Result,
                   int32_t ItemIndex) {
  int32_t* j = Scratch.J.data();
  int32_t* best_pos = Scratch.BestPos.data();
  bool all_have_positions = true;
  for (size_t k = 0; k < n; ++k) {
    j[k] = 0;
    best_pos[k] = 0;
    // One term without positions here rules out a window: best, lo and hi then stay 0 and the sum
    // is not damped.
    if (cnt[k] <= 0) all_have_positions = false;
  }
  int64_t best = 0;
  int32_t lo = 0, hi = 0;
  if (all_have_positions) {
    auto at = [&](size_t k) { return pos_at(k, j[k]); };
    // mn and mx are the smallest and largest of the terms' current positions, a and z the terms
    // holding them; 0 in mn means that none has been taken yet.
    int32_t mn = 0, mx = 0;
    size_t a = 0, z = 0;
    for (size_t k = 0; k < n; ++k) {
      int32_t p = pos_at(k, 0);
      if (mn == 0 || p < mn) mn = p, a = k;
      if (p > mx) mx = p, z = k;
    }
    best = -1;
    // Copies the positions under the current j, so it has to run before j moves on. Of two equally
    // narrow windows the earlier one stays.
    auto record = [&](int32_t width) {
      if (best == -1 || width < best) {
        best = width;
        for (size_t k = 0; k < n; ++k) best_pos[k] = at(k);
      }
    };
    int windows = 1;
    // Each round moves the term at the left edge to its next position, which relies on ascending
    // positions. With one term at 3 and 20 and another at 10 and 22, the windows are 3 to 10
    // (width 7), 10 to 20 (width 10) and, recorded after the loop, 20 to 22 (width 2), so lo is 20
    // and hi is 22.
    for (;;) {
      if (j[a] + 1 >= cnt[a]) break;
      int32_t next = pos_at(a, j[a] + 1);
      // mn2 and a2 become the left edge once term a has moved away: the smallest position among
      // the other terms, or mx when none is smaller.
      int32_t mn2 = mx;
      size_t a2 = z;
      for (size_t k = 0; k < n; ++k)
        if (k != a && at(k) < mn2) mn2 = at(k), a2 = k;
      if (next > mx) {
        // Term a would jump past the right edge, so the window cannot shrink further with this
        // edge and is a candidate. A width of 0 cannot be beaten and ends the search.
        int32_t width = mx - mn;
        record(width);
        if (width == 0) break;
        if (++windows == kMaxWindows) break;
        ++j[a];
        z = a;
        a = a2;
        mn = mn2;
        mx = next;
      } else if (next > mn2) {
        // The window only shrinks here, its right edge being unchanged, so the wider one need not
        // be recorded.
        mn = mn2;
        ++j[a];
        a = a2;
      } else {
        mn = next;
        ++j[a];
      }
    }
    // Covers the window that was current when the left term ran out of positions. After the other
    // two breaks this window has been recorded already and the call changes nothing.
    record(mx - mn);
    lo = *std::min_element(best_pos, best_pos + n);
    hi = *std::max_element(best_pos, best_pos + n);
    if (best < 0) best = 0;
  }
  // The length part of the denominator is the same for every term of the
  // document; each term's idf is fixed for the search.
  const double dl = DocLength > 0 ? DocLength : 1;
  // A document of average length gets 2.0, and the length moves this only slightly: at twice the
  // average it is 2.02.
  const double length_norm = 2.0 * (1.0 - 0.01 + 0.01 * dl / Stats.AvgLength);
  double s = 0;
  for (size_t k = 0; k < n; ++k) {
    // A term without positions counts as one occurrence. At average length one occurrence
    // contributes 1 x idf and four contribute 2 x idf; the factor stays below 3 however often the
    // term occurs.
    const double tf = std::max(cnt[k], 1);
    s += Idf[k] * tf * 3.0 / (tf + length_norm);
  }
  // With an s of 2 and a window of 0 the weight is 200,000,000; a window of 100 divides that by
  // about 20. At window 0 an s above roughly 21.47 reaches the 32-bit limit.
  Result.Item(ItemIndex).Weight =
      SaturatedWeight(100000000.0 * s / std::exp(0.03 * static_cast<double>(best)));
  // Each weighted item takes n + 2 values, the figure New_Search_SEARCH_AND_DOCS_Fast reserves
  // room for.
  std::vector<uint16_t>& values = Scratch.Values;
  values.clear();
  for (size_t k = 0; k < n; ++k) values.push_back(static_cast<uint16_t>(Terms[k]->Index));
  values.push_back(static_cast<uint16_t>(lo));
  values.push_back(static_cast<uint16_t>(hi));
  Result.SetPositions(ItemIndex, values.data(), 0, static_cast<int32_t>(values.size()));
}

void GrowScratch(TWeightScratch& Scratch, size_t n) {
  // The four arrays grow together, so the size of Pos speaks for all of them. They do not shrink
  // when a later document has fewer terms.
  if (Scratch.Pos.size() >= n) return;
  Scratch.Pos.resize(n);
  Scratch.Count.resize(n);
  Scratch.J.resize(n);
  Scratch.BestPos.resize(n);
}

}  // namespace

void CalcDocWeight(const TWeightStats& Stats, int32_t DocLength,
                   const std::vector<TQueryTerm*>& Terms, const std::vector<double>& Idf,
                   TWeightScratch& Scratch, TFINDDOCS& Result, int32_t ItemIndex) {
  const size_t n = Terms.size();
  if (n == 0) return;
  GrowScratch(Scratch, n);
  const uint16_t** pos = Scratch.Pos.data();
  int32_t* cnt = Scratch.Count.data();
  // Only pointers into the terms' sets are collected, so those sets must stay unchanged until the
  // weight is done.
  for (size_t k = 0; k < n; ++k) {
    const TFINDDOCS& d = *Terms[k]->Docs;
    pos[k] = d.ItemPositions(d.Cursor);
    cnt[k] = d.Item(d.Cursor).PosCount;
  }
  WeighDocument(
      Stats, DocLength, n, cnt,
      [pos](size_t k, int32_t at) { return static_cast<int32_t>(pos[k][at]); }, Terms, Idf, Scratch,
      Result, ItemIndex);
}

void CalcDocWeightFromPostings(const TWeightStats& Stats, int32_t DocLength,
                               const std::vector<TQueryTerm*>& Term, const std::vector<double>& Idf,
                               const uint8_t* Positions, int32_t Count, TWeightScratch& Scratch,
                               TFINDDOCS& Result, int32_t ItemIndex) {
  // Any other number of terms or idf values leaves the item as it was, without a report.
  if (Term.size() != 1 || Idf.size() != 1) return;
  GrowScratch(Scratch, 1);
  const int32_t cnt = Count;
  WeighDocument(
      Stats, DocLength, 1, &cnt,
      [Positions](size_t, int32_t at) {
        return static_cast<int32_t>(platform::le::Get16(Positions + 2 * static_cast<size_t>(at)));
      },
      Term, Idf, Scratch, Result, ItemIndex);
}

void CalcDocWeight(const TWeightStats& Stats, int32_t DocLength,
                   const std::vector<TQueryTerm*>& Terms, TFINDDOCS& Result, int32_t ItemIndex) {
  std::vector<double> idf;
  for (const TQueryTerm* t : Terms) idf.push_back(TermIdf(Stats, *t));
  TWeightScratch scratch;
  CalcDocWeight(Stats, DocLength, Terms, idf, scratch, Result, ItemIndex);
}

void CalcWeights(TIndxSearchSide& Indx, TIndx_Search& Connection) {
  platform::RecursiveLockGuard g(Connection.Lock);
  std::vector<TQueryTerm*> w;
  for (size_t i = 0; i < Connection.Terms.size(); ++i) {
    TQueryTerm* t = Connection.Terms[i].get();
    if (!t || t->Field != 0 || !t->Docs || t->NegatedOnly) continue;
    // The place in Connection.Terms, not in w, is what WeighDocument writes into the item's
    // positions.
    t->Index = static_cast<int32_t>(i);
    w.push_back(t);
  }
  if (w.empty()) return;
  const TWeightStats stats = ReadWeightStats(Indx);
  // w_idf stays parallel to w, m_idf to m.
  std::vector<double> w_idf, m_idf;
  for (const TQueryTerm* t : w) w_idf.push_back(TermIdf(stats, *t));
  TWeightScratch scratch;
  std::vector<TQueryTerm*> m;
  m.reserve(w.size());
  m_idf.reserve(w.size());
  TFINDDOCS& result = Connection.Result;
  // Once no weight term is left, the remaining items keep the weight and positions they have.
  for (int32_t i = 0; i < result.Count() && !w.empty(); ++i) {
    const int32_t id = result.Item(i).DocId;
    m.clear();
    m_idf.clear();
    for (size_t k = 0; k < w.size();) {
      int32_t index = -1;
      if (!w[k]->Docs->Find(id, index)) {
        // A failed Find means that the set has nothing at this id or beyond. As the ids of Result
        // ascend, the term can be dropped for good; k stays put because the next term slides into
        // its place.
        w.erase(w.begin() + static_cast<std::ptrdiff_t>(k));
        w_idf.erase(w_idf.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (index >= 0) {
        w[k]->Docs->Cursor = index;
        m.push_back(w[k]);
        m_idf.push_back(w_idf[k]);
      }
      ++k;
    }
    if (!m.empty()) CalcDocWeight(stats, WeightDocLength(Indx, id), m, m_idf, scratch, result, i);
  }
}

TFINDDOCS* AllDocsForNot(TIndxSearchSide& Indx, TIndx_Search& Connection) {
  platform::RecursiveLockGuard g(Connection.Lock);
  if (!Connection.NotBaseComputed) {
    // Set before the set is built, so an empty table or a failed SetSize is not tried again on
    // this connection.
    Connection.NotBaseComputed = true;
    Connection.NotBase.Clear();
    const TSearchDocsMemory& docs = Indx.Face().GetSearchDocs();
    if (docs.Count() > 0 &&
        Connection.NotBase.SetSize(docs.Count(), TFINDDOCS::kNoPositions, true)) {
      for (int32_t i = 0; i < docs.Count(); ++i) {
        const TSearchDocRec& r = docs.Record(i);
        if (r.State == kDocDeleted || !docs.RecordInDateRange(Connection.DateRange, r)) continue;
        TFindDocItem item;
        item.DocId = r.DocId;
        Connection.NotBase.Add(item, true);
      }
    }
  }
  return Connection.NotBase.Count() > 0 ? &Connection.NotBase : nullptr;
}

TFINDDOCS* QParser_Execute(TIndxSearchSide& Indx, TIndx_Search& Connection, const TQueryNode* Node,
                           std::unique_ptr<TFINDDOCS>& Owned) {
  Owned.reset();
  if (!Node || Node->Children.empty()) return nullptr;
  int32_t op = Node->Operator;
  if (op == qoNone) {
    // Several operands without an operator have no defined meaning and find nothing; a single one
    // is treated as an AND of one.
    if (Node->Children.size() > 1) return nullptr;
    op = qoAnd;
  }
  // Keeps the sets made by subqueries alive until they have been merged, as positive and negative
  // hold bare pointers.
  std::vector<std::unique_ptr<TFINDDOCS>> created;
  std::vector<TFINDDOCS*> positive, negative;
  size_t negated = 0;
  for (const TQueryChild& child : Node->Children) {
    if (child.Negated) ++negated;
    TFINDDOCS* s = nullptr;
    if (child.Subnode) {
      std::unique_ptr<TFINDDOCS> sub;
      s = QParser_Execute(Indx, Connection, child.Subnode.get(), sub);
      if (sub) created.push_back(std::move(sub));
    } else if (child.Term) {
      s = child.Term->Docs.get();
    }
    if (s) {
      // A negated operand without a set excludes nothing and is skipped, whereas a missing
      // positive operand empties the whole AND.
      AddOnce(child.Negated ? negative : positive, s);
    } else if (op == qoAnd && !child.Negated) {
      return nullptr;
    }
  }
  std::unique_ptr<TFINDDOCS> owned_p, owned_n, owned_r;
  TFINDDOCS* p = Combine(positive, op, owned_p);
  TFINDDOCS* result = nullptr;
  if (op == qoOr) {
    // Negated operands of an OR node do not enter the result; the parser places a negated operand
    // in an AND group.
    result = p;
  } else {
    TFINDDOCS* n = Combine(negative, qoOr, owned_n);
    // The table of all documents is the base only when every operand is negated. A null p next to
    // a positive operand means an empty intersection, and the result stays null.
    const bool all_negated = negated == Node->Children.size();
    if (p) {
      result = NotDocs(p, n, owned_r);
    } else if (all_negated) {
      TFINDDOCS* base = AllDocsForNot(Indx, Connection);
      result = n ? NotDocs(base, n, owned_r) : base;
    }
  }
  // Hands over the one holder that has the result; the other sets made here are freed on return.
  // For a term's set or the NOT base no holder matches and Owned stays empty.
  for (auto* holder : {&owned_r, &owned_p, &owned_n})
    if (*holder && holder->get() == result) Owned = std::move(*holder);
  // A lone subquery can pass its set through Combine unchanged, in which case the result is held
  // here.
  for (auto& c : created)
    if (c.get() == result) Owned = std::move(c);
  return result;
}

void New_Search_SEARCH_AND_DOCS_Fast(TIndxSearchSide& Indx, TIndx_Search& Connection) {
  platform::RecursiveLockGuard g(Connection.Lock);
  TFINDDOCS& result = Connection.Result;
  // Emptied first, so each early return below leaves a search without hits.
  result.Empty();
  std::vector<TQueryTerm*> terms, w;
  int32_t min_count = std::numeric_limits<int32_t>::max();
  for (size_t i = 0; i < Connection.Terms.size(); ++i) {
    TQueryTerm* t = Connection.Terms[i].get();
    if (!t || !t->Docs || t->Docs->Count() == 0) return;  // an AND with an empty operand
    t->Docs->Cursor = 0;
    terms.push_back(t);
    // The intersection cannot be larger than its smallest set, which makes this count enough room
    // for the hits.
    min_count = std::min(min_count, t->Docs->Count());
    if (t->Field == 0) {
      t->Index = static_cast<int32_t>(i);
      w.push_back(t);
    }
  }
  if (terms.empty()) return;
  // Computed in 64 bits so that the product cannot overflow before it is capped. Three body terms
  // and a smallest set of 1,000 documents need 1,000 x 5 = 5,000 values.
  const int64_t positions = static_cast<int64_t>(min_count) * static_cast<int64_t>(w.size() + 2);
  if (!result.SetSize(
          min_count,
          w.empty() ? TFINDDOCS::kNoPositions
                    : static_cast<int32_t>(std::min<int64_t>(positions, TFINDDOCS::kMaxPositions)),
          false))
    return;
  const TWeightStats stats = ReadWeightStats(Indx);
  std::vector<double> idf;
  for (const TQueryTerm* t : w) idf.push_back(TermIdf(stats, *t));
  TWeightScratch scratch;
  // Called only within this hold of the lock.
  TFINDDOCS* out = &result;
  // The cursor of every body term has to stand on doc_id when this is called, since the weight is
  // taken from the items under the cursors.
  auto add = [&](int32_t doc_id) {
    TFindDocItem item;
    item.DocId = doc_id;
    out->Add(item, false);
    if (!w.empty() && out->Count() > 0)
      CalcDocWeight(stats, WeightDocLength(Indx, doc_id), w, idf, scratch, *out, out->Count() - 1);
  };
  if (terms.size() == 1) {
    TFINDDOCS& d = *terms[0]->Docs;
    for (int32_t i = 0; i < d.Count(); ++i) {
      d.Cursor = i;
      add(d.Item(i).DocId);
    }
    return;
  }
  const size_t n = terms.size();
  // Takes the largest id under the cursors as the candidate and looks it up in the other sets. For
  // {2,5,9} and {5,7,9} the candidate 5 is found in both and added, the cursors move to 9 and 7,
  // then 9 is found in both and the pass ends.
  for (;;) {
    size_t top = 0;
    int32_t m = terms[0]->Docs->Item(terms[0]->Docs->Cursor).DocId;
    for (size_t i = 1; i < n; ++i) {
      int32_t id = terms[i]->Docs->Item(terms[i]->Docs->Cursor).DocId;
      if (id > m) m = id, top = i;
    }
    size_t matched = 0;
    bool exhausted = false;
    for (size_t i = 0; i < n && !exhausted; ++i) {
      if (i == top) continue;
      int32_t index = -1;
      if (!terms[i]->Docs->Find(m, index)) {
        exhausted = true;
      } else if (index >= 0) {
        terms[i]->Docs->Cursor = index;
        ++matched;
      }
    }
    if (exhausted) break;
    if (matched == n - 1) add(m);
    bool done = false;
    for (TQueryTerm* t : terms) {
      // Every cursor stands on an id no larger than m, and m is settled, so stepping each one
      // forward skips no hit. A set on its last item can supply no further candidate, which ends
      // the pass.
      if (t->Docs->Cursor >= t->Docs->Count() - 1) {
        done = true;
        break;
      }
      ++t->Docs->Cursor;
    }
    if (done) break;
  }
}
