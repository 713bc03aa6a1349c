// TDocInserter: the insertion of one document into the store in memory.
#include "engine/store/doc_inserter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/common/crc_32.h"
#include "engine/common/folder_key.h"
#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/common/zlib_buffers.h"
#include "engine/store/index_format.h"
#include "engine/store/indx_store.h"
#include "engine/store/stored_names.h"
#include "engine/words/word_char_masks.h"
#include "platform/little_endian.h"
#include "platform/utf8.h"

namespace {

constexpr int32_t kPredictWordsFull = 39000;

// The growth step of the temp bin's fragment part.
constexpr size_t kTempBinGrowth = 100000;

// The steps every document passes are details: given their level, a log at
// the user's level drops them without reading their text for a failure.
constexpr int kStepLevel = TIndxLog::kDetail;

// How far ahead in a batch the row records and the ends of the postings are
// asked for.
constexpr size_t kPrefetchRecord = 16;
constexpr size_t kPrefetchEnd = 8;

// Byte offset of the last character of s (s not empty).
size_t LastCharStart(std::string_view s) {
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
  return i;
}

}  // namespace

bool TDocInserter::AddPostingLocked(int32_t TermId, uint16_t Position) {
  TIndxLockGuard lock(indx_, TIndxLockKind::Full);
  return indx_.Memory.AddPosting(TermId, Position, doc_id_);
}

TDocInserter::TBatchResult TDocInserter::AddPendingPostings(std::string_view StoredName,
                                                            uint16_t& LastBlock) {
  if (pending_.empty()) return TBatchResult::kAdded;
  if (thread_) {
    thread_->IdleWait();
    if (thread_->IsTerminated()) {
      pending_.clear();
      return TBatchResult::kStopped;
    }
  }
  TBatchResult result = TBatchResult::kAdded;
  const size_t n = pending_.size();
  for (size_t k = 0; k < n; ++k) {
    {
      TIndxLockGuard lock(indx_, TIndxLockKind::Full);
      for (; k < n; ++k) {
        // The rows of the postings a little ahead are loaded while this one
        // is added: most adds would otherwise wait twice on memory. Their
        // hints come with the postings, so the memo is not read again here.
        if (k + kPrefetchRecord < n) {
          const TPendingPosting& a = pending_[k + kPrefetchRecord];
          if (const char* at = indx_.Memory.RecordAddress(a.Row, a.Id)) {
            __builtin_prefetch(at);
            __builtin_prefetch(at + sizeof(TWordRow) - 1);
          }
        }
        if (k + kPrefetchEnd < n) {
          const TPendingPosting& a = pending_[k + kPrefetchEnd];
          __builtin_prefetch(indx_.Memory.EndAddress(a.Row, a.Id), 1);
        }
        const TPendingPosting& p = pending_[k];
        // A word new to memory had no row when it was looked up: an earlier
        // posting of the batch may have given it one since.
        const int32_t hint = p.Row >= 0 ? p.Row : word_ids_.RowHint(p.Slot, p.Id);
        int32_t row = hint;
        if (!indx_.Memory.AddPosting(p.Id, p.Position, doc_id_, row)) break;
        if (row != hint) word_ids_.SetRowHint(p.Slot, p.Id, row);
      }
    }
    if (k == n) break;
    const TPendingPosting& p = pending_[k];
    indx_.Log("[INDX_PROC_INSERT_DOC] Cannot Ad Word To Mem, Try Save Mem To File",
              TIndxLog::kError);
    bool terminated = false;
    indx_.WORDS_TO_FILE_FROM_MEM(thread_, false, terminated, true, false);
    if (terminated) {
      result = TBatchResult::kStoppedInSave;
      break;
    }
    if (!AddPostingLocked(p.Id, p.Position)) {
      indx_.Log("[INDX_PROC_INSERT_DOC] Break from Doc Body Indexing", TIndxLog::kDetail);
      LastBlock = p.Position;
      result = TBatchResult::kMemoryFull;
      break;
    }
    if (indx_.Log.Wants(4)) {
      const std::string_view T = text_;
      indx_.Log("[INDX_PROC_INSERT_DOC] Insert Word \"" +
                    std::string(T.substr(p.WordStart, p.WordLength)) + "\" in pos \"" +
                    std::to_string(p.WordStart + 1) + ":" + std::to_string(T.size()) +
                    "\" from \"" + std::string(StoredName) + "\" after saving words",
                4);
    }
  }
  pending_.clear();
  return result;
}

