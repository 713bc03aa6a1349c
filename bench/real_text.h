// Real text for the benchmarks: the plain-text files that Debian installs
// (the licences in /usr/share/common-licenses, then the copyright and .txt
// files under /usr/share/doc, in path order), converted to UTF-8 where they
// are not, concatenated up to a byte limit. Read once per process, at run
// time; a machine without those files gives a short text and says so.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/utf8.h"

namespace bench_text {

inline std::vector<std::filesystem::path> TextFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> licences, docs;
  std::error_code ec;
  for (fs::directory_iterator it("/usr/share/common-licenses", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) licences.push_back(it->path());
  }
  for (fs::recursive_directory_iterator
           it("/usr/share/doc", fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!it->is_regular_file(ec)) continue;
    if (p.filename() == "copyright" || p.extension() == ".txt") docs.push_back(p);
  }
  std::sort(licences.begin(), licences.end());
  std::sort(docs.begin(), docs.end());
  licences.insert(licences.end(), docs.begin(), docs.end());
  return licences;
}

// The text, at most max_bytes long (cut at a line end of a file).
inline const std::string& RealText(size_t max_bytes = 4u << 20) {
  static const std::string text = [max_bytes] {
    std::string all;
    for (const std::filesystem::path& path : TextFiles()) {
      if (all.size() >= max_bytes) break;
      std::ifstream in(path, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      content = platform::ToUtf8Guess(content);
      if (all.size() + content.size() > max_bytes) {
        const size_t room = max_bytes - all.size();
        const size_t line_end = content.rfind('\n', room);
        content.resize(line_end == std::string::npos ? 0 : line_end + 1);
      }
      all += content;
      if (all.size() < max_bytes) all += '\n';
    }
    if (all.size() < (1u << 20))
      std::fprintf(stderr, "note: only %zu bytes of real text found\n", all.size());
    return all;
  }();
  return text;
}

// The words of text, split at every byte that is not part of a word
// character (the indexer's own rule).
inline std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0, i = 0;
  bool in_word = false;
  while (i < text.size()) {
    const size_t len = platform::WordCharLenAt(text, i);
    if (len > 0) {
      if (!in_word) start = i;
      in_word = true;
      i += len;
    } else {
      if (in_word) words.push_back(text.substr(start, i - start));
      in_word = false;
      i += platform::CharLenAt(text, i);
    }
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

inline const std::vector<std::string_view>& RealWords() {
  static const std::vector<std::string_view> words = SplitWords(RealText());
  return words;
}

}  // namespace bench_text
