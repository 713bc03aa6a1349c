/*
 * Checks the text of conf.txt for damage, coarsest test first, and gives the first reason found;
 * ConfCompleteLines picks out what can still be parsed.
 */
#include "pipeline/config/conf_damage.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A line whose first non-blank character opens a section name that is closed
// on the same line.
bool HasSectionLine(std::string_view Text) {
  size_t pos = 0;
  while (pos < Text.size()) {
    size_t nl = Text.find('\n', pos);
    std::string_view line = Text.substr(pos, nl == std::string_view::npos ? Text.npos : nl - pos);
    pos = nl == std::string_view::npos ? Text.size() : nl + 1;
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    // "  [global]" counts, while "[glob", cut off before its bracket, does not.
    if (first < line.size() && line[first] == '[' &&
        line.find(']', first + 1) != std::string_view::npos)
      return true;
  }
  return false;
}

}  // namespace

std::string ConfTextDamage(std::string_view Text) {
  bool blank = true;
  for (char c : Text) blank = blank && IsBlank(c);
  if (blank) return "it is empty";
  if (Text.find('\0') != std::string_view::npos) return "it holds zero bytes";
  if (!HasSectionLine(Text)) return "it holds no settings";
  // Empty text has already returned above, so back() has a character to read.
  if (Text.back() != '\n') return "it ends in the middle of a line";
  return std::string();
}

std::string_view ConfCompleteLines(std::string_view Text) {
  size_t nl = Text.rfind('\n');
  // "a=1\nb=" gives "a=1\n". The view points into Text, which must outlive it.
  return nl == std::string_view::npos ? std::string_view() : Text.substr(0, nl + 1);
}