// Adds one posting; when memory is full the words are written out (in the
// middle of the document) and the add is tried once more.
bool TDocInserter::AddWithSave(int32_t TermId, uint16_t Position, const char* TryMsg,
                               const char* AfterMsg, const char* FailMsg, const char* OkMsg,
                               const char* OkAfterMsg) {
  if (terminated_) return false;
  indx_.Log(TryMsg, kStepLevel);
  if (AddPostingLocked(TermId, Position)) {
    indx_.Log(OkMsg, kStepLevel);
    return true;
  }
  indx_.Log(AfterMsg, TIndxLog::kError);
  bool terminated = false;
  indx_.WORDS_TO_FILE_FROM_MEM(thread_, false, terminated, true, false);
  if (terminated) {
    terminated_ = true;
    return false;
  }
  if (!AddPostingLocked(TermId, Position)) {
    indx_.Log(FailMsg, TIndxLog::kError);
    return false;
  }
  indx_.Log(OkAfterMsg, kStepLevel);
  return true;
}

bool TDocInserter::AddTerm(int32_t TermId) {
  return AddWithSave(TermId, 0, "[INDX_PROC_INSERT_DOC] Try Add 1 Crc",
                     "[INDX_PROC_INSERT_DOC] Cannot Add, Save Words To File",
                     "[INDX_PROC_INSERT_DOC] Cannot Add 1 Crc After Saving",
                     "[INDX_PROC_INSERT_DOC] Add 1 Crc",
                     "[INDX_PROC_INSERT_DOC] Add 1 Crc After Saving");
}

bool TDocInserter::AddWordTerms(int32_t TermId, uint16_t Position) {
  return AddWithSave(TermId, Position, "[INDX_PROC_INSERT_DOC] Try Add Multy Crc",
                     "[INDX_PROC_INSERT_DOC] Cannot Add, Save Words To File",
                     "[INDX_PROC_INSERT_DOC] Cannot Add After Save Words To File",
                     "[INDX_PROC_INSERT_DOC] Add Multy Crc",
                     "[INDX_PROC_INSERT_DOC] Add Multy Crc After Saving");
}

bool TDocInserter::IndexFieldText(std::string_view Text, uint16_t Position, int Field) {
  if (terminated_) return false;
  size_t i = 0, start = 0;
  bool open = false;
  const size_t n = Text.size();
  while (i <= n) {
    if (thread_) thread_->IdleWait();
    size_t len = i < n ? platform::WordCharLenAt(Text, i) : 0;
    if (len > 0) {
      if (!open) {
        open = true;
        start = i;
      }
      i += len;
      continue;
    }
    if (open) {
      open = false;
      const int32_t id = word_ids_.GetWordId(indx_.Ispell, Text.substr(start, i - start), Field).Id;
      if (id != 0 && !AddWordTerms(id, Position)) return false;
    }
    if (i == n) break;
    i += platform::CharLenAt(Text, i);
  }
  return true;
}

bool TDocInserter::WriteFragment(size_t Count) {
  if (fragments_on_helper_) {
    // The helper compresses the fragment; the scan only notes its length.
    scan_cuts_.push_back(static_cast<uint32_t>(Count));
    frag_start_ += Count;
    return true;
  }
  if (!CompressFragment(frag_start_, Count)) return false;
  frag_start_ += Count;
  return true;
}

