#include "engine/words/text_filters.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/common/indx_base_thread.h"
#include "engine/words/html_entities.h"
#include "engine/words/text_char_classes.h"
#include "platform/little_endian.h"
#include "platform/utf8.h"

namespace {

inline bool IsHtmlSpace(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

inline char LowerAsciiChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Removes the leading and trailing bytes up to 0x20 of the bytes from From
// on, in place.
void TrimControlsAndBlanks(std::string& s, size_t From) {
  size_t begin = From;
  while (begin < s.size() && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  size_t end = s.size();
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  s.resize(end);
  if (begin > From) s.erase(From, begin - From);
}

// The bytes that end a run of plain text in HtmlToText: the tag brackets,
// the "&" of a character reference and the whitespace.
struct HtmlStopBytes {
  bool stop[256] = {};
  constexpr HtmlStopBytes() {
    for (unsigned char c : {'<', '>', '&', '\t', '\n', '\r', ' '}) stop[c] = true;
  }
};
constexpr HtmlStopBytes kHtmlStopBytes;

#if defined(__SSE2__)
// Copies the plain text at Html[i] on, 16 bytes at a time, as far as it needs
// none of the filter's steps: up to the first "<", ">" or "&", or up to a
// byte of 0x20 or below (whitespace or a control byte) that the filter
// might not copy as it is. A lone one of those between two other bytes is
// copied: a whitespace byte there follows a byte that is not whitespace, and
// a CR is followed by no LF. Those next to another, the first of a block
// after whitespace written last, and the last of a block before a byte of
// 0x20 or below are left to the byte steps. Stops with fewer than 16 bytes
// left before End. Every block is stored whole at Out, within the room the
// piece has behind the output.
inline void CopyPlainBlocks(const char* Html, size_t& i, size_t End, size_t N, const char* Begin,
                            char*& Out) {
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i blank = _mm_set1_epi8(0x20);
  while (End - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Html + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out), v);
    const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt)),
                                       _mm_cmpeq_epi8(v, amp));
    const auto low =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, blank), v)));
    uint32_t stop = static_cast<uint32_t>(_mm_movemask_epi8(marks)) | (low & (low >> 1));
    if ((low & 0x8000) && (i + 16 >= N || static_cast<unsigned char>(Html[i + 16]) <= 0x20))
      stop |= 0x8000;
    if ((low & 1) && Out != Begin && IsHtmlSpace(Out[-1])) stop |= 1;
    if (stop == 0) {
      i += 16;
      Out += 16;
      continue;
    }
    const auto k = static_cast<size_t>(std::countr_zero(stop));
    i += k;
    Out += k;
    return;
  }
}
#else
// Marks (top bit of each byte) the bytes of v that may end a run of plain
// text: those up to 0x20, "<", ">" and "&". A byte of 0x80 or above is never
// marked. Higher marks may be false (borrows), the lowest one is exact.
inline uint64_t StopCandidates(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t lt = v ^ (kOnes * '<');
  const uint64_t gt = v ^ (kOnes * '>');
  const uint64_t amp = v ^ (kOnes * '&');
  return ((v - kOnes * 0x21) & ~v & kHighs) | ((lt - kOnes) & ~lt & kHighs) |
         ((gt - kOnes) & ~gt & kHighs) | ((amp - kOnes) & ~amp & kHighs);
}
#endif

// Writes the character of the reference at Html[i] (an "&") to Out and
// gives the input position after it; a "&" that starts no reference is
// written as it is. A no-break space is written as a blank. The reference
// may run past the current piece: the input is read to its end.
inline size_t PutReference(std::string_view Html, size_t i, char*& Out) {
  char32_t code;
  size_t len;
  if (!HtmlReferenceAt(Html, i, code, len)) {
    *Out++ = '&';
    return i + 1;
  }
  if (code == 0xA0) code = ' ';
  Out += platform::EncodeUtf8(code, Out);
  return i + len;
}

// The state of HtmlToText between two pieces of its input: Run takes the
// bytes [i, end) of Html and writes into the output that Out points into.
// Every byte goes through the steps of the filter in order; runs of plain
// text (16 bytes at a time over lone blanks with SSE2, else eight bytes at
// a time up to the next blank), of a tag past its first 7 characters, and
// of the inside of a style or script block are taken whole as they change
// no state but the output. Run works on local copies of the state, so that
// the byte stores of the output need not be taken as changing it.
//
// Each input byte writes at most one output byte, but for a CR whose LF
// follows: it writes the pair, and that LF writes nothing; a character
// reference writes its character, never longer than the reference. So a
// piece of L input bytes writes at most L + 1, and with that room ready
// behind the output, 16 bytes may be stored at once where a run starts.
// A reference that begins in a piece is read to its end, past the piece's
// end when it runs over: it writes at most kReferenceOverrun bytes more
// than the bytes of it inside the piece.
constexpr size_t kReferenceOverrun = 3;

