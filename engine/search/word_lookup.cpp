// TINDX::New_Search_WORD_DOCS and the walk over a postings block.
#include "engine/search/word_lookup.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_term.h"
#include "engine/store/index_files_format.h"
#include "engine/store/indx.h"
#include "engine/store/indx_fields.h"
#include "engine/store/search_docs_memory.h"

namespace {

bool Passes(const TWordLookupFilter& f, int32_t id) {
  if (f.Unfiltered) return true;
  if (f.SkipDocId != 0 && id == f.SkipDocId) return false;
  if (f.CheckDeleted && f.Docs && f.Docs->IsDeleted(id)) return false;
  if (f.Range && f.Range->Active && f.Docs && !f.Docs->InDateRange(*f.Range, id)) return false;
  return true;
}

void LogOutOfOrder(TIndxConfBase* conf, bool with_positions, uint32_t at) {
  ConfLog(conf,
          std::string(with_positions ? "OOOOOOOO! Problem for word search bpos="
                                     : "OOOOOOOO! Problem for word (notpos) search bpos=") +
              std::to_string(at),
          0);
}

enum class TPairFind { Missing, Found, Damaged };

// The dictionary record of WordId in Pair. Damaged when the record found
// cannot be read or its counts do not fit its postings block: n entries of
// 4 bytes, or with positions n entries of 8 bytes and 2 per position, in a
// block that lies inside the postings file. The record is checked before
// anything is sized from its counts.
TPairFind FindInPair(TINDXSTREAM* pair, int32_t word_id, TIndxWordRec& rec) {
  if (!pair || !pair->IsOpen()) return TPairFind::Missing;
  uint32_t n = pair->RecordCount();
  if (n == 0) return TPairFind::Missing;
  int out_of_range = 0;
  int32_t index = 0;
  if (!pair->BinarySearch(n * kWordRecSize, kWordRecSize, word_id, out_of_range, index, true, -1,
                          -1))
    return TPairFind::Missing;
  if (!pair->ReadRecord(static_cast<uint32_t>(index), rec) || rec.WordId != word_id)
    return TPairFind::Damaged;
  const int64_t docs = rec.DocCount, positions = rec.PosCount, length = rec.Length;
  const bool counts_fit = docs >= 1 && positions >= 0 &&
                          (length == 4 * docs || length == 8 * docs + 2 * positions);
  return counts_fit && pair->PostingsInFile(rec) ? TPairFind::Found : TPairFind::Damaged;
}

}  // namespace

void AppendPostingsBlock(const uint8_t* Block, uint32_t Length, bool WithPositions,
                         const TWordLookupFilter& Filter, TFINDDOCS& Set,
                         TWordLookupState& State, TIndxConfBase* Conf) {
  int32_t prev = -1;
  uint32_t at = 0;
  const bool hash = !Filter.Unfiltered;
  State.Entries = 0;
  State.Damaged = false;
  auto damaged = [&State] { State.Damaged = true; };
  while (at < Length && !State.Full) {
    const uint32_t entry = at;
    if (Length - at < 4) return damaged();
    int32_t id = platform::le::GetI32(Block + at);
    at += 4;
    int32_t n = 0;
    if (WithPositions) {
      if (Length - at < 4) return damaged();
      n = platform::le::GetI32(Block + at);
      at += 4;
      if (n < 0 || static_cast<uint64_t>(n) * 2 > Length - at) return damaged();
    }
    const uint8_t* pos = Block + at;
    at += static_cast<uint32_t>(n) * 2;
    if (Filter.MaxDocId > 0 && (id < 1 || id > Filter.MaxDocId)) return damaged();
    ++State.Entries;
    if (id <= prev) LogOutOfOrder(Conf, WithPositions, entry);
    prev = id;
    if (!Passes(Filter, id)) continue;
    uint16_t* dest = nullptr;
    if (!Set.AppendItem(id, n, hash, dest)) {
      State.Full = true;
      return;
    }
    for (int32_t j = 0; j < n; ++j) dest[j] = platform::le::Get16(pos + 2 * j);
    if (id <= State.LastId) State.Ordered = false;
    State.LastId = id;
  }
}

void SortFoundDocs(std::unique_ptr<TFINDDOCS>& Found, bool WithPositions, bool WithHash) {
  TFINDDOCS& Set = *Found;
  const int32_t n = Set.Count();
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return Set.Item(a).DocId < Set.Item(b).DocId;
  });
  auto out = std::make_unique<TFINDDOCS>();
  TFINDDOCS& sorted = *out;
  if (!sorted.SetSize(std::max(n, 1), WithPositions ? std::max(Set.PosUsed(), 1)
                                                    : TFINDDOCS::kNoPositions,
                      WithHash))
    return;
  int32_t last = -1;
  for (int32_t i : order) {
    const TFindDocItem& item = Set.Item(i);
    if (item.DocId == last) continue;
    last = item.DocId;
    uint16_t* dest = nullptr;
    if (!sorted.AppendItem(item.DocId, item.PosCount, WithHash, dest)) break;
    if (item.PosCount > 0) std::copy_n(Set.ItemPositions(i), item.PosCount, dest);
  }
  Found = std::move(out);
}