bool TDocInserter::CompressFragment(size_t From, size_t Count) {
  if (!WriteFragmentCoord()) return false;
  indx_.Log("[INDX_PROC_INSERT_DOC] Try Compress Freg to TempBin", kStepLevel);
  size_t compressed = 0;
  if (!ZCompressAppend(reinterpret_cast<const uint8_t*>(text_.data()) + From, Count, kTempBinGrowth,
                       1, indx_.Memory.TempFragsUsed(), indx_.Memory.TempFrags(), compressed))
    return false;
  indx_.Log("[INDX_PROC_INSERT_DOC] Compress Frag to TempBin", kStepLevel);
  return true;
}

bool TDocInserter::WriteFragmentCoord() {
  indx_.Log("[INDX_Proc_Insert_Doc] Try Write Coord to TempBin", kStepLevel);
  uint8_t coord[4];
  platform::le::Put32(coord, static_cast<uint32_t>(indx_.Memory.TempFragsUsed()));
  if (!indx_.Memory.BinTemp_Coords_Write(coord, 4)) return false;
  indx_.Log("[INDX_PROC_INSERT_DOC] Write Coord to TempBin", kStepLevel);
  return true;
}

bool TDocInserter::TakeHelperFragments() {
  fragments_on_helper_ = false;
  std::vector<uint32_t> cuts, sizes;
  const uint8_t* bytes = nullptr;
  size_t used = 0;
  const bool done = helper_->Finish(cuts, sizes, bytes, used);
  if (done && cuts == scan_cuts_) {
    std::vector<uint8_t>& frags = indx_.Memory.TempFrags();
    size_t& in_use = indx_.Memory.TempFragsUsed();
    size_t at = 0;
    for (uint32_t size : sizes) {
      if (!WriteFragmentCoord()) return false;
      indx_.Log("[INDX_PROC_INSERT_DOC] Try Compress Freg to TempBin", kStepLevel);
      if (in_use + size > frags.size()) {
        try {
          frags.resize(std::max(in_use + size, frags.size() + kTempBinGrowth));
        } catch (const std::bad_alloc&) {
          return false;
        }
      }
      std::memcpy(frags.data() + in_use, bytes + at, size);
      in_use += size;
      at += size;
      indx_.Log("[INDX_PROC_INSERT_DOC] Compress Frag to TempBin", kStepLevel);
    }
    return at == used;
  }
  // The scan cut the text otherwise (its body ended early) or the helper
  // ran out of memory: the fragments are compressed here.
  size_t from = 0;
  for (uint32_t count : scan_cuts_) {
    if (!CompressFragment(from, count)) return false;
    from += count;
  }
  return true;
}

void TDocInserter::UndoInsert(bool KeepWords) {
  if (doc_) doc_->FolderIds.clear();
  TIndxLockGuard lock(indx_, TIndxLockKind::Full);
  if (!KeepWords) indx_.Memory.DeleteWordsForLastDocId(doc_id_);
  indx_.LastDocId--;
  indx_.SetInsertingDocId(0);
  indx_.Memory.BinTemp_Reset();
}

bool TDocInserter::WriteBinsOfDocument() {
  TIndxLockGuard lock(indx_, TIndxLockKind::Full);
  bool too_big = false;
  indx_.Log("[INDX_PROC_INSERT_DOC] Try TempCoords To Bin", kStepLevel);
  if (!indx_.Memory.TempCoordsToBin(too_big)) {
    indx_.Log("[INDX_PROC_INSERT_DOC] Can't, try save Bin To File", TIndxLog::kError);
    if (!indx_.INDX_BIN_TO_FILE(false, too_big, false)) return false;
    if (!too_big && !indx_.Memory.TempCoordsToBin(too_big)) return false;
  }
  indx_.Log("[INDX_PROC_INSERT_DOC] TempCoords To Bin", kStepLevel);
  indx_.Log("[INDX_PROC_INSERT_DOC] Try TempBin To Bin", kStepLevel);
  if (!indx_.Memory.TempBinToBin(too_big)) {
    indx_.Log("[INDX_PROC_INSERT_DOC] Can't, try save Bin To File", TIndxLog::kError);
    if (!indx_.INDX_BIN_TO_FILE(false, false, too_big)) return false;
    if (!too_big && !indx_.Memory.TempBinToBin(too_big)) return false;
  }
  indx_.Log("[INDX_PROC_INSERT_DOC] TempBin To Bin", kStepLevel);
  return true;
}