class HtmlTextRun {
 public:
  HtmlTextRun(std::string_view Html, char* Out)
      : html_(Html.data()), n_(Html.size()), begin_(Out), out_(Out) {}

  // Gives the input position where the next piece begins: end, or past it
  // after a reference that ran over.
  size_t Run(size_t i, size_t end) {
    const char* const h = html_;
    const size_t n = n_;
    char* const begin = begin_;
    char* out = out_;
    State st = state_;
    auto last_is_space = [&] { return out != begin && IsHtmlSpace(out[-1]); };
    auto leave_tag = [&] {
      st.in_tag = false;
      if (st.collecting) PutTagChar(st, '>');
      st.collecting = true;
      if (!last_is_space()) *out++ = ' ';
    };
    while (i < end) {
      if (st.in_tag) {
        // The tag's first 7 characters go to the tag-name buffer.
        while (st.collecting && i < end) {
          const char c = h[i++];
          if (c == '>') {
            leave_tag();
            break;
          }
          if (c != '<') PutTagChar(st, LowerAsciiChar(c));
        }
        if (!st.in_tag || i == end) continue;
        // Past them only the tag's ">" counts.
        const void* gt = std::memchr(h + i, '>', end - i);
        if (!gt) break;
        i = static_cast<size_t>(static_cast<const char*>(gt) - h) + 1;
        leave_tag();
      } else if (st.in_style || st.in_script) {
        // Inside a block only the "<" of the next tag counts.
        const void* lt = std::memchr(h + i, '<', end - i);
        if (!lt) break;
        i = static_cast<size_t>(static_cast<const char*>(lt) - h) + 1;
        EnterTag(st);
      } else {
        // Plain text up to the next tag.
        while (i < end) {
          const char c = h[i];
          if (!kHtmlStopBytes.stop[static_cast<unsigned char>(c)]) {
#if defined(__SSE2__)
            CopyPlainBlocks(h, i, end, n, begin, out);
#else
            while (end - i >= 8) {
              const uint64_t v = platform::le::Get64(reinterpret_cast<const uint8_t*>(h + i));
              std::memcpy(out, h + i, 8);
              const uint64_t marks = StopCandidates(v);
              if (marks == 0) {
                out += 8;
                i += 8;
                continue;
              }
              const size_t k = static_cast<size_t>(std::countr_zero(marks)) / 8;
              out += k;
              i += k;
              if (kHtmlStopBytes.stop[static_cast<unsigned char>(h[i])]) break;
              // A control byte: plain text, already stored.
              ++out;
              ++i;
            }
#endif
            while (i < end && !kHtmlStopBytes.stop[static_cast<unsigned char>(h[i])])
              *out++ = h[i++];
          } else if (c == '<') {
            ++i;
            EnterTag(st);
            break;
          } else if (c == '&') {
            i = PutReference(std::string_view(h, n), i, out);
          } else if (c == '>') {
            ++i;
          } else if (c == '\r' && i + 1 < n && h[i + 1] == '\n') {
            if (!(out - begin >= 2 && out[-2] == '\r' && out[-1] == '\n')) {
              *out++ = '\r';
              *out++ = '\n';
            }
            ++i;
          } else {
            // Whitespace: written only after a byte that is not.
            if (!last_is_space()) *out++ = c;
            ++i;
          }
        }
      }
    }
    out_ = out;
    state_ = st;
    return i > end ? i : end;
  }

  size_t Written() const {
    return static_cast<size_t>(out_ - begin_);
  }

 private:
  struct State {
    char tag[7] = {};
    size_t tag_len = 0;
    bool in_tag = false;
    bool collecting = true;
    bool in_style = false;
    bool in_script = false;
  };

  static void EnterTag(State& st) {
    st.in_tag = true;
    st.collecting = true;
    st.tag_len = 0;
    PutTagChar(st, '<');
  }

