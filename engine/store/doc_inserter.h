// TDocInserter: the insertion of one found document into the store in
// memory: a new document id, the postings of its words, names and value
// terms, its compressed text fragments, its "_d" record and its
// document-table entry. Memory limits met on the way make the store write
// to the files (words in the middle of the document, texts, records) and go
// on. The inserter belongs to one TIndxStore and is used by the indexing thread
// alone, through TIndxStore::PROC_INSERT_DOC; it takes the full lock once per
// term, bin, record and table entry and once per batch of body postings,
// never for a whole document. Its text buffer, its batch of postings and its
// memo of word ids (TWordIdCache) are kept between documents. With two
// processors a longer text's fragments are compressed on a helper thread
// (TFragmentCompressor) while the scan goes on; the inserter copies the
// helper's bytes into the temp bin itself, so that every change to the
// store stays on the indexing thread and the bytes and their order are
// those it would write alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/spider_file.h"
#include "engine/store/fragment_compressor.h"
#include "engine/store/indx_doc_rec.h"
#include "engine/store/word_id_cache.h"
#include "platform/log.h"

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
  // A body word found by the scan whose id is not looked up yet: where it
  // is in the text.
  struct TScannedWord {
    size_t Start;
    size_t Length;
  };
  // Postings of body words collected before one take of the lock.
  static constexpr size_t kPostingBatch = 512;
  // How many words ahead of its lookup a word's memo entry is asked for.
  static constexpr size_t kProbeAhead = 16;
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
  // The phases of Insert, in order. Each returns false when the insertion
  // ended there (undone, except for the document table's entry).
  // The new id and the record's fields known before the text is read.
  void BeginRecord(TSpiderFile& Doc);
  // Hands the text to the helper when one is wanted for it.
  void StartFragments();
  // Writes the words out when memory is nearly full of them.
  bool MakeRoomForWords();
  // The folder, size class, category and format terms, folder ids and
  // access terms.
  bool AddValueTerms(TSpiderFile& Doc);
  // The body's words and the fragments the scan passes; the first line.
  bool ScanBody(uint8_t Category);
  // Looks up the ids of the words the scan found, in text order, and puts
  // those with an id into the batch of postings at their positions (the
  // last of them becomes the last block).
  void LookUpScannedWords(uint8_t Category);
  bool IndexNamesAndTags(const TSpiderFile& Doc);
  // The title, the last fragment, the helper's fragments, the sizes.
  bool FinishText(const TSpiderFile& Doc);
  // The offset table and fragments into the bins.
  bool StoreTextEntry();
  // The "_d" record into memory.
  bool StoreRecord();
  // The document table's entry; false when it failed (the id is then
  // listed as deleted).
  bool AddToDocumentTable(const TSpiderFile& Doc, int32_t OldSlot, bool Logging);
  // Logs Why (unless null) at Level, takes the document back and returns
  // false.
  bool Undo(const char* Why, bool KeepWords, int Level = TIndxLog::kDetail);

  // The next fragment of Count bytes: compressed into the temporary bin, or
  // with the helper at work only noted.
  bool WriteFragment(size_t Count);
  // Compresses Count bytes of the text from From into the temporary bin,
  // its offset table entry first.
  bool CompressFragment(size_t From, size_t Count);
  bool WriteFragmentCoord();
  // Waits for the helper and copies its fragments into the temporary bin;
  // when it cut the text otherwise than the scan did, compresses the
  // scan's fragments here.
  bool TakeHelperFragments();
  // Stops the helper's work on this document, if any, and waits for it.
  void CancelHelperFragments();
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
  TIndxDocRec rec_;
  std::string stored_name_;
  std::string stored_title_;
  std::string first_line_;
  uint16_t last_block_ = 0;
  bool body_complete_ = true;
  // The helper has the text; the scan notes its cuts in scan_cuts_.
  bool fragments_on_helper_ = false;
  std::vector<uint32_t> scan_cuts_;
  std::unique_ptr<TFragmentCompressor> helper_;
  std::vector<TScannedWord> scanned_;
  std::vector<TPendingPosting> pending_;
  TWordIdCache word_ids_;
};
