// TDocInserter: the insertion of one found document into the store in
// memory: a new document id, the postings of its words, names and value
// terms, its compressed text fragments, its "_d" record and its
// document-table entry. Memory limits met on the way make the store write
// to the files (words in the middle of the document, texts, records) and go
// on. The inserter belongs to one TIndxStore and is used by the indexing thread
// alone, through TIndxStore::PROC_INSERT_DOC; it takes the full lock once per
// term, bin, record and table entry and once per batch of body postings,
// never for a whole document. Its text buffer, its batch of postings and its
// memo of word ids (TWordIdCache) are kept between documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/spider_file.h"
#include "engine/store/word_id_cache.h"

class TIndxStore;
class TIndxBaseThread;

class TDocInserter {
 public:
  explicit TDocInserter(TIndxStore& Indx) : indx_(Indx) {}
  TDocInserter(const TDocInserter&) = delete;
  TDocInserter& operator=(const TDocInserter&) = delete;

  // Inserts Doc (its folder ids are consumed) with table slot OldSlot;
  // false when the document was refused, terminated or not stored whole
  // (everything it added is taken back then, except postings written out
  // in the middle of it), or when its table entry failed.
  bool Insert(TIndxBaseThread* Thread, TSpiderFile& Doc, int32_t OldSlot);

 private:
  // A body word waiting in the batch: its term id, position, memo slot, the
  // row hint its memo entry held when it was looked up, and where it is in
  // the text (for the log).
  struct TPendingPosting {
    int32_t Id;
    uint16_t Position;
    uint32_t Slot;
    int32_t Row;
    size_t WordStart;
    size_t WordLength;
  };
  // Postings of body words collected before one take of the lock.
  static constexpr size_t kPostingBatch = 512;
  // How a batch of body postings went in.
  enum class TBatchResult { kAdded, kStopped, kStoppedInSave, kMemoryFull };

  bool AddPostingLocked(int32_t TermId, uint16_t Position);
  // Adds the batch of body postings under one take of the full lock, in
  // order. When memory is full the words are written out (in the middle of
  // the document) and the posting that failed is tried once more; when it
  // fails again the body ends there (kMemoryFull, LastBlock set to its
  // position) and the rest of the batch is dropped. The batch is empty after.
  // StoredName names the document in the log.
  TBatchResult AddPendingPostings(std::string_view StoredName, uint16_t& LastBlock);
  // Adds one posting; when memory is full the words are written out (in the
  // middle of the document) and the add is tried once more.
  bool AddWithSave(int32_t TermId, uint16_t Position, const char* TryMsg, const char* AfterMsg,
                   const char* FailMsg, const char* OkMsg, const char* OkAfterMsg);
  bool AddTerm(int32_t TermId);
  bool AddWordTerms(int32_t TermId, uint16_t Position);
  // Indexes the words of a name or tag at Position, in Field (0: body).
  bool IndexFieldText(std::string_view Text, uint16_t Position, int Field);
  // Compresses the next Count bytes of the text into the temporary bin.
  bool WriteFragment(size_t Count);
  // Takes back the document id, the temporary bin and (unless KeepWords)
  // the document's postings.
  void UndoInsert(bool KeepWords);
  // Moves the temporary coordinates and fragments into the bins, writing
  // the bins to "_b" when they are full.
  bool WriteBinsOfDocument();
  // True when one more record would take "_d" (with the records in memory)
  // past 4 GB - 1.
  bool DocsWouldPassLimit() const;

  TIndxStore& indx_;
  // The document being inserted.
  TIndxBaseThread* thread_ = nullptr;
  int32_t doc_id_ = 0;
  bool terminated_ = false;
  std::string text_;
  size_t frag_start_ = 0;
  TSpiderFile* doc_ = nullptr;
  std::vector<TPendingPosting> pending_;
  TWordIdCache word_ids_;
};
