/*
 * Finds the bytes of an attachment: decoded content wins, and only when it is empty does a header
 * line lead to a file. The name then passes from BatContentFileName through BatWorkingFile to the
 * load, and an empty string is how either step says no.
 */
#include "readers/thebat/bat_content_file.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "engine/common/memory_stream.h"

namespace {

constexpr std::string_view kContentFileTag = "X-Content-File:";

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() &&
         (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r' || Text.back() == '\n'))
    Text.remove_suffix(1);
  return Text;
}

// The path with every link and "." or ".." resolved, or empty.
std::string Resolved(const std::string& Path) {
  // With a null buffer realpath allocates the result, which the unique_ptr frees.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(Path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::string BatContentFileName(const TMimePart& Part) {
  for (const TMimeHeaderLine& line : Part.Headers) {
    // The line is put together again before the search, so the tag is found as a header's name and
    // also inside a value. The search is case-sensitive.
    const std::string whole = line.Name + ": " + line.Value;
    const size_t at = whole.find(kContentFileTag);
    if (at == std::string::npos) continue;
    return std::string(Trim(std::string_view(whole).substr(at + kContentFileTag.size())));
  }
  return {};
}

std::string BatWorkingFile(std::string_view WorkingDir, const std::string& Path) {
  if (WorkingDir.empty() || Path.empty()) return {};
  const std::string root = Resolved(std::string(WorkingDir));
  const std::string file = Resolved(Path);
  if (root.empty() || file.empty()) return {};
  // The prefix ends in a slash so that a sibling does not pass: below the root /a/bat, /a/bat/x is
  // accepted and /a/bat2/x is not. The root "/" already ends in one.
  const std::string prefix = root == "/" ? root : root + "/";
  if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) return {};
  struct stat st {};
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return file;
}

bool BatAttachmentContent(const TMimePart& Part, std::string_view WorkingDir, std::string& Content,
                          bool& FromFile) {
  FromFile = false;
  Content.clear();
  if (!Part.Decoded.empty()) {
    Content = Part.Decoded;
    return true;
  }
  const std::string name = BatWorkingFile(WorkingDir, BatContentFileName(Part));
  if (name.empty()) return false;
  struct stat st {};
  // The size is tested before the load, so a larger file is not read into memory; exactly 256 MB
  // still passes.
  if (stat(name.c_str(), &st) != 0 || st.st_size > kMaxBatContentFile) return false;
  TMemoryStream file;
  if (!file.LoadFromFile(name)) return false;
  Content = file.TakeBytes();
  FromFile = true;
  return true;
}