  // Puts c into the tag-name buffer; at 7 bytes the tag is recognised and
  // the rest of it is no longer examined.
  static void PutTagChar(State& st, char c) {
    st.tag[st.tag_len++] = c;
    if (st.tag_len < 7) return;
    const std::string_view name(st.tag, 7);
    if (!st.in_style && (name == "<style>" || name == "<style ")) {
      st.in_style = true;
    } else if (st.in_style && name == "</style") {
      st.in_style = false;
    } else if (!st.in_script && name == "<script") {
      st.in_script = true;
    } else if (st.in_script && name == "</scrip") {
      st.in_script = false;
    }
    st.tag_len = 0;
    st.collecting = false;
  }

  const char* const html_;
  const size_t n_;
  char* const begin_;
  char* out_;
  State state_;
};

// While the driving thread wants no idle waits, its checks are made once
// per piece of this many bytes: its flags are only read there, and a wait
// or stop request set meanwhile is seen at the next piece.
constexpr size_t kThreadCheckBytes = 4096;

// The input taken at a time without a driving thread.
constexpr size_t kPieceBytes = 65536;

// FilterText's byte sets for ASCII: 0x21-0x5E and 0x60-0x7F; the extended
// set adds LF, CR and the blank.
struct FilterSets {
  bool plain[128] = {};
  bool extended[128] = {};
  constexpr FilterSets() {
    for (int c = 0x21; c <= 0x7F; ++c) plain[c] = extended[c] = c != 0x5F;
    extended[0x0A] = extended[0x0D] = extended[0x20] = true;
  }
};
constexpr FilterSets kFilterSets;

}  // namespace

void HtmlToText(TIndxBaseThread* Thread, std::string_view Html, std::string& Text) {
  Text.clear();
  HtmlToTextAppend(Thread, Html, Text);
}

void HtmlToTextAppend(TIndxBaseThread* Thread, std::string_view Html, std::string& Text) {
  if (Html.empty()) return;
  const size_t from = Text.size();
  const size_t n = Html.size();
  // At most one allocation: the output is never longer than the input read
  // so far plus one byte, and the room of a piece adds one more and a
  // reference's overrun. Within the reserved capacity the buffer never
  // moves; it is sized (and its memory touched) a piece at a time, as far
  // as the output may reach.
  Text.reserve(from + n + 2 + kReferenceOverrun);
  HtmlTextRun run(Html, Text.data() + from);
  size_t i = 0;
  auto run_piece = [&](size_t end) {
    const size_t room = from + run.Written() + (end - i) + 1 + kReferenceOverrun;
    if (Text.size() < room) Text.resize(room);
    i = run.Run(i, end);
  };
  while (i < n) {
    if (!Thread) {
      run_piece(n - i > kPieceBytes ? i + kPieceBytes : n);
    } else if (Thread->IdleWaitWanted()) {
      // A wait may be needed: both calls before every byte.
      Thread->IdleWait();
      if (Thread->IsTerminated()) break;
      run_piece(i + 1);
    } else {
      if (Thread->IsTerminated()) break;
      run_piece(n - i > kThreadCheckBytes ? i + kThreadCheckBytes : n);
    }
  }
  Text.resize(from + run.Written());
  TrimControlsAndBlanks(Text, from);
}

void FilterText(std::string_view Text, bool Extended, bool SkipFieldCodes, std::string& Result) {
  Result.clear();
  Result.reserve(Text.size());
  const bool* set = Extended ? kFilterSets.extended : kFilterSets.plain;
  bool last_blank = false;
  bool in_field = false;
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(Text[i]);
    size_t len = 1;
    bool passes;
    if (b < 0x80) {
      passes = set[b];
    } else {
      const char32_t cp = platform::DecodeUtf8At(Text, i, len);
      // An invalid byte decodes as U+FFFD of length 1.
      passes = !(cp == 0xFFFD && len == 1) && IsLetterDigitOrSymbol(cp);
    }
    if (b == 0x20 && !in_field && (!last_blank || Extended)) {
      Result.push_back(' ');
      last_blank = true;
    } else if (in_field && b == 0x14 && SkipFieldCodes) {
      in_field = false;
    } else if (!in_field && b == 0x13 && SkipFieldCodes) {
      in_field = true;
    } else if (passes) {
      if (!in_field) {
        Result.append(Text.data() + i, len);
        last_blank = false;
      }
    } else if (!in_field && !last_blank) {
      Result.push_back(' ');
      last_blank = true;
    }
    i += len;
  }
}
