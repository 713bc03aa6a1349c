// TISPELL: word normalisation. Turns a word into its term id: the word's kind
// decides how it is lower-cased and reduced to its normal form (the Porter
// stem for Latin words, a short ending cut for Cyrillic and all other words,
// stop words unchanged), and the id is StringCrc32 of the normal form,
// prefixed by the field's tag and a colon for the words of a text field. The
// indexer and the query side both call it, so that a query word and an
// indexed word of the same normal form meet on one id.
//
// Lifecycle and threads: the engine creates one object and calls Init once,
// before any indexing or search thread runs. After Init the object is only
// read: GetWordId, GetNormalForm, IsStopWord and EndingMatches are called
// without a lock from the indexing thread and from search threads at once.
//
// Files read by Init (UTF-8, lines ending in LF or CR LF), in the "ispell"
// folder of the index folder:
//   ispell.txt          up to 5 language codes, one per line: the first 3
//                       characters of each of the first 5 lines, lower-cased
//                       (an empty line gives an empty code);
//   stopwords.<code>    one stop word per line, for each code in order. A
//                       line is trimmed, lower-cased and cut before its first
//                       tab; its id is StringCrc32 of its first 32 bytes (cut
//                       at a character boundary). At most 999 ids are read
//                       over all files (the id buffer grows by 50 entries up
//                       to a capacity of 1,000; at 999 ids reading stops for
//                       good). A file that cannot be opened is skipped; a read
//                       error discards every id read so far, of all
//                       languages, and reading goes on with the next file.
//
// Stop-word table: 10 slots per id read, -1 for an empty slot; the home slot
// of id k in n slots is (k + 2^31) mod n (k signed, the sum unsigned 32-bit),
// collisions go to the following slots, wrapping to slot 0. Ids are inserted
// in ascending order, so an id away from its home slot is larger than the id
// in its home slot; lookups stop early on that.
//
// Text: kind 1 (Latin) when the word's last byte is one of A-Z, a-z; kind 2
// for every other word. Words of both kinds are lower-cased with the
// length-keeping Unicode lower-casing (platform::LowerKeepLength), so that
// "ZÜRICH" and "Zürich" give one id. (Indexes of header version 4 and
// older lowered Latin words in A-Z only: their ids differ for words with
// other capitals, and the engine rebuilds such an index.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/indx_fields.h"

inline constexpr int kWordKindLatin = 1;
inline constexpr int kWordKindOther = 2;

class TISPELL {
 public:
  static constexpr int kMaxLanguages = 5;
  static constexpr size_t kLanguageCodeBytes = 3;
  static constexpr size_t kStopWordBytes = 32;
  // The stop-word id buffer grows by 50 entries up to this capacity and is
  // full with one entry left.
  static constexpr size_t kStopIdCapacity = 1000;
  static constexpr size_t kMaxStopIds = kStopIdCapacity - 1;
  static constexpr size_t kSlotsPerStopId = 10;

  // An empty object: no languages, no stop words (Create).
  TISPELL();

  // Loads the language list and the stop words of folder. Never fails:
  // missing or unreadable files leave the lists empty. The folder is kept
  // with a trailing "/" (an empty folder stays empty: the current folder).
  void Init(const std::string& folder);

  // The term id of word in field (0 = body text, 1 to 19 = the field tags);
  // callers skip an id of 0. Sets kind (1 or 2), count (always 1), stop (the
  // word is a stop word) and normal_form (reusing its buffer). A field
  // outside 0..19 gives 0 (no term), with the outs set as for field 0.
  int32_t GetWordId(std::string_view word, int field, int& kind, int& count, bool& stop,
                    std::string& normal_form) const;

  // The normal form of word: lower-cased in the code page unless lowered is
  // true, then kept as it is when it is a stop word (stop = true), else the
  // Porter stem for kind 1 (with a byte 0x01 appended when that stem is a
  // stop word itself, so that its id differs from the stop word's) or the
  // Cyrillic ending cut for any other kind. count is always 1.
  void GetNormalForm(std::string_view word, bool lowered, int kind, int& count, bool& stop,
                     std::string& normal_form) const;

  // True when the first 32 bytes of word, lower-cased, are a stop word.
  bool IsStopWord(std::string_view word) const;

  // For words of more than 3 characters (shorter ones are returned as they
  // are), counting decoded characters: drops a final "ому" or "ого"; else,
  // after a final Cyrillic vowel (і є ї а е и о у ы э ю я; not ё), the last
  // two characters when the one before the last is a vowel too, else the
  // last one; else a final "м" or "й" after a vowel with that vowel.
  // Expects lower-case text.
  static std::string CutCyrillicEnding(std::string_view word);
  // Byte length of CutCyrillicEnding(word), a prefix of word.
  static size_t CyrillicStemLength(std::string_view word);

  // Whether the hit finder may accept a text word that extends a query
  // word's normal form. The span of the text word matched so far, including
  // the character being tested, is text[start - 1, start - 1 + matched):
  // start is the 1-based byte position of the word in text, matched and
  // query_length count bytes. True when kind is 1 or matched <= query_length.
  // Otherwise e is the number of characters in the span after its first
  // query_length bytes and c the last character of the span (decoded
  // backwards from the span's end): e = 1 needs c to be a Cyrillic vowel,
  // e = 2 a vowel or one of "г", "й", "м", e = 3 a span ending in "ого" or
  // "ому"; more extra characters, or a span outside text, are refused. text
  // is expected lower-cased. query_word is not needed by the rule.
  static bool EndingMatches(std::string_view query_word, int kind, size_t matched, size_t start,
                            size_t query_length, std::string_view text);

  // State after Init, for the engine's reports and for tests.
  const std::string& Folder() const { return folder_; }
  int LanguageCount() const { return language_count_; }
  const std::string& Language(int index) const { return languages_[index]; }
  size_t StopSlotCount() const { return slots_.size(); }
  size_t StopIdCount() const { return stop_count_; }
  int32_t StopSlot(size_t index) const { return slots_[index]; }
  int32_t MinStopId() const { return min_stop_id_; }
  int32_t MaxStopId() const { return max_stop_id_; }
  // Differs between any two objects and after every Init, so that a memo of
  // GetWordId can tell when its entries were made with other settings.
  uint64_t Generation() const { return generation_; }

 private:
  // Outcome of reading one stop-word file.
  enum class LoadResult { kRead, kSkipped, kReadError, kFull };

  void Clear();
  // Reads "stopwords." + code into ids (shared by all languages).
  LoadResult LoadStopWords(const std::string& code, std::vector<int32_t>& ids);
  // Inserts id into the table; false when the table is full.
  bool AddStopId(int32_t id);
  // Stop-word test, then stem or ending cut of the lower-cased text in
  // normal_form, in place.
  void NormaliseLowered(int kind, bool& stop, std::string& normal_form) const;

  std::string folder_;
  std::string languages_[kMaxLanguages];
  int language_count_ = 0;
  std::vector<int32_t> slots_;
  size_t stop_count_ = 0;
  int32_t min_stop_id_ = 0;
  int32_t max_stop_id_ = 0;
  // StringCrc32 of each field's tag and ":" (unused for field 0), so that an
  // id is one checksum update over the normal form.
  uint32_t field_seeds_[kIndxFieldCount];
  uint64_t generation_;
};
