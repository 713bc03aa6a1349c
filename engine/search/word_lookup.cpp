// TIndxSearchSide::New_Search_WORD_DOCS and the walk over a postings block.
#include "engine/search/word_lookup.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "engine/search/query_eval.h"
#include "engine/search/query_term.h"
#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_memory.h"
#include "engine/store/search_docs_memory.h"

namespace {

inline bool Passes(const TWordLookupFilter& f, int32_t id) {
  if (f.Unfiltered) return true;
  if (f.SkipDocId != 0 && id == f.SkipDocId) return false;
  if (f.CheckDeleted && f.Docs && f.Docs->IsDeleted(id)) return false;
  if (f.Range && f.Range->Active && f.Docs && !f.Docs->InDateRange(*f.Range, id)) return false;
  return true;
}

void LogOutOfOrder(TIndxConfBase* conf, bool with_positions, uint32_t at) {
  ConfLogOf(conf)(
      [&] {
        return std::string(with_positions ? "OOOOOOOO! Problem for word search bpos="
                                          : "OOOOOOOO! Problem for word (notpos) search bpos=") +
               std::to_string(at);
      },
      0);
}

enum class TPairFind { Missing, Found, Damaged, Unordered };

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
  // A word that is not there leaves the search beside the records it would
  // lie between; they must be in order, or the word may be there under a
  // damaged id.
  if (!pair->BinarySearch(n * kWordRecSize, kWordRecSize, word_id, out_of_range, index, true, -1,
                          -1))
    return pair->AscendsAround(out_of_range, index) ? TPairFind::Missing : TPairFind::Unordered;
  if (!pair->ReadRecord(static_cast<uint32_t>(index), rec) || rec.WordId != word_id)
    return TPairFind::Damaged;
  const int64_t docs = rec.DocCount, positions = rec.PosCount, length = rec.Length;
  const bool counts_fit =
      docs >= 1 && positions >= 0 && (length == 4 * docs || length == 8 * docs + 2 * positions);
  if (!counts_fit || !pair->PostingsInFile(rec)) return TPairFind::Damaged;
  // The blocks lie back to back in record order: this one starts where the
  // one before it ends (the first at 0) and ends where the next one starts,
  // so that a record never reads another word's postings.
  TIndxWordRec side;
  if (index == 1) {
    if (rec.Offset != 0) return TPairFind::Damaged;
  } else if (!pair->ReadRecord(static_cast<uint32_t>(index - 1), side) ||
             static_cast<uint64_t>(side.Offset) + side.Length != rec.Offset) {
    return TPairFind::Damaged;
  }
  if (static_cast<uint32_t>(index) < n &&
      (!pair->ReadRecord(static_cast<uint32_t>(index + 1), side) ||
       static_cast<uint64_t>(rec.Offset) + rec.Length != side.Offset))
    return TPairFind::Damaged;
  return TPairFind::Found;
}

// The bytes of a block that is wholly in memory (a memory row, a block
// handed in).
class TMemoryBlock {
 public:
  explicit TMemoryBlock(const uint8_t* Block) : block_(Block) {}
  const uint8_t* Need(uint32_t From, uint32_t /*Bytes*/) { return block_ + From; }

 private:
  const uint8_t* block_;
};

// The bytes of a block in a postings file, read into Buffer a piece at a
// time as the walk asks for them. Need(From, Bytes) asks for a part no
// earlier than the one asked before, lying inside the block; a pointer it
// returned stays good until the next call.
class TFileBlock {
 public:
  TFileBlock(TINDXSTREAM& Pair, const TIndxWordRec& Rec, std::vector<uint8_t>& Buffer)
      : pair_(Pair), rec_(Rec), buf_(Buffer) {}
  const uint8_t* Need(uint32_t From, uint32_t Bytes) {
    if (From >= start_ && From - start_ + static_cast<uint64_t>(Bytes) <= have_)
      return buf_.data() + (From - start_);
    return Refill(From, Bytes);
  }
  bool Failed() const { return failed_; }

