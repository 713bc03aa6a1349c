/*
 * Walks bookmark HTML by hopping between "<dt>" and "</dl>" tags, giving one bookmark per call.
 * Tags are searched in the lower-case copy and values are cut from the original at the same
 * offsets, so the two strings must stay equal in length. Next handles whichever tag comes first:
 * it changes the folder path and depth or fills a bookmark, then moves position_ forward. The
 * cached tag offsets rely on position_ never moving back.
 */
#include "readers/firefox/moz_bookmarks_html.h"

#include <charconv>
#include <utility>

#include "engine/words/html_entities.h"
#include "platform/utf8.h"

namespace {

constexpr size_t npos = std::string::npos;

// The end of the tag opened at Open: its first ">" outside quoted values.
size_t TagEnd(const std::string& Text, size_t Open) {
  char quote = 0;
  for (size_t i = Open; i < Text.size(); ++i) {
    const char c = Text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return npos;
}

// The value of the attribute Name (lower case, "=" included) inside
// Lower[Begin, End), quoted or not; false when the tag has none.
bool Attribute(const std::string& Text, const std::string& Lower, size_t Begin, size_t End,
               std::string_view Name, std::string& Value) {
  const std::string_view tag(Lower.data() + Begin, End - Begin);
  size_t at = Begin;
  for (;;) {
    const size_t found = tag.find(Name, at - Begin);
    if (found == std::string_view::npos) return false;
    at = Begin + found;
    // A name of its own, not the tail of another one (LAST_ADD_DATE=).
    const char before = at > 0 ? Lower[at - 1] : ' ';
    if (static_cast<unsigned char>(before) <= ' ') break;
    at += Name.size();
  }
  size_t v = at + Name.size();
  if (v < End && (Text[v] == '"' || Text[v] == '\'')) {
    const size_t close = Text.find(Text[v], v + 1);
    // The closing quote is searched in the whole text, so one found past the tag's end means the
    // value does not close inside this tag.
    if (close == npos || close > End) return false;
    Value = Text.substr(v + 1, close - v - 1);
    return true;
  }
  size_t e = v;
  while (e<End&& static_cast<unsigned char>(Text[e])> ' ') ++e;
  Value = Text.substr(v, e - v);
  return true;
}

TDateTime SecondsToLocal(const std::string& Text) {
  int64_t seconds = 0;
  const auto [ptr, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), seconds);
  // from_chars stops at the first character it cannot use, so the end pointer is checked too:
  // "1700000000" passes, "1700000000x" gives 0.
  if (Text.empty() || ec != std::errc() || ptr != Text.data() + Text.size() || seconds <= 0)
    return 0;
  return platform::DateTimeFromUnix(seconds);
}

}  // namespace

TMozBookmarksHtml::TMozBookmarksHtml(std::string Text)
    : text_(std::move(Text)), lower_(platform::LowerAscii(text_)) {}

// kUnknown needs its own test, as it is larger than any position and would pass for a found tag. A
// cached npos is final: nothing lies ahead of a later position either.
size_t TMozBookmarksHtml::NextOf(std::string_view Tag, size_t& Cached) const {
  // Each search starts where the last one ended, so the walk reads the
  // text once however far apart the tags are.
  if (Cached == kUnknown || (Cached != npos && Cached < position_))
    Cached = lower_.find(Tag, position_);
  return Cached;
}

bool TMozBookmarksHtml::Next(TMozBookmark& Bookmark) {
  for (;;) {
    const size_t dt = NextOf("<dt>", next_dt_);
    const size_t dl = NextOf("</dl>", next_dl_);
    if (dt == npos || dl == npos) return false;
    if (dl < dt) {
      // Depth 1 is the outer list. Its end leaves position_ alone, so later calls meet the same
      // tag and return false again.
      if (depth_ <= 1) return false;
      // "Bookmarks\News\Local" becomes "Bookmarks\News".
      const size_t slash = folder_path_.rfind('\\');
      if (slash != npos) folder_path_.resize(slash);
      --depth_;
      position_ = dl + 5;
      continue;
    }
    size_t item = dt + 4;
    while (item < lower_.size() && static_cast<unsigned char>(lower_[item]) <= ' ') ++item;
    if (lower_.compare(item, 3, "<a ") == 0) {
      const size_t tag_end = TagEnd(text_, item);
      if (tag_end == npos) return false;
      const size_t close = lower_.find("</a>", tag_end);
      if (close == npos) return false;
      position_ = close + 4;
      std::string href, date;
      // position_ is already past "</a>", so an item without an address is dropped and the loop
      // still advances.
      if (!Attribute(text_, lower_, item, tag_end, "href=", href) || href.empty()) continue;
      Attribute(text_, lower_, item, tag_end, "add_date=", date);
      Bookmark.URL = DecodeHtmlEntities(href);
      Bookmark.Path =
          folder_path_ + "\\" + DecodeHtmlEntities(text_.substr(tag_end + 1, close - tag_end - 1));
      Bookmark.AddDate = SecondsToLocal(date);
      return true;
    }
    if (lower_.compare(item, 3, "<h3") == 0) {
      const size_t tag_end = TagEnd(text_, item);
      const size_t close = tag_end == npos ? npos : lower_.find("</h3>", tag_end);
      if (close == npos) return false;
      folder_path_ += "\\" + DecodeHtmlEntities(text_.substr(tag_end + 1, close - tag_end - 1));
      ++depth_;
      position_ = close + 5;
      continue;
    }
    // Steps past an item of another kind; otherwise the cached "<dt>" would be met again without
    // end.
    position_ = dt + 4;
  }
}