bool TDocInserter::DocsWouldPassLimit() const {
  if (!indx_.DocsStream) return false;
  // The records of ids 1 to n fill n x 416 bytes of "_d" and memory: while
  // that lies well below the limit the file need not be asked for its size
  // (an fstat per document). A longer "_d" than its ids say is damage, and
  // the append refuses to pass the limit in any case.
  constexpr uint64_t kCheckMargin = 256u * 1024u * 1024u;
  if (static_cast<uint64_t>(doc_id_) * kDocRecSize + kCheckMargin <= kMaxIndexFileSize)
    return false;
  const int64_t size = indx_.DocsStream->Size64();
  return size >= 0 && static_cast<uint64_t>(size) +
                              (static_cast<uint64_t>(indx_.Memory.DocCount()) + 1) * kDocRecSize >
                          kMaxIndexFileSize;
}

void TDocInserter::CancelHelperFragments() {
  if (!fragments_on_helper_) return;
  helper_->Cancel();
  fragments_on_helper_ = false;
}

bool TDocInserter::Undo(const char* Why, bool KeepWords, int Level) {
  if (Why) indx_.Log(Why, Level);
  CancelHelperFragments();
  UndoInsert(KeepWords);
  doc_ = nullptr;
  return false;
}

void TDocInserter::BeginRecord(TSpiderFile& Doc) {
  const uint8_t category = Doc.Category;
  indx_.Memory.BinTemp_Reset();
  frag_start_ = 0;
  doc_id_ = indx_.LastDocId + 1;
  indx_.LastDocId = doc_id_;

  rec_ = TIndxDocRec{};
  rec_.Category = category;
  if (IsFileLikeCategory(category)) {
    rec_.SizeKB = SizeKBFromSize(Doc.Size);
    rec_.InArchive = Doc.ArchiveEntry ? 1 : 0;
  }
  rec_.BinOffset = indx_.BinsSize;
  rec_.DocId = doc_id_;
  indx_.SetInsertingDocId(doc_id_);
  rec_.Date = Doc.Date;
  stored_name_ = StoredName(Doc);
  rec_.SetName(stored_name_);
  stored_title_.clear();
  if (category == icFavorites || category == icHistory || category == icContacts) {
    stored_title_ = StoredTitle(Doc, indx_.Conf);
    rec_.SetTitle(stored_title_);
  }
}

bool TDocInserter::MakeRoomForWords() {
  if (indx_.Memory.RowCount() < kPredictWordsFull) return true;
  indx_.Log("[INDX_PROC_INSERT_DOC] Predict WORDS Full, Try Save To File", TIndxLog::kDetail);
  bool terminated = false;
  indx_.WORDS_TO_FILE_FROM_MEM(thread_, false, terminated, false, false);
  if (terminated) return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 1", true);
  return true;
}

bool TDocInserter::AddValueTerms(TSpiderFile& Doc) {
  const uint8_t category = Doc.Category;
  const bool file_like = IsFileLikeCategory(category);
  if (file_like) AddTerm(FieldTermId(fldFileDir, FolderKeyText(FileDirValue(Doc.Path))));
  AddTerm(FieldNumberTermId(fldSize, GetSizeClass(rec_.SizeKB)));
  AddTerm(FieldNumberTermId(fldFileExt, category));
  if (category == icDocuments) AddTerm(FieldNumberTermId(fldFilter, Doc.Format));
  if (file_like) {
    if (Doc.Live) {
      for (int32_t id : Doc.FolderIds) AddTerm(id);
      Doc.FolderIds.clear();
    } else if (Doc.Source) {
      int32_t n = Doc.Source->DirIdCount();
      for (int32_t k = 1; k <= n; ++k) {
        int32_t id;
        if (Doc.Source->GetDirId(k, id)) AddTerm(id);
      }
    }
    if (Doc.Source) {
      for (int32_t id : Doc.Source->FolderUsers()) AddTerm(id);
      for (int32_t id : Doc.Source->OpenUsers()) AddTerm(id);
    }
  } else {
    std::vector<int32_t> user_terms;
    {
      platform::RecursiveLockGuard users(indx_.UserLock);
      for (const TIndxUserRec& u : indx_.Users) user_terms.push_back(u.TermId);
    }
    for (int32_t id : user_terms) AddTerm(id);
  }
  if (terminated_) return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 2", false);
  return true;
}

