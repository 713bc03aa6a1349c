/*
 * Holds an INI file as a vector of lines that Parse classifies as header, entry or other and Text
 * writes back in order. Lookups scan that vector: FindSection gives a section's line range and
 * FindEntry searches inside it, so there is no index to keep in step when lines are inserted or
 * erased. WriteString changes a found entry in place and otherwise hands over to AppendEntry.
 * Changes stay in memory until Save puts them on disk.
 */
#include "platform/ini_file.h"
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged, whatever the locale.
char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The result is a view into the caller's text and lives no longer than it; text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// value is written only on success, so a caller's preset default survives a failure.
bool IniFile::ParseInt32(std::string_view text, int32_t& value) {
  std::string_view t = Trim(text);
  // from_chars accepts a minus sign but no plus sign, so the plus is taken off first.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  // Both tests are needed: "2147483648" sets ec, while "12x" parses as 12 and stops at the x.
  if (ec != std::errc() || ptr != t.data() + t.size()) return false;
  value = v;
  return true;
}

// A directory or device gives false; a symbolic link is judged by its target.
bool IniFile::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IniFile::Load(const std::string& path) {
  lines_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  // An empty file sets the fail bit on buf, not on in, so it loads as an object without lines.
  if (in.bad()) return false;
  Parse(buf.str());
  return true;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  // Left in place, the mark would keep a header on the first line from starting with '['.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Stays true after the first header. Lines before that header are kept raw even when they
  // contain '='.
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a line feed is still taken, and a final line feed adds no empty line
    // after it.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view t = Trim(raw);
    Line line;
    // The name ends at the first ']': "[ Main ]" gives "Main". A '[' line without a ']' goes on to
    // the tests below and becomes an entry when inside a section.
    if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
      line.kind = Line::kSection;
      line.name = std::string(Trim(t.substr(1, t.find(']') - 1)));
      in_section = true;
    } else if (in_section && !t.empty() && t.front() != ';') {
      line.kind = Line::kEntry;
      // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c".
      size_t eq = t.find('=');
      if (eq == std::string_view::npos) {
        line.name = std::string(t);
      } else {
        line.name = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
      }
    } else {
      // The untrimmed line is stored, so the indentation of comments survives a save.
      line.raw = std::string(raw);
    }
    lines_.push_back(std::move(line));
  }
}

// Headers and entries come out in one normal form: " key = v " is written as "key=v", and a key
// read without '=' gains one.
std::string IniFile::Text() const {
  std::string out;
  for (const Line& l : lines_) {
    switch (l.kind) {
      case Line::kSection:
        out += '[';
        out += l.name;
        out += ']';
        break;
      case Line::kEntry:
        out += l.name;
        out += '=';
        out += l.value;
        break;
      case Line::kOther:
        out += l.raw;
        break;
    }
    out += '\n';
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  std::string text = Text();
  mode_t mode = 0600;
  struct stat st {};
  // Only the permission bits are taken over, without the file type that st_mode also carries.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  // The temporary file sits in the target's folder because rename cannot cross file systems.
  std::string tmp = path + ".new-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600, hence the fchmod. The fsync comes before the rename
  // so that the name does not point to data that has not reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && platform::WriteAllFd(fd, text.data(), text.size()) &&
            ::fsync(fd) == 0;
  // close can report a delayed write error, which must stop the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

// For the lines "[A]", "x=1", "[B]", section A gives begin 0 and end 2. begin and end are left
// untouched when the result is false.
bool IniFile::FindSection(std::string_view name, size_t& begin, size_t& end) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Line::kSection || !EqualNoCase(lines_[i].name, name)) continue;
    begin = i;
    end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Line::kSection) ++end;
    return true;
  }
  return false;
}

// A missing section and a missing key both give npos, so callers need a single test.
size_t IniFile::FindEntry(std::string_view section, std::string_view key) const {
  size_t b = 0, e = 0;
  if (!FindSection(section, b, e)) return std::string::npos;
  for (size_t i = b + 1; i < e; ++i)
    if (lines_[i].kind == Line::kEntry && EqualNoCase(lines_[i].name, key)) return i;
  return std::string::npos;
}

// With the header at 4, entries at 5 and 6 and a blank line at 7, the result is 7: the new entry
// goes before the blank line that sets off the next section. Without entries it is the line after
// the header.
size_t IniFile::InsertPoint(size_t begin, size_t end) const {
  size_t at = begin + 1;
  for (size_t i = begin + 1; i < end; ++i)
    if (lines_[i].kind == Line::kEntry) at = i + 1;
  return at;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.kind != Line::kSection) continue;
    bool seen = false;
    // Names that differ only in letter case count as one, and the first spelling is returned.
    for (const std::string& s : out) seen = seen || EqualNoCase(s, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& kv : ReadSectionValues(section)) out.push_back(std::move(kv.first));
  return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  size_t b = 0, e = 0;
  if (!FindSection(section, b, e)) return out;
  for (size_t i = b + 1; i < e; ++i)
    if (lines_[i].kind == Line::kEntry) out.emplace_back(lines_[i].name, lines_[i].value);
  return out;
}

bool IniFile::SectionExists(std::string_view section) const {
  size_t b = 0, e = 0;
  return FindSection(section, b, e);
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != std::string::npos;
}

// def stands in only for a missing entry; one with an empty value returns the empty string.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  size_t i = FindEntry(section, key);
  return i == std::string::npos ? std::string(def) : lines_[i].value;
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  size_t i = FindEntry(section, key);
  int32_t v = def;
  if (i == std::string::npos || !ParseInt32(lines_[i].value, v)) return def;
  return v;
}

// "2" gives true, while a word such as "yes" is not a number and gives def.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  size_t i = FindEntry(section, key);
  if (i != std::string::npos) {
    // Only the value changes, so the entry keeps its place and the spelling of its key.
    lines_[i].value = std::string(Trim(value));
    return;
  }
  AppendEntry(section, key, value);
}

// Key and value are trimmed as Parse would trim them, so the entry in memory matches what a reload
// gives.
void IniFile::AppendEntry(std::string_view section, std::string_view key, std::string_view value) {
  Line entry;
  entry.kind = Line::kEntry;
  entry.name = std::string(Trim(key));
  entry.value = std::string(Trim(value));
  size_t b = 0, e = 0;
  if (!FindSection(section, b, e)) {
    Line head;
    head.kind = Line::kSection;
    head.name = std::string(Trim(section));
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(entry));
    return;
  }
  // Inserting shifts the later lines, so indexes found earlier are no longer valid.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(InsertPoint(b, e)), std::move(entry));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// Loops because a name can head several sections. Each pass also removes the comments and blank
// lines up to the next header.
void IniFile::EraseSection(std::string_view section) {
  size_t b = 0, e = 0;
  while (FindSection(section, b, e))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(b),
                 lines_.begin() + static_cast<std::ptrdiff_t>(e));
}

// Removes the first match only; a later duplicate of the key in that section is then the one
// found.
void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  size_t i = FindEntry(section, key);
  if (i != std::string::npos) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace platform
