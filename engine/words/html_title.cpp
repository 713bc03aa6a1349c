#include "engine/words/html_title.h"

#include "engine/words/html_entities.h"
#include "engine/words/text_filters.h"
#include "platform/utf8.h"

namespace {

// Offset of the first Tag ("<title" or "</title") at or after From, in any
// letter case, followed by ">", "/" or whitespace; npos when there is none.
size_t FindTag(std::string_view Html, std::string_view Tag, size_t From) {
  for (size_t at = From; at + Tag.size() <= Html.size(); ++at) {
    if (Html[at] != '<' || !EqualsAsciiNoCase(Html.substr(at, Tag.size()), Tag)) continue;
    const size_t after = at + Tag.size();
    if (after == Html.size()) return at;
    const char c = Html[after];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f')
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool FindHtmlTitle(std::string_view Html, size_t& Begin, size_t& End, std::string& Title) {
  const size_t open = FindTag(Html, "<title", 0);
  if (open == std::string_view::npos) return false;
  const size_t gt = Html.find('>', open);
  const size_t text = gt == std::string_view::npos ? Html.size() : gt + 1;
  const size_t close = FindTag(Html, "</title", text);
  size_t end = Html.size();
  if (close != std::string_view::npos) {
    const size_t close_gt = Html.find('>', close);
    end = close_gt == std::string_view::npos ? Html.size() : close_gt + 1;
  }
  const std::string decoded = DecodeHtmlEntities(
      Html.substr(text, (close == std::string_view::npos ? Html.size() : close) - text));
  // Whitespace (no-break spaces included) folded to one blank, ends trimmed.
  Title.clear();
  bool blank = false;
  for (size_t i = 0; i < decoded.size();) {
    size_t len;
    const char32_t c = platform::DecodeUtf8At(decoded, i, len);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0xA0) {
      blank = true;
    } else {
      if (blank && !Title.empty()) Title.push_back(' ');
      blank = false;
      Title.append(decoded, i, len);
    }
    i += len;
  }
  Begin = open;
  End = end;
  return true;
}

void HtmlPageToText(TIndxBaseThread* Thread, std::string_view Html, std::string& Text) {
  size_t begin = 0, end = 0;
  std::string title;
  if (!FindHtmlTitle(Html, begin, end, title) || title.empty()) {
    HtmlToText(Thread, Html, Text);
    return;
  }
  // The title, CR LF, the text before the title element and, after one
  // blank when both are there, the text after it, each part converted
  // straight into place. The text parts are never longer than the page.
  Text.clear();
  Text.reserve(title.size() + Html.size() + 8);
  Text.append(title).append("\r\n");
  const size_t before_at = Text.size();
  HtmlToTextAppend(Thread, Html.substr(0, begin), Text);
  const bool has_before = Text.size() > before_at;
  if (has_before) Text.push_back(' ');
  const size_t after_at = Text.size();
  HtmlToTextAppend(Thread, Html.substr(end), Text);
  if (has_before && Text.size() == after_at) Text.pop_back();
}
