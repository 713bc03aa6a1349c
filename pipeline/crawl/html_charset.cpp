#include "pipeline/crawl/html_charset.h"

#include "pipeline/crawl/text_file_reader.h"
#include "platform/charset.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kMetaPrefix = "content=\"text/html; charset=";

char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesAtNoCase(std::string_view text, size_t at, std::string_view literal) {
  if (text.size() - at < literal.size()) return false;
  for (size_t k = 0; k < literal.size(); ++k)
    if (LowerAsciiChar(text[at + k]) != literal[k]) return false;
  return true;
}

bool Needs8BitStep(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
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
  if (Html.size() < kMetaPrefix.size()) return false;
  for (size_t i = 0; i + kMetaPrefix.size() <= Html.size(); ++i) {
    if (LowerAsciiChar(Html[i]) != 'c' || !MatchesAtNoCase(Html, i, kMetaPrefix)) continue;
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

void HtmlToSystemCodePage(std::string_view Html, std::string& Result) {
  if (DecodeByteOrderMark(Html, Result)) return;
  if (!Needs8BitStep(Html)) {
    Result.assign(Html);
    return;
  }
  std::string name;
  if (FindMetaCharset(Html, name)) {
    const std::string_view label = TrimBlanks(name);
    if (!label.empty()) {
      const std::string canonical = platform::CanonicalCharsetName(label);
      if (canonical == "UTF-8") {
        Result.assign(Html);
        return;
      }
      if (!canonical.empty() && platform::CharsetToUtf8(canonical, Html, Result)) return;
    }
  }
  Result = platform::ToUtf8Guess(Html);
}