void TDocInserter::StartFragments() {
  scan_cuts_.clear();
  fragments_on_helper_ = FragmentThreadWanted(text_.size());
  if (!fragments_on_helper_) return;
  if (helper_ && !helper_->InThisProcess()) {
    // A forked process has no helper thread: it compresses here.
    fragments_on_helper_ = false;
    return;
  }
  if (!helper_) helper_ = std::make_unique<TFragmentCompressor>();
  helper_->Start(text_);
}

void TDocInserter::LookUpScannedWords(uint8_t Category) {
  const std::string_view T = text_;
  const uint16_t cap = BodyPositionLimit(Category);
  const size_t n = scanned_.size();
  auto word = [&](size_t k) { return T.substr(scanned_[k].Start, scanned_[k].Length); };
  // The memo entries of the next words are asked for while this one is
  // looked up: most lookups would otherwise wait on memory.
  TWordIdCache::TProbe ahead[kProbeAhead];
  for (size_t k = 0; k < n && k < kProbeAhead; ++k) ahead[k] = word_ids_.Probe(word(k), 0);
  for (size_t k = 0; k < n; ++k) {
    const TWordIdCache::TProbe probe = ahead[k % kProbeAhead];
    if (k + kProbeAhead < n) ahead[k % kProbeAhead] = word_ids_.Probe(word(k + kProbeAhead), 0);
    const TScannedWord& w = scanned_[k];
    const TWordIdCache::TResult r = word_ids_.Lookup(indx_.Ispell, word(k), 0, probe);
    if (r.Id == 0) continue;
    uint16_t pos = BodyBlockPosition(w.Start + 1, Category);
    if (pos > cap) pos = cap;
    last_block_ = pos;
    pending_.push_back({r.Id, pos, r.Slot, r.Row, w.Start, w.Length});
  }
  scanned_.clear();
}

