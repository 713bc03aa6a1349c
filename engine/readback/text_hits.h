// The hit finder of the stored-document readers: marks, in a text read back
// for display (a snippet, a whole document, a field value), the words that
// match the terms of a query, each with its term's colour.
//
// Positions and lengths of hits are bytes of the (UTF-8) text: Pos is the
// 1-based byte position of the word's first byte, Len its byte length. A
// term matches a text word exactly (stop words), or as a prefix that the
// word's normal form confirms (Latin words, Porter stems) or whose extra
// ending the Cyrillic ending rule accepts. The text is scanned once for all
// terms. Pure functions over caller-owned buffers: safe from any thread as
// long as each thread uses its own buffers (the ispell object is only read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search/query_term.h"

class TISPELL;

// One hit: packed 6 bytes in the result list's buffers.
#pragma pack(push, 1)
struct THitRec {
  int32_t Pos = 0;    // 1-based byte position in the text
  uint8_t Len = 0;    // byte length of the word (capped at 255)
  uint8_t Color = 0;  // the query term's index + 1
};
#pragma pack(pop)
static_assert(sizeof(THitRec) == 6, "THitRec is 6 packed bytes");

// The hits of one text, in text order, with the capacity counted in bytes
// the way the result list expects (6 bytes per record). LastPos is the
// position of the last hit added (-1 before the first).
struct THitList {
  std::vector<THitRec> Recs;
  int32_t HitsAllocated = 0;  // bytes allocated
  int32_t LastPos = -1;
  int32_t HitsLen() const { return static_cast<int32_t>(Recs.size() * sizeof(THitRec)); }
  void Clear() {
    Recs.clear();
    HitsAllocated = 0;
    LastPos = -1;
  }
};

// What the hit finder needs of one query term.
struct THitTerm {
  std::string Word;      // the normal form, lower-cased
  uint8_t Exact = 1;     // 0: a stop word, only equal text words match
  uint8_t WordKind = 2;  // 1 Latin (Porter stem), 2 other (Cyrillic ending rule)
};

// The hit terms of a connection's term list, in list order (index k gives
// colour k + 1).
std::vector<THitTerm> HitTermsFromQuery(const TISPELL& Ispell, const TQueryTerms& Terms);

// State of one term while a text is scanned.
struct TWordInTextState {
  uint8_t Exact = 1;
  uint8_t Active = 0;
  uint16_t Pos = 1;  // next byte of Word to compare (1-based)
  int32_t Start = 0;
  std::string_view Word;
  uint16_t MatchLen = 0;  // bytes of the current text word consumed
  uint16_t TermLen = 0;
  uint8_t Color = 0;
  uint8_t NeedCheck = 0;
  uint8_t WordKind = 2;
};

// Appends one hit; a hit at the position of the last one added is skipped
// (a word matching several terms keeps the first term's colour). The byte
// capacity grows by GrowStep records when fewer than 8 bytes are free.
void AddHit(int32_t Pos, int32_t Len, uint8_t Color, int32_t GrowStep, THitList& Hits);

// Appends the hits of Text for the terms Terms[TermIndexes[i]] (indexes
// outside Terms, and more than kMaxQueryTerms of them, are ignored). Hit
// positions are relative to Text (1-based bytes).
void FindTextHits(const TISPELL& Ispell, const std::vector<THitTerm>& Terms,
                  const uint16_t* TermIndexes, size_t TermCount, int32_t GrowStep,
                  std::string_view Text, THitList& Hits);
