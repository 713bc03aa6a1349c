// TIndxStore: reading a word's postings from every place the store keeps
// words (the join pair, the main pair, memory) and reading a document's
// record, beside the files they read. The search side builds its lookup on
// the same order of sources.
#include <algorithm>

#include "engine/common/indx_fields.h"
#include "engine/store/index_files_format.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_store.h"

namespace {

// Appends the document ids of a postings block; false when the block does
// not parse (an entry runs past its end).
bool AppendBlockIds(const uint8_t* p, uint32_t len, bool with_positions, int32_t skip,
                    std::vector<int32_t>& ids) {
  // at never passes len, so len - at cannot wrap below zero; each size check is made on that
  // difference before the bytes are read.
  uint32_t at = 0;
  while (at < len) {
    if (len - at < 4) return false;
    int32_t id = platform::le::GetI32(p + at);
    at += 4;
    if (with_positions) {
      if (len - at < 4) return false;
      int32_t n = platform::le::GetI32(p + at);
      at += 4;
      // n is widened to 64 bits so that doubling a damaged count cannot overflow. An entry with n
      // = 3 takes 4 + 4 + 6 = 14 bytes.
      if (n < 0 || static_cast<uint64_t>(n) * 2 > len - at) return false;
      at += static_cast<uint32_t>(n) * 2;
    }
    if (id != skip) ids.push_back(id);
  }
  return true;
}

// Returns false when the pair is missing or closed, the word is absent or a read fails. A block
// that breaks off part way still returns true, with the ids before the break appended.
bool ReadFromPair(TINDXSTREAM* pair, int32_t word_id, int32_t skip, std::vector<int32_t>& ids) {
  if (!pair || !pair->IsOpen()) return false;
  uint32_t n = pair->RecordCount();
  int out_of_range = 0;
  int32_t index = 0;
  if (!pair->BinarySearch(n * kWordRecSize, kWordRecSize, word_id, out_of_range, index, true, -1,
                          -1))
    return false;
  TIndxWordRec rec;
  std::vector<uint8_t> block;
  if (!pair->ReadRecord(static_cast<uint32_t>(index), rec) || !pair->ReadPostings(rec, block))
    return false;
  AppendBlockIds(block.data(), rec.Length, rec.PosCount > 0, skip, ids);
  return true;
}

}  // namespace

bool TIndxStore::ReadWordDocIds(int32_t WordId, std::vector<int32_t>& Ids, bool SkipInserting) {
  Ids.clear();
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  // A value of 0 becomes -1 below, the same value LastDocIdWithWordsOnDisk passes to skip nothing.
  int32_t skip = SkipInserting ? InsertingDocId.load(std::memory_order_relaxed) : 0;
  if (skip == 0) skip = -1;
  bool found = false;
  // Ids are appended source by source and are neither sorted nor merged here.
  if (Join.historyjointcount > 0) found |= ReadFromPair(JoinDictStream.get(), WordId, skip, Ids);
  found |= ReadFromPair(DictStream.get(), WordId, skip, Ids);
  int32_t slot;
  int32_t r = Memory.FindWord(WordId, slot);
  if (r >= 0) {
    const TWordRow& row = Memory.Row(r);
    AppendBlockIds(row.Data(), static_cast<uint32_t>(row.Used), row.PosCount > 0, skip, Ids);
    found = true;
  }
  return found;
}

// Looks only at the postings of the six fldSize terms in the files, not at memory, and takes the
// highest id; 0 means that none was found.
int32_t TIndxStore::LastDocIdWithWordsOnDisk() {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  int32_t last = 0;
  std::vector<int32_t> ids;
  for (int size_class = 1; size_class <= 6; ++size_class) {
    const int32_t word = FieldNumberTermId(fldSize, size_class);
    for (TINDXSTREAM* pair :
         {Join.historyjointcount > 0 ? JoinDictStream.get() : nullptr, DictStream.get()}) {
      ids.clear();
      ReadFromPair(pair, word, -1, ids);
      if (!ids.empty()) last = std::max(last, *std::max_element(ids.begin(), ids.end()));
    }
  }
  return last;
}

bool TIndxStore::ReadDocRecord(int32_t DocId, TIndxDocRec& Rec) {
  TIndxLockGuard lock(*this, TIndxLockKind::Full);
  if (DocId < 1 || !DocsStream) return false;
  int64_t n = DocsStream->Size64() / static_cast<int64_t>(kDocRecSize);
  uint8_t bytes[kDocRecSize];
  if (DocId > n) {
    // Ids start at 1 and run on from the file into memory: with 500 records on file, id 503 is
    // memory record 503 - 500 - 1 = 2.
    int64_t k = DocId - n - 1;
    if (k >= Memory.DocCount()) return false;
    return Rec.ReadFrom(Memory.DocRecord(static_cast<int32_t>(k)));
  }
  if (DocsStream->ReadAt(bytes, kDocRecSize, DocRecFileOffset(DocId)) !=
      static_cast<int64_t>(kDocRecSize))
    return false;
  return Rec.ReadFrom(bytes);
}