bool TDocInserter::ScanBody(uint8_t Category) {
  const std::string_view T = text_;
  const size_t L = T.size();
  TIndxBaseThread* const Thread = thread_;
  indx_.Log("[INDX_PROC_INSERT_DOC] Begin Indx Doc Body", kStepLevel);
  TFirstLineScanner title;
  title.Reset();
  last_block_ = 0;
  body_complete_ = true;
  size_t word_start = 0;
  bool word_open = false;
  word_ids_.UseSettings(indx_.Ispell);
  scanned_.clear();
  pending_.clear();
  // The words of the body are looked up and their postings added by
  // batches. A batch is added before a fragment is written and, while the
  // title of a document is still being looked for, after every word: so
  // when memory runs out at one of its words, the fragments, the title and
  // the last block are those of the text up to that word, as if each word
  // had been added at once. False: the insertion was undone.
  auto add_batch = [&]() {
    LookUpScannedWords(Category);
    switch (AddPendingPostings(stored_name_, last_block_)) {
      case TBatchResult::kAdded:
        return true;
      case TBatchResult::kStopped:
        return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 4", false);
      case TBatchResult::kStoppedInSave:
        return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 5", false);
      case TBatchResult::kMemoryFull:
        body_complete_ = false;
        return true;
    }
    return false;
  };
  // The word from Start up to End is taken; false: the insertion was undone.
  auto take_word = [&](size_t Start, size_t End) {
    scanned_.push_back({Start, End - Start});
    if (scanned_.size() >= kPostingBatch || (Category == icDocuments && !title.Done()))
      return add_batch();
    return true;
  };
  auto stop_wanted = [&]() {
    if (!Thread || !Thread->AttentionWanted()) return false;
    Thread->IdleWait();
    return Thread->IsTerminated();
  };
  for (size_t i = 0; i < L;) {
    // 64 bytes at once, as long as no separator among them can end a
    // fragment and the title, when one is looked for, is found: the word
    // characters and separators of the ASCII bytes come from masks, and
    // each word ending in them is taken in text order. The chunk ends
    // before its first byte of a multi-byte character, which the character
    // by character path below takes.
    if (i + kWordCharMaskBytes <= L && i + kWordCharMaskBytes <= frag_start_ + kFragmentChars + 1 &&
        (Category != icDocuments || title.Done())) {
      if (stop_wanted()) return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 3", false);
      const TWordCharMasks m = WordCharMasks64(T.data() + i);
      size_t n = kWordCharMaskBytes;
      uint64_t valid = ~uint64_t{0};
      if (m.High != 0) {
        n = static_cast<size_t>(__builtin_ctzll(m.High));
        valid = (uint64_t{1} << n) - 1;
      }
      if (n > 0) {
        const uint64_t word = m.Word & valid;
        const uint64_t before = (word << 1) | (word_open ? 1 : 0);
        uint64_t starts = word & ~before;
        uint64_t ends = ~word & before & valid;
        while (ends != 0) {
          const size_t end = i + static_cast<size_t>(__builtin_ctzll(ends));
          ends &= ends - 1;
          if (!word_open) {
            word_start = i + static_cast<size_t>(__builtin_ctzll(starts));
            starts &= starts - 1;
          }
          word_open = false;
          if (!take_word(word_start, end)) return false;
          if (!body_complete_) break;
        }
        if (!body_complete_) break;
        if (starts != 0) {
          word_open = true;
          word_start = i + static_cast<size_t>(__builtin_ctzll(starts));
        }
        i += n;
        continue;
      }
    }
    if (stop_wanted()) return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 3", false);
    size_t wlen = platform::WordCharLenAt(T, i);
    if (wlen > 0) {
      if (!word_open) {
        word_open = true;
        word_start = i;
        // Only the first character of a run of word characters can change
        // the title scanner; the others find it as that one left it.
        if (Category == icDocuments) title.Feed(i, true, static_cast<unsigned char>(T[i]));
      }
      i += wlen;
      // The rest of a run of ASCII word characters, each with its own pause
      // and stop check as above.
      while (i < L) {
        const unsigned char b = static_cast<unsigned char>(T[i]);
        if (b >= 0x80 || !platform::kAsciiWordChar[b]) break;
        if (stop_wanted()) return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 3", false);
        ++i;
      }
      continue;
    }
    if (Category == icDocuments) title.Feed(i, false, static_cast<unsigned char>(T[i]));
    if (i - frag_start_ > kFragmentChars) {
      if (!scanned_.empty()) {
        if (!add_batch()) return false;
        if (!body_complete_) break;
      }
      if (!WriteFragment(kFragmentChars)) return Undo(nullptr, false);
    }
    if (word_open) {
      word_open = false;
      if (!take_word(word_start, i)) return false;
      if (!body_complete_) break;
    }
    i += static_cast<unsigned char>(T[i]) < 0x80 ? 1 : platform::CharLenAt(T, i);
  }
  if (body_complete_ && !scanned_.empty() && !add_batch()) return false;
  indx_.Log("[INDX_PROC_INSERT_DOC] End Indx Doc Body", kStepLevel);
  if (Category == icDocuments) first_line_ = title.Finish(T);
  return true;
}

