#include "engine/words/text_filters.h"

#include <cstddef>
#include <cstring>

#include "engine/common/indx_base_thread.h"
#include "engine/words/text_char_classes.h"
#include "platform/utf8.h"

namespace {

inline bool IsHtmlSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

inline char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Replaces every occurrence of pattern (ASCII, compared without regard to
// letter case) by the shorter replacement, left to right, in place.
void ReplaceAllNoCase(std::string& s, std::string_view pattern, std::string_view replacement) {
  const size_t n = s.size();
  const size_t m = pattern.size();
  if (m == 0 || n < m) return;
  // Every pattern starts with "&": the text before the first one stays as
  // it is (most texts have none at all).
  const void* amp = std::memchr(s.data(), '&', n);
  if (!amp) return;
  size_t out = static_cast<size_t>(static_cast<const char*>(amp) - s.data());
  size_t i = out;
  bool changed = false;
  while (i < n) {
    bool match = false;
    if (s[i] == '&' && i + m <= n) {
      match = true;
      for (size_t k = 1; k < m; ++k) {
        if (LowerAsciiChar(s[i + k]) != pattern[k]) {
          match = false;
          break;
        }
      }
    }
    if (match) {
      for (char r : replacement) s[out++] = r;
      i += m;
      changed = true;
    } else {
      s[out++] = s[i++];
    }
  }
  if (changed) s.resize(out);
}

void TrimControlsAndBlanks(std::string& s) {
  size_t begin = 0;
  while (begin < s.size() && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  size_t end = s.size();
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  if (begin > 0 || end < s.size()) s = s.substr(begin, end - begin);
}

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
  if (Html.empty()) return;
  Text.reserve(Html.size());

  char tag[7];
  size_t tag_len = 0;
  bool in_tag = false;
  bool collecting = true;
  bool in_style = false;
  bool in_script = false;

  auto last_is_space = [&Text] { return !Text.empty() && IsHtmlSpace(Text.back()); };
  // Puts c into the tag-name buffer; at 7 bytes the tag is recognised and
  // the rest of it is no longer examined.
  auto put_tag_char = [&](char c) {
    tag[tag_len++] = c;
    if (tag_len < 7) return;
    const std::string_view name(tag, 7);
    if (!in_style && (name == "<style>" || name == "<style ")) {
      in_style = true;
    } else if (in_style && name == "</style") {
      in_style = false;
    } else if (!in_script && name == "<script") {
      in_script = true;
    } else if (in_script && name == "</scrip") {
      in_script = false;
    }
    tag_len = 0;
    collecting = false;
  };

  const size_t n = Html.size();
  for (size_t i = 0; i < n; ++i) {
    if (Thread) {
      Thread->IdleWait();
      if (Thread->IsTerminated()) break;
    }
    const char c = Html[i];
    if (c == '<') {
      if (!in_tag) {
        in_tag = true;
        collecting = true;
        tag_len = 0;
        put_tag_char('<');
      }
    } else if (c == '>') {
      if (in_tag) {
        in_tag = false;
        if (collecting) put_tag_char('>');
        collecting = true;
        if (!last_is_space()) Text.push_back(' ');
      }
    } else if (!in_tag && !in_style && !in_script) {
      if (c == '\r' && i + 1 < n && Html[i + 1] == '\n') {
        const size_t w = Text.size();
        if (!(w >= 2 && Text[w - 2] == '\r' && Text[w - 1] == '\n')) Text.append("\r\n");
      } else if (IsHtmlSpace(c)) {
        if (!last_is_space()) Text.push_back(c);
      } else {
        Text.push_back(c);
      }
      collecting = true;
      tag_len = 0;
    } else if (in_tag && collecting) {
      put_tag_char(LowerAsciiChar(c));
    }
  }

  ReplaceAllNoCase(Text, "&nbsp;", " ");
  TrimControlsAndBlanks(Text);
  ReplaceAllNoCase(Text, "&amp;", "&");
  ReplaceAllNoCase(Text, "&lt;", "<");
  ReplaceAllNoCase(Text, "&gt;", ">");
  ReplaceAllNoCase(Text, "&quot;", "\"");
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