bool TINDX::New_Search_WORD_DOCS(TIndx_Search* Connection, TQueryTerm& Term, bool Unfiltered) {
  ResetTerm(Term);
  if (!Connection) return false;
  platform::RecursiveLockGuard g(Connection->Lock);

  TIndxWordRec recs[2];
  bool in_pair[2] = {false, false};
  TINDXSTREAM* pairs[2] = {Connection->JoinDictStream.get(), Connection->DictStream.get()};
  auto damaged = [&](const std::string& File, const std::string& What) {
    MarkIndexDamaged(File, What + " (word " + std::to_string(Term.WordId) + ")");
    ResetTerm(Term);
    return false;
  };
  for (int k = historyjointcount > 0 ? 0 : 1; k < 2; ++k) {
    const TPairFind found = FindInPair(pairs[k], Term.WordId, recs[k]);
    if (found == TPairFind::Damaged)
      return damaged(pairs[k]->RecFileName, "dictionary record does not fit its postings");
    in_pair[k] = found == TPairFind::Found;
  }
  int32_t slot = 0;
  const int32_t row = Memory.FindWord(Term.WordId, slot);
  if (!in_pair[0] && !in_pair[1] && row < 0) return false;

  int64_t docs = 0, positions = 0;
  for (int k = 0; k < 2; ++k) {
    if (!in_pair[k]) continue;
    docs += recs[k].DocCount;
    positions += recs[k].PosCount;
  }
  if (row >= 0) {
    docs += Memory.Row(row).DocCount;
    positions += Memory.Row(row).PosCount;
  }
  auto clamp = [](int64_t v, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 1, hi));
  };
  const bool with_positions = FieldHasPositions(Term.Field) == 1;
  Term.DocCount = static_cast<int32_t>(std::min<int64_t>(docs, INT32_MAX));
  Term.PosCount = static_cast<int32_t>(std::min<int64_t>(positions, INT32_MAX));
  auto set = std::make_unique<TFINDDOCS>();
  if (!set->SetSize(clamp(docs, TFINDDOCS::kMaxItems),
                    with_positions ? clamp(positions, TFINDDOCS::kMaxPositions)
                                   : TFINDDOCS::kNoPositions,
                    !Unfiltered, TFINDDOCS::kHashFactor)) {
    ResetTerm(Term);
    return false;
  }

  TWordLookupFilter filter;
  filter.Unfiltered = Unfiltered;
  filter.SkipDocId = InsertingDocId.load(std::memory_order_relaxed);
  filter.Docs = &SearchDocs;
  filter.Range = &Connection->DateRange;
  // Words of the files name documents whose records are in "_d" or, while
  // a save is under way, still in memory.
  const int64_t docs_file = Connection->DocsStream ? Connection->DocsStream->Size64() : -1;
  if (docs_file >= 0) filter.MaxDocId = docs_file / kDocRecSize + Memory.DocCount();
  TWordLookupState state;
  std::vector<uint8_t> block;
  for (int k = 0; k < 2; ++k) {
    if (!in_pair[k]) continue;
    if (!pairs[k]->ReadPostings(recs[k], block))
      return damaged(pairs[k]->PostFileName, "postings block cannot be read");
    filter.CheckDeleted = true;
    AppendPostingsBlock(block.data(), recs[k].Length, with_positions, filter, *set, state, Conf);
    if (state.Damaged || (!state.Full && state.Entries != recs[k].DocCount))
      return damaged(pairs[k]->PostFileName, "postings block does not match its record");
    block = std::vector<uint8_t>();
  }
  if (row >= 0) {
    const TWordRow& r = Memory.Row(row);
    // A document of this run whose table entry failed is listed as deleted
    // while its postings are still in memory.
    filter.CheckDeleted = true;
    filter.MaxDocId = 0;
    AppendPostingsBlock(r.Data(), static_cast<uint32_t>(r.Used), with_positions, filter, *set,
                        state, Conf);
  }
  if (set->Count() == 0) {
    ResetTerm(Term);
    return false;
  }
  // Find and the set operations need ascending ids across the whole set.
  if (!state.Ordered) SortFoundDocs(set, with_positions, !Unfiltered);
  Term.Docs = std::move(set);
  return true;
}

void TINDX::ResetTerm(TQueryTerm& Term) {
  Term.DocCount = 0;
  Term.PosCount = 0;
  Term.Docs.reset();
}

void TINDX::FreeTermDocs(TIndx_Search* Connection) {
  if (!Connection) return;
  platform::RecursiveLockGuard g(Connection->Lock);
  for (auto& t : Connection->Terms)
    if (t) ResetTerm(*t);
}