bool TDocInserter::IndexNamesAndTags(const TSpiderFile& Doc) {
  const uint8_t category = Doc.Category;
  if (body_complete_) {
    bool ok = true;
    auto field = [&](std::string_view text, uint16_t position, int fld) {
      if (!ok) return;
      ok = IndexFieldText(text, position, 0);
      if (ok && fld > 0) ok = IndexFieldText(text, 0, fld);
    };
    if (IsFileLikeCategory(category)) field(stored_name_, 0xFFFF, fldFileName);
    if (category == icFavorites || category == icHistory)
      field(stored_name_ + " " + stored_title_, 0xFFFF, 0);
    if (category == icMusic) {
      field(Doc.AudioAlbum, 0xFFFC, fldAudioAlbum);
      field(Doc.AudioGenre, 0xFFFB, fldAudioGenre);
      field(Doc.AudioArtist, 0xFFFD, fldAudioArtist);
      field(Doc.AudioTitle, 0xFFFE, fldAudioTitle);
    } else if (category == icContacts) {
      field(Doc.ContactName, 0xFFFE, fldCnTitle);
      field(Doc.ContactCompany, 0xFFFC, fldCnComp);
      field(Doc.ContactEmail, 0xFFFD, 0);
      field(Doc.ContactBusinessPhone, 0xFFFB, 0);
      field(Doc.ContactHomePhone, 0xFFFA, 0);
      field(Doc.ContactMobilePhone, 0xFFF9, 0);
    } else if (category == icMail) {
      field(MailSubjectOf(Doc.Title), 0xFFFD, fldSubject);
      field(Doc.Recipients, 0xFFFD, fldSenderTo);
      field(Doc.MailFolder, 0xFFFF, fldMFolder);
      field(Doc.SenderName + " " + Doc.SenderAddress, 0xFFFE, fldSender);
      if (ok) AddTerm(FieldNumberTermId(fldMailPrior, Doc.Importance));
    }
  }
  if (terminated_) return Undo("[INDX_PROC_INSERT_DOC] Decide Terminate 6", false);
  return true;
}

bool TDocInserter::FinishText(const TSpiderFile& Doc) {
  const uint8_t category = Doc.Category;
  const size_t L = text_.size();
  if (category == icDocuments) {
    rec_.SetTitle(first_line_);
  } else if (category == icMail || category == icMusic) {
    rec_.SetTitle(StoredTitle(Doc, indx_.Conf));
  }
  rec_.TextLength = static_cast<uint32_t>(L);
  if (L > 0 && frag_start_ < L - 1) {
    if (!WriteFragment(L - frag_start_)) return Undo(nullptr, false);
  }
  if (fragments_on_helper_ && !TakeHelperFragments()) return Undo(nullptr, false);
  const uint16_t cap = BodyPositionLimit(category);
  rec_.LastBlock = last_block_ > cap ? cap : last_block_;
  rec_.CoordBytes = static_cast<uint32_t>(indx_.Memory.TempCoordsUsed());
  rec_.FragmentBytes = static_cast<uint32_t>(indx_.Memory.TempFragsUsedCount());
  if (static_cast<uint64_t>(indx_.BinsSize) + rec_.CoordBytes + rec_.FragmentBytes >
          kMaxIndexFileSize ||
      DocsWouldPassLimit()) {
    return Undo("[INDX_PROC_INSERT_DOC] Index files would pass 4 GB, document refused", false,
                TIndxLog::kError);
  }
  return true;
}

bool TDocInserter::StoreTextEntry() {
  if (!WriteBinsOfDocument()) {
    // The entry may be partly in "_b" now: later offsets follow the file.
    {
      TIndxLockGuard lock(indx_, TIndxLockKind::Full);
      int64_t size = indx_.BinsStream ? indx_.BinsStream->Size64() : 0;
      indx_.BinsSize = static_cast<uint32_t>(size + indx_.Memory.BinsUsed());
    }
    return Undo("[INDX_PROC_INSERT_DOC] Cannot store the text", false, TIndxLog::kError);
  }
  indx_.BinsSize += rec_.CoordBytes + rec_.FragmentBytes;
  return true;
}