 private:
  // Keeps what is held from From on, then fills the buffer behind it.
  [[gnu::noinline]] const uint8_t* Refill(uint32_t From, uint32_t Bytes) {
    const uint32_t held_end = start_ + have_;
    const uint32_t keep = From < held_end && From >= start_ ? held_end - From : 0;
    if (keep > 0) std::memmove(buf_.data(), buf_.data() + (From - start_), keep);
    start_ = From;
    have_ = keep;
    const size_t wanted = std::max<size_t>(kPostingsPieceBytes, Bytes);
    if (buf_.size() < wanted) buf_.resize(std::max(wanted, buf_.size() * 2));
    const uint32_t read = static_cast<uint32_t>(
        std::min<uint64_t>(buf_.size() - have_, rec_.Length - (start_ + have_)));
    if (!pair_.ReadPostingsPart(rec_, start_ + have_, read, buf_.data() + have_)) {
      failed_ = true;
      return nullptr;
    }
    have_ += read;
    if (Bytes > have_) {
      failed_ = true;
      return nullptr;
    }
    return buf_.data();
  }

  TINDXSTREAM& pair_;
  const TIndxWordRec& rec_;
  std::vector<uint8_t>& buf_;
  uint32_t start_ = 0;  // block offset of buf_[0]
  uint32_t have_ = 0;   // bytes held from start_
  bool failed_ = false;
};

// The walk over one block's entries (see AppendPostingsBlock). Sink.Add(id,
// n, positions) takes a passing entry (n little-endian positions); false
// when it takes no more, which ends the walk as a full set does. A part of
// the block that cannot be read ends the walk too (Source tells it).
template <class Source, class Sink>
void WalkBlock(Source& Src, uint32_t Length, bool WithPositions, const TWordLookupFilter& Filter,
               Sink& Out, TWordLookupState& State, TIndxConfBase* Conf) {
  int32_t prev = -1;
  uint32_t at = 0;
  State.Entries = 0;
  State.Damaged = false;
  auto damaged = [&State] { State.Damaged = true; };
  const uint32_t head = WithPositions ? 8 : 4;
  while (at < Length && !State.Full) {
    const uint32_t entry = at;
    if (Length - at < 4) return damaged();
    if (WithPositions && Length - at < 8) return damaged();
    const uint8_t* p = Src.Need(at, head);
    if (!p) return;
    int32_t id = platform::le::GetI32(p);
    int32_t n = WithPositions ? platform::le::GetI32(p + 4) : 0;
    at += head;
    if (WithPositions && (n < 0 || static_cast<uint64_t>(n) * 2 > Length - at)) return damaged();
    const uint32_t pos_bytes = static_cast<uint32_t>(n) * 2;
    const uint32_t pos_at = at;
    at += pos_bytes;
    if (Filter.MaxDocId >= 0 && (id < 1 || id > Filter.MaxDocId)) return damaged();
    ++State.Entries;
    if (id <= prev) {
      if (Filter.Ascending) return damaged();
      LogOutOfOrder(Conf, WithPositions, entry);
    }
    prev = id;
    if (!Passes(Filter, id)) continue;
    const uint8_t* pos = nullptr;
    if (n > 0) {
      pos = Src.Need(pos_at, pos_bytes);
      if (!pos) return;
    }
    if (!Out.Add(id, n, pos)) {
      State.Full = true;
      return;
    }
    if (id <= State.LastId) State.Ordered = false;
    State.LastId = id;
  }
}

// Adds entries to a term's set.
struct TSetSink {
  TFINDDOCS& Set;
  bool Hash;
  bool Add(int32_t Id, int32_t N, const uint8_t* Pos) {
    uint16_t* dest = nullptr;
    if (!Set.AppendItem(Id, N, Hash, dest)) return false;
    for (int32_t j = 0; j < N; ++j) dest[j] = platform::le::Get16(Pos + 2 * j);
    return true;
  }
};

