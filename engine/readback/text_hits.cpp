/*
 * Marks query words in a text with one pass that runs the terms side by side. HitTermsFromQuery
 * prepares lower-cased terms in query order, and FindTextHits keeps a state per usable term:
 * started at a word's first character, advanced or dropped with each further one, and judged when
 * the word ends. Survivors go to AddHit in the order of TermIndexes, which keeps one hit per word.
 * Byte offsets found in the lowered copy serve as offsets in the original text, so lowering must
 * keep lengths.
 */
#include "engine/readback/text_hits.h"

#include <cstring>

#include "engine/words/ispell.h"
#include "platform/utf8.h"

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A stem that is a stop word itself carries a trailing 0x01 in its normal
// form (to keep its id apart); the text comparison ignores that byte.
std::string_view WithoutStopMark(std::string_view s) {
  if (!s.empty() && s.back() == '\x01') s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<THitTerm> HitTermsFromQuery(const TISPELL& Ispell, const TQueryTerms& Terms) {
  std::vector<THitTerm> out;
  out.reserve(Terms.size());
  for (const auto& t : Terms) {
    THitTerm h;
    // A null entry still yields a THitTerm with an empty Word, so indexes, and the colours made
    // from them, stay aligned; FindTextHits skips it.
    if (t) {
      const bool marked = !t->Text.empty() && t->Text.back() == '\x01';
      h.Word = platform::LowerKeepLength(WithoutStopMark(t->Text));
      // A stem carrying the 0x01 mark is not treated as a stop word, even if its stripped text is
      // one.
      h.Exact = (!marked && Ispell.IsStopWord(h.Word)) ? 0 : 1;
      // The word's own kind: a Latin word's stem can end in another
      // letter ("straße" stems to "straß").
      if (t->WordKind == kWordKindLatin || t->WordKind == kWordKindOther)
        h.WordKind = static_cast<uint8_t>(t->WordKind);
      else
        h.WordKind =
            (!h.Word.empty() && IsAsciiLetter(h.Word.back())) ? kWordKindLatin : kWordKindOther;
    }
    out.push_back(std::move(h));
  }
  return out;
}

void AddHit(int32_t Pos, int32_t Len, uint8_t Color, int32_t GrowStep, THitList& Hits) {
  // Compares with the last hit only, so hits for one word must arrive one after another. Clear the
  // list before using it for another text, or a first hit at the old LastPos is dropped.
  if (Pos == Hits.LastPos) return;
  if (GrowStep < 1) GrowStep = 1;
  // With GrowStep 100, the 100th record finds 600 - 594 = 6 bytes free and raises the capacity to
  // 1200.
  if (Hits.HitsAllocated - Hits.HitsLen() < 8) {
    Hits.HitsAllocated += GrowStep * static_cast<int32_t>(sizeof(THitRec));
    Hits.Recs.reserve(static_cast<size_t>(Hits.HitsAllocated) / sizeof(THitRec));
  }
  THitRec r;
  r.Pos = Pos;
  r.Len = static_cast<uint8_t>(Len > 255 ? 255 : (Len < 0 ? 0 : Len));
  r.Color = Color;
  Hits.Recs.push_back(r);
  Hits.LastPos = Pos;
}

void FindTextHits(const TISPELL& Ispell, const std::vector<THitTerm>& Terms,
                  const uint16_t* TermIndexes, size_t TermCount, int32_t GrowStep,
                  std::string_view Text, THitList& Hits) {
  if (Text.empty() || TermCount == 0 || TermIndexes == nullptr) return;
  if (TermCount > kMaxQueryTerms) TermCount = kMaxQueryTerms;
  std::vector<TWordInTextState> st;
  st.reserve(TermCount);
  for (size_t k = 0; k < TermCount; ++k) {
    const uint16_t idx = TermIndexes[k];
    if (idx >= Terms.size() || Terms[idx].Word.empty()) continue;
    TWordInTextState s;
    s.Exact = Terms[idx].Exact;
    s.Word = Terms[idx].Word;
    s.TermLen = static_cast<uint16_t>(s.Word.size());
    s.Color = static_cast<uint8_t>(idx + 1);
    s.WordKind = Terms[idx].WordKind;
    st.push_back(s);
  }
  if (st.empty()) return;

  const std::string lowered = platform::LowerKeepLength(Text);
  const std::string_view low(lowered);
  const size_t n = low.size();
  // Wider than the record's fields: a text word can be longer than 255 bytes.
  std::vector<int32_t> pos(st.size(), 1), matched(st.size(), 0);
  bool in_word = false;
  size_t alive = 0;
  std::string normal;
  size_t i = 0;
  // The extra pass at i == n has len 0 and so closes a word that runs to the end of the text.
  while (i <= n) {
    const size_t len = i < n ? platform::WordCharLenAt(low, i) : 0;
    if (len > 0) {
      const char* c = low.data() + i;
      if (!in_word) {
        in_word = true;
        alive = 0;
        for (size_t k = 0; k < st.size(); ++k) {
          TWordInTextState& s = st[k];
          if (s.TermLen >= len && std::memcmp(s.Word.data(), c, len) == 0) {
            s.Active = 1;
            s.Start = static_cast<int32_t>(i + 1);
            pos[k] = static_cast<int32_t>(1 + len);
            matched[k] = static_cast<int32_t>(len);
            ++alive;
          }
        }
      } else if (alive > 0) {
        for (size_t k = 0; k < st.size(); ++k) {
          TWordInTextState& s = st[k];
          if (!s.Active) continue;
          bool ok;
          const int32_t p = pos[k];
          // Bytes of the term still to compare; the length test below uses it to keep memcmp
          // inside Word.
          const size_t rest = p <= s.TermLen ? static_cast<size_t>(s.TermLen - p + 1) : 0;
          if (p > s.TermLen) {
            // The text word goes on past the term: a stop word fails, any
            // other term asks the ending rule.
            ok = s.Exact != 0 &&
                 TISPELL::EndingMatches(s.Word, s.WordKind, static_cast<size_t>(matched[k]) + len,
                                        static_cast<size_t>(s.Start), s.TermLen, low);
            if (ok && s.WordKind == kWordKindLatin) s.NeedCheck = 1;
          } else if (len <= rest && std::memcmp(s.Word.data() + p - 1, c, len) == 0) {
            ok = true;
          } else if (s.WordKind == kWordKindLatin && p > 2) {
            // A stem may differ from the word from its third byte on; the
            // word's normal form decides at its end.
            ok = true;
            // Lets "happy" go on against the stem "happi": only the last byte differs, and the
            // normal form settles it when the word ends.
            s.NeedCheck = 1;
          } else {
            ok = false;
          }
          if (ok) {
            pos[k] = p + static_cast<int32_t>(len);
            matched[k] += static_cast<int32_t>(len);
          } else {
            s.Active = 0;
            --alive;
          }
        }
      }
      i += len;
      continue;
    }
    if (in_word) {
      if (alive > 0) {
        for (size_t k = 0; k < st.size(); ++k) {
          TWordInTextState& s = st[k];
          if (!s.Active) continue;
          if (s.WordKind == kWordKindLatin && s.NeedCheck) {
            int count;
            bool stop;
            Ispell.GetNormalForm(
                low.substr(static_cast<size_t>(s.Start - 1), static_cast<size_t>(matched[k])), true,
                kWordKindLatin, count, stop, normal);
            if (WithoutStopMark(normal) != s.Word) continue;
          }
          // With Exact 0 the lengths must be equal; other terms also accept a longer word, but not
          // one shorter than the term.
          const bool hit = s.Exact == 0 ? matched[k] == s.TermLen : matched[k] >= s.TermLen;
          if (hit) AddHit(s.Start, matched[k], s.Color, GrowStep, Hits);
        }
      }
      // Dropped terms are reset too, since NeedCheck can be set before a term is dropped and the
      // start of a word does not clear it.
      for (size_t k = 0; k < st.size(); ++k) {
        st[k].Active = 0;
        st[k].Start = 0;
        st[k].NeedCheck = 0;
        pos[k] = 1;
        matched[k] = 0;
      }
      in_word = false;
      alive = 0;
    }
    i += i < n ? platform::CharLenAt(low, i) : 1;
  }
}