bool TDocInserter::StoreRecord() {
  indx_.Log("[INDX_PROC_INSERT_DOC] Try Add Doc to Docs", kStepLevel);
  {
    TIndxLockGuard lock(indx_, TIndxLockKind::Full);
    uint8_t bytes[kDocRecSize];
    rec_.WriteTo(bytes);
    if (indx_.Memory.AddDoc(bytes) < 0) {
      indx_.Log("[INDX_PROC_INSERT_DOC] Can't, try Save Docs To File", TIndxLog::kError);
      if (!indx_.INDX_DOCS_TO_FILE(false) || indx_.Memory.AddDoc(bytes) < 0)
        return Undo("[INDX_PROC_INSERT_DOC] Cannot add the record", false, TIndxLog::kError);
    }
  }
  indx_.Log("[INDX_PROC_INSERT_DOC] Add Doc to Docs", kStepLevel);
  return true;
}

bool TDocInserter::AddToDocumentTable(const TSpiderFile& Doc, int32_t OldSlot, bool Logging) {
  indx_.Log("[INDX_PROC_INSERT_DOC] Try Add Doc to SearchDocs", kStepLevel);
  std::string key = TIndxStore::DefaultDocName(Doc);
  bool table_ok;
  {
    TIndxLockGuard lock(indx_, TIndxLockKind::Full);
    table_ok =
        indx_.SearchDocs.AddDoc(doc_id_, Doc.Category, OldSlot, key, Doc.Date, rec_.LastBlock);
    if (!table_ok) {
      // The id is taken (its record is stored): it is listed as deleted so
      // that no search returns a document the table does not know.
      indx_.Log("[INDX_PROC_INSERT_DOC] Can't ", TIndxLog::kError);
      indx_.SearchDocs.AddDeletedId(doc_id_, true);
      // The document is not stored for the next update to find: the run
      // cannot count as complete.
      indx_.SaveFailed = true;
    }
    indx_.TotalChars += static_cast<int64_t>(text_.size());
    // Under the same lock: a search sees the entry only once the document
    // no longer counts as being inserted.
    indx_.SetInsertingDocId(0);
  }
  if (Logging)
    indx_.Log("[INDX_PROC_INSERT_DOC] Add Doc to SearchDocs, his checksum=" + key,
              TIndxLog::kDetail);
  doc_ = nullptr;
  indx_.Log("[INDX_PROC_INSERT_DOC] END Inserting", 5);
  return table_ok;
}

bool TDocInserter::Insert(TIndxBaseThread* Thread, TSpiderFile& Doc, int32_t OldSlot) {
  if (StoredNameTooLong(Doc)) return false;
  indx_.Log("[INDX_PROC_INSERT_DOC] Indexing doc", kStepLevel);
  indx_.MarkMemUnsaved();
  const bool logging = indx_.Conf && indx_.Conf->Log.Enabled();
  if (logging)
    indx_.Log("[INDX_PROC_INSERT_DOC] BEGIN Inserting doc=" + Doc.Path, TIndxLog::kDetail);

  thread_ = Thread;
  doc_ = &Doc;
  terminated_ = false;
  // The text is borrowed for the insertion, not copied: it is given back as
  // it came (without the blank added here) however the insertion ends.
  const size_t given_length = Doc.Text.size();
  text_.clear();
  text_.swap(Doc.Text);
  struct TGiveBack {
    std::string& Borrowed;
    std::string& Owner;
    size_t Length;
    ~TGiveBack() {
      Borrowed.resize(Length);
      Borrowed.swap(Owner);
    }
  } give_back{text_, Doc.Text, given_length};
  if (text_.empty()) {
    text_ = " ";
  } else if (platform::WordCharLenAt(text_, LastCharStart(text_)) > 0) {
    text_.push_back(' ');
  }

  BeginRecord(Doc);
  // From here the text stays as it is until the insertion ends: its
  // fragments may be compressed on the helper while the words go in. The
  // helper is done with it before the text is given back, however the
  // insertion ends.
  struct TStopHelper {
    TDocInserter& Self;
    ~TStopHelper() { Self.CancelHelperFragments(); }
  } stop_helper{*this};
  StartFragments();
  return MakeRoomForWords() && AddValueTerms(Doc) && ScanBody(Doc.Category) &&
         IndexNamesAndTags(Doc) && FinishText(Doc) && StoreTextEntry() && StoreRecord() &&
         AddToDocumentTable(Doc, OldSlot, logging);
}
