// Helpers for the tests of the converter stand-ins libdocplain.so and
// libaddplain.so: file helpers, the fixture folder, whitespace-insensitive
// comparison, and a model of what the program does with addplain's output
// (the meta-charset pattern, tag removal and its five entities).
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace peers_test {

inline std::string FixturePath(const std::string& name) {
  return std::string(DESKSEEK_FIXTURES) + "/peers/" + name;
}

inline std::string BinPath(const std::string& name) {
  return std::string(DESKSEEK_BIN_DIR) + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

inline unsigned FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Every run of whitespace as one blank, none at either end: the converters
// are free in how they space lines, cells and pages.
inline std::string NormalizeSpace(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The charset the program finds in an HTML page: group 1 of its
// case-insensitive pattern content="text/html; charset=([^ ]{0,})" (the
// longest run of non-blanks that is followed by a quote), empty when it
// does not match. Written out by hand: std::regex warns under g++ 12 -O2.
inline std::string MetaCharset(const std::string& html) {
  static constexpr std::string_view kLead = "content=\"text/html; charset=";
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string folded;
  for (char c : html) folded += lower(c);
  for (size_t at = folded.find(kLead); at != std::string::npos; at = folded.find(kLead, at + 1)) {
    const size_t start = at + kLead.size();
    size_t end = html.find(' ', start);
    if (end == std::string::npos) end = html.size();
    const size_t quote = html.rfind('"', end == 0 ? 0 : end - 1);
    if (quote != std::string::npos && quote >= start) return html.substr(start, quote - start);
  }
  return std::string();
}

// The text the program's HTML step leaves of a page: tags removed (each
// tag's end counting as a blank), then its five entities decoded in its
// order. Whitespace is not modelled; compare with NormalizeSpace.
inline std::string HtmlStepText(const std::string& html) {
  std::string text;
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      if (in_tag) text += ' ';
      in_tag = false;
    } else if (!in_tag) {
      text += c;
    }
  }
  ReplaceAll(text, "&nbsp;", " ");
  ReplaceAll(text, "&amp;", "&");
  ReplaceAll(text, "&lt;", "<");
  ReplaceAll(text, "&gt;", ">");
  ReplaceAll(text, "&quot;", "\"");
  return text;
}

}  // namespace peers_test