// Adds entries to a one-term search's result, weighted as the one-pass
// intersection weights them; refuses an id not above the one before it.
struct TResultSink {
  TIndxSearchSide& Indx;
  TFINDDOCS& Result;
  const TWeightStats& Stats;
  const std::vector<TQueryTerm*>& Weighted;  // the term, or none for a field term
  const std::vector<double>& Idf;
  TWeightScratch& Scratch;
  int32_t LastId = -1;
  bool Disordered = false;
  bool Add(int32_t Id, int32_t N, const uint8_t* Pos) {
    if (Id <= LastId) {
      Disordered = true;
      return false;
    }
    if (Result.Count() >= Result.Capacity()) return false;
    LastId = Id;
    TFindDocItem item;
    item.DocId = Id;
    Result.Add(item, false);
    if (!Weighted.empty())
      CalcDocWeightFromPostings(Stats, WeightDocLength(Indx, Id), Weighted, Idf, Pos, N, Scratch,
                                Result, Result.Count() - 1);
    return true;
  }
};

// Where a term's postings are: the dictionary records of the join pair and
// the main pair, the memory row, and their counts.
struct TTermSources {
  TINDXSTREAM* Pairs[2] = {nullptr, nullptr};
  TIndxWordRec Recs[2];
  bool InPair[2] = {false, false};
  int32_t Row = -1;
  int64_t Docs = 0, Positions = 0;
  bool WithPositions = false;
};

enum class TSourcesFound { None, Found, Damaged };

// Finds Term's sources and sets its counts (ResetTerm first). Damaged marks
// the index damaged and resets the term.
TSourcesFound FindTermSources(TIndxSearchSide& Indx, TIndx_Search& C, TQueryTerm& Term,
                              TTermSources& S) REQUIRES(C.Lock) {
  Indx.ResetTerm(Term);
  S.Pairs[0] = C.JoinDictStream.get();
  S.Pairs[1] = C.DictStream.get();
  for (int k = Indx.Face().JoinPending() ? 0 : 1; k < 2; ++k) {
    const TPairFind found = FindInPair(S.Pairs[k], Term.WordId, S.Recs[k]);
    if (found == TPairFind::Damaged || found == TPairFind::Unordered) {
      Indx.Face().MarkIndexDamaged(
          S.Pairs[k]->RecFileName,
          std::string(found == TPairFind::Damaged ? "dictionary record does not fit its postings"
                                                  : "dictionary records out of order") +
              " (word " + std::to_string(Term.WordId) + ")");
      Indx.ResetTerm(Term);
      return TSourcesFound::Damaged;
    }
    S.InPair[k] = found == TPairFind::Found;
  }
  int32_t slot = 0;
  const TINDXMEMORY& memory = Indx.Face().GetMemory();
  S.Row = memory.FindWord(Term.WordId, slot);
  if (!S.InPair[0] && !S.InPair[1] && S.Row < 0) return TSourcesFound::None;
  for (int k = 0; k < 2; ++k) {
    if (!S.InPair[k]) continue;
    S.Docs += S.Recs[k].DocCount;
    S.Positions += S.Recs[k].PosCount;
  }
  if (S.Row >= 0) {
    S.Docs += memory.Row(S.Row).DocCount;
    S.Positions += memory.Row(S.Row).PosCount;
  }
  S.WithPositions = FieldHasPositions(Term.Field) == 1;
  Term.DocCount = static_cast<int32_t>(std::min<int64_t>(S.Docs, INT32_MAX));
  Term.PosCount = static_cast<int32_t>(std::min<int64_t>(S.Positions, INT32_MAX));
  return TSourcesFound::Found;
}

int32_t Clamped(int64_t v, int32_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 1, hi));
}

