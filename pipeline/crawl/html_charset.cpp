#include "pipeline/crawl/html_charset.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "pipeline/crawl/text_file_reader.h"
#include "platform/charset.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kMetaPrefix = "content=\"text/html; charset=";

constexpr char LowerAsciiChar(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MatchesAtNoCase(std::string_view text, size_t at, std::string_view literal) {
  if (text.size() - at < literal.size()) return false;
  for (size_t k = 0; k < literal.size(); ++k)
    if (LowerAsciiChar(text[at + k]) != literal[k]) return false;
  return true;
}

// The shifts of a case-blind Horspool search for kMetaPrefix: for the byte
// under the last position of the window, how far the window may move
// without passing over a match. Both letter cases of a byte shift alike.
struct PrefixShifts {
  std::array<unsigned char, 256> shift{};
  constexpr PrefixShifts() {
    const size_t m = kMetaPrefix.size();
    for (auto& s : shift) s = static_cast<unsigned char>(m);
    for (size_t b = 0; b < 256; ++b) {
      const char lower = LowerAsciiChar(static_cast<char>(b));
      for (size_t k = 0; k + 1 < m; ++k)
        if (kMetaPrefix[k] == lower) shift[b] = static_cast<unsigned char>(m - 1 - k);
    }
  }
};
constexpr PrefixShifts kPrefixShifts;

// The position of the first case-blind occurrence of kMetaPrefix at or
// after from; npos when there is none.
size_t FindPrefix(std::string_view html, size_t from) {
  const size_t m = kMetaPrefix.size();
  const char last = kMetaPrefix[m - 1];
  const size_t n = html.size();
  for (size_t at = from; at + m <= n;) {
    const char tail = html[at + m - 1];
    if (LowerAsciiChar(tail) == last && MatchesAtNoCase(html, at, kMetaPrefix)) return at;
    at += kPrefixShifts.shift[static_cast<unsigned char>(tail)];
  }
  return std::string_view::npos;
}

// True when some byte is 0x80 or above, or zero; eight bytes at a time.
bool Needs8BitStep(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    // High bits of v, or of a byte that is zero (it borrows into its top).
    if (((v | ((v - kOnes) & ~v)) & kHighs) != 0) return true;
  }
  for (; n > 0; ++p, --n) {
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x80 || b == 0) return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool FindMetaCharset(std::string_view Html, std::string& Name) {
  Name.clear();
  for (size_t i = FindPrefix(Html, 0); i != std::string_view::npos; i = FindPrefix(Html, i + 1)) {
    // Group 1 runs over non-blank bytes; the match needs a '"' after it, and
    // the greedy group ends at the last one before the next blank.
    const size_t start = i + kMetaPrefix.size();
    size_t end = Html.find(' ', start);
    if (end == std::string_view::npos) end = Html.size();
    const size_t quote = Html.substr(start, end - start).rfind('"');
    if (quote == std::string_view::npos) continue;
    Name.assign(Html.substr(start, quote));
    return true;
  }
  return false;
}

std::string_view HtmlTextAsUtf8(std::string_view Html, std::string& Storage) {
  if (Html.substr(0, 3) == "\xEF\xBB\xBF") return Html.substr(3);
  if (DecodeByteOrderMark(Html, Storage)) return Storage;
  if (!Needs8BitStep(Html)) return Html;
  std::string name;
  if (FindMetaCharset(Html, name)) {
    const std::string_view label = TrimBlanks(name);
    if (!label.empty()) {
      const std::string canonical = platform::CanonicalCharsetName(label);
      if (canonical == "UTF-8") return Html;
      if (!canonical.empty() && platform::CharsetToUtf8(canonical, Html, Storage)) return Storage;
    }
  }
  if (platform::IsValidUtf8(Html)) return Html;
  Storage = platform::Cp1252ToUtf8(Html);
  return Storage;
}

void HtmlToSystemCodePage(std::string_view Html, std::string& Result) {
  std::string converted;
  const std::string_view text = HtmlTextAsUtf8(Html, converted);
  if (text.data() == converted.data())
    Result = std::move(converted);
  else
    Result.assign(text);
}