// Walks every source of S into Out, in the order join pair, main pair,
// memory. False when a block is damaged or cannot be read (the index is then
// marked damaged and Term reset).
template <class Sink>
bool WalkTermSources(TIndxSearchSide& Indx, TIndx_Search& C, TQueryTerm& Term, bool Unfiltered,
                     const TTermSources& S, Sink& Out, TWordLookupState& State,
                     const std::function<bool()>& Stop) REQUIRES(C.Lock) {
  auto damaged = [&](const std::string& File, const std::string& What) {
    Indx.Face().MarkIndexDamaged(File, What + " (word " + std::to_string(Term.WordId) + ")");
    Indx.ResetTerm(Term);
    return false;
  };
  TWordLookupFilter filter;
  filter.Unfiltered = Unfiltered;
  filter.SkipDocId = Indx.Face().GetInsertingDocId();
  filter.Docs = &Indx.Face().GetSearchDocs();
  filter.Range = &C.DateRange;
  // Words of the files name documents whose records are in "_d" or, while
  // a save is under way, still in memory.
  const int64_t docs_file = C.DocsStream ? C.DocsStream->Size64() : -1;
  if (docs_file >= 0)
    filter.MaxDocId = docs_file / kDocRecSize + Indx.Face().GetMemory().DocCount();
  TIndxConfBase* conf = Indx.GetConf();
  std::vector<uint8_t>& buffer = C.PostingsBuffer;
  for (int k = 0; k < 2; ++k) {
    if (!S.InPair[k]) continue;
    TINDXSTREAM& pair = *S.Pairs[k];
    if (!pair.PostingsInFile(S.Recs[k]))
      return damaged(pair.PostFileName, "postings block cannot be read");
    filter.CheckDeleted = true;
    filter.Ascending = true;
    TFileBlock block(pair, S.Recs[k], buffer);
    WalkBlock(block, S.Recs[k].Length, S.WithPositions, filter, Out, State, conf);
    if (buffer.size() > kPostingsBufferKeepBytes) std::vector<uint8_t>().swap(buffer);
    if (block.Failed()) return damaged(pair.PostFileName, "postings block cannot be read");
    if (Stop()) return true;
    if (State.Damaged || (!State.Full && State.Entries != S.Recs[k].DocCount))
      return damaged(pair.PostFileName, "postings block does not match its record");
  }
  if (S.Row >= 0) {
    const TWordRow& r = Indx.Face().GetMemory().Row(S.Row);
    // A document of this run whose table entry failed is listed as deleted
    // while its postings are still in memory.
    filter.CheckDeleted = true;
    filter.MaxDocId = -1;
    filter.Ascending = false;
    TMemoryBlock block(r.Data());
    WalkBlock(block, static_cast<uint32_t>(r.Used), S.WithPositions, filter, Out, State, conf);
  }
  return true;
}

}  // namespace

void AppendPostingsBlock(const uint8_t* Block, uint32_t Length, bool WithPositions,
                         const TWordLookupFilter& Filter, TFINDDOCS& Set, TWordLookupState& State,
                         TIndxConfBase* Conf) {
  TMemoryBlock block(Block);
  TSetSink sink{Set, !Filter.Unfiltered};
  WalkBlock(block, Length, WithPositions, Filter, sink, State, Conf);
}

void SortFoundDocs(std::unique_ptr<TFINDDOCS>& Found, bool WithPositions, bool WithHash) {
  TFINDDOCS& Set = *Found;
  const int32_t n = Set.Count();
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return Set.Item(a).DocId < Set.Item(b).DocId; });
  auto out = std::make_unique<TFINDDOCS>();
  TFINDDOCS& sorted = *out;
  if (!sorted.SetSize(std::max(n, 1),
                      WithPositions ? std::max(Set.PosUsed(), 1) : TFINDDOCS::kNoPositions,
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

bool TIndxSearchSide::New_Search_WORD_DOCS(TIndx_Search* Connection, TQueryTerm& Term,
                                           bool Unfiltered) {
  ResetTerm(Term);
  if (!Connection) return false;
  TIndx_Search& c = *Connection;
  platform::RecursiveLockGuard g(c.Lock);
  TTermSources sources;
  if (FindTermSources(*this, c, Term, sources) != TSourcesFound::Found) return false;
  // A set of an earlier search is used again, arrays and all.
  std::unique_ptr<TFINDDOCS> set;
  if (!c.SpareSets.empty()) {
    set = std::move(c.SpareSets.back());
    c.SpareSets.pop_back();
  } else {
    set = std::make_unique<TFINDDOCS>();
  }
  if (!set->SetSize(Clamped(sources.Docs, TFINDDOCS::kMaxItems),
                    sources.WithPositions ? Clamped(sources.Positions, TFINDDOCS::kMaxPositions)
                                          : TFINDDOCS::kNoPositions,
                    !Unfiltered, TFINDDOCS::kHashFactor)) {
    ResetTerm(Term);
    return false;
  }
  TSetSink sink{*set, !Unfiltered};
  TWordLookupState state;
  if (!WalkTermSources(*this, c, Term, Unfiltered, sources, sink, state, [] { return false; }))
    return false;
  if (set->Count() == 0) {
    ResetTerm(Term);
    return false;
  }
  // Find and the set operations need ascending ids across the whole set.
  if (!state.Ordered) SortFoundDocs(set, sources.WithPositions, !Unfiltered);
  Term.Docs = std::move(set);
  return true;
}

TSingleTermLookup New_Search_SINGLE_TERM(TIndxSearchSide& Indx, TIndx_Search& Connection,
                                         TQueryTerm& Term) {
  TIndx_Search& c = Connection;
  platform::RecursiveLockGuard g(c.Lock);
  TFINDDOCS& result = c.Result;
  result.Empty();
  TTermSources sources;
  switch (FindTermSources(Indx, c, Term, sources)) {
    case TSourcesFound::None:
      return TSingleTermLookup::NothingFound;
    case TSourcesFound::Damaged:
      return TSingleTermLookup::Damaged;
    case TSourcesFound::Found:
      break;
  }
  // Sized as the term's set would be; the intersection sizes its result for
  // the documents that passed, which only the walk finds out. Items and
  // positions are written before they are read, so the larger room costs
  // nothing.
  const bool weighted = Term.Field == 0;
  const int32_t items = Clamped(sources.Docs, TFINDDOCS::kMaxItems);
  if (!result.SetSize(items,
                      weighted ? static_cast<int32_t>(std::min<int64_t>(
                                     static_cast<int64_t>(items) * 3, TFINDDOCS::kMaxPositions))
                               : TFINDDOCS::kNoPositions,
                      false)) {
    Indx.ResetTerm(Term);
    return TSingleTermLookup::NothingFound;
  }
  std::vector<TQueryTerm*> w;
  std::vector<double> idf;
  const TWeightStats stats = ReadWeightStats(Indx);
  if (weighted) {
    Term.Index = 0;
    w.push_back(&Term);
    idf.push_back(TermIdf(stats, Term));
  }
  TWeightScratch scratch;
  TResultSink sink{Indx, result, stats, w, idf, scratch};
  TWordLookupState state;
  const bool walked = WalkTermSources(Indx, c, Term, false, sources, sink, state,
                                      [&sink] { return sink.Disordered; });
  if (!walked) {
    result.Empty();
    return TSingleTermLookup::Damaged;
  }
  if (sink.Disordered) {
    result.Empty();
    Indx.ResetTerm(Term);
    return TSingleTermLookup::Disordered;
  }
  if (result.Count() == 0) {
    Indx.ResetTerm(Term);
    return TSingleTermLookup::NothingFound;
  }
  return TSingleTermLookup::Found;
}

void TIndxSearchSide::ResetTerm(TQueryTerm& Term) {
  Term.DocCount = 0;
  Term.PosCount = 0;
  Term.Docs.reset();
}

void TIndxSearchSide::FreeTermDocs(TIndx_Search* Connection) {
  if (!Connection) return;
  platform::RecursiveLockGuard g(Connection->Lock);
  for (auto& t : Connection->Terms) {
    if (!t) continue;
    // A few sets are kept, emptied, for the next search's terms.
    if (t->Docs && Connection->SpareSets.size() < kSpareTermSets) {
      t->Docs->Empty();
      Connection->SpareSets.push_back(std::move(t->Docs));
    }
    ResetTerm(*t);
  }
}
