/*
 * Turns a registry hive into line-based text and back, and replaces a file on disk in one step.
 * Writing walks the tree depth first: a key line carries the full path, and the value lines after
 * it belong to that key. Parsing depends on this order, because a key line selects the key that
 * later value lines go into. Names are matched by a folded form stored beside the original, so the
 * lookups by single name expect folded input, while FindKey and CreateKey fold the path's names
 * themselves.
 */
#include "platform/registry_file.h"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/file_handle.h"
#include "platform/utf8.h"

namespace platform::registry_detail {

namespace {

// ParseHive compares the whole first line with this, PeekGeneration the first bytes, so changing
// it makes existing files unreadable to both.
constexpr std::string_view kHeader = "deskseek-registry 1";

const char* TypeWord(RegType type) {
  switch (type) {
    case RegType::String:
      return "string";
    case RegType::ExpandString:
      return "expand";
    case RegType::Integer:
      return "integer";
  }
  return "string";
}

// A raw newline would split the line, a raw quote would end the field and a raw '%' would read as
// an escape. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
bool NeedsEscape(unsigned char b) {
  return b < 0x20 || b == 0x7F || b == '%' || b == '"';
}

// The text a"b% is written as "a%22b%25"; ReadQuoted undoes this.
void AppendQuoted(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : text) {
    // A plain char may be negative, which would pass the < 0x20 test and give a bad index into
    // kHex.
    unsigned char b = static_cast<unsigned char>(ch);
    if (NeedsEscape(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted field at line[pos] (pos at the opening quote); moves pos past
// the closing quote. False for a malformed field.
bool ReadQuoted(std::string_view line, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  while (pos < line.size()) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '%') {
      // Both digits must lie inside the line: for "%4 with nothing after it, pos is 1 and the size
      // 3, so the field is refused.
      if (pos + 2 >= line.size()) return false;
      int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      pos += 3;
      continue;
    }
    out += c;
    ++pos;
  }
  return false;  // no closing quote
}

// path holds the names from the root down to this key and is restored after each subkey. Keys
// without values still get a line, or they would be lost on reload. The root gets one only when it
// has values: key "" splits into no names and so leads back to the root.
void SerializeKey(std::string& out, const HiveKey& key, std::vector<std::string>& path,
                  bool is_root) {
  if (!is_root || !key.values.empty()) {
    out += "key ";
    AppendQuoted(out, JoinKeyPath(path));
    out += '\n';
  }
  for (const StoredValue& sv : key.values) {
    out += TypeWord(sv.value.type);
    out += ' ';
    AppendQuoted(out, sv.value.name);
    out += ' ';
    if (sv.value.type == RegType::Integer)
      out += std::to_string(sv.value.integer);
    else
      AppendQuoted(out, sv.value.text);
    out += '\n';
  }
  for (const auto& sub : key.subkeys) {
    path.push_back(sub->name);
    SerializeKey(out, *sub, path, false);
    path.pop_back();
  }
}

// Parses one value line after its type word; false when malformed.
bool ParseValueLine(RegType type, std::string_view line, size_t pos, RegValue& out) {
  out = RegValue{};
  out.type = type;
  if (!ReadQuoted(line, pos, out.name)) return false;
  if (pos >= line.size() || line[pos] != ' ') return false;
  ++pos;
  if (type == RegType::Integer) {
    std::string_view digits = line.substr(pos);
    long long v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Text after the number makes the line malformed, so 12x is refused rather than read as 12.
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    // The number is read in a wider type and then checked: 2147483648 parses but does not fit the
    // 32-bit field.
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
      return false;
    out.integer = static_cast<std::int32_t>(v);
    return true;
  }
  if (!ReadQuoted(line, pos, out.text)) return false;
  return pos == line.size();
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    unsigned char b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    size_t len;
    char32_t c = DecodeUtf8At(name, i, len);
    // Here b is at least 0x80, so a valid character takes two bytes or more and a length of 1 can
    // only mean a bad byte.
    if (len == 1) {
      out += static_cast<char>(b);  // an invalid byte stays itself
    } else {
      // The folded character may have another length: the Kelvin sign takes three bytes and folds
      // to a one-byte k. The loop therefore advances by the source length.
      AppendUtf8(out,
                 static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
    }
    i += len;
  }
  return out;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t sep = path.find('\\', start);
    if (sep == std::string_view::npos) sep = path.size();
    if (sep > start) names.emplace_back(path.substr(start, sep - start));
    start = sep + 1;
  }
  return names;
}

std::string JoinKeyPath(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += '\\';
    out += names[i];
  }
  return out;
}

// Expects the result of FoldName: "Run" finds nothing where "run" does. The pointer survives the
// adding of sibling keys, since each key has its own allocation.
HiveKey* HiveKey::FindSubkey(std::string_view folded_name) {
  for (auto& sub : subkeys)
    if (sub->folded == folded_name) return sub.get();
  return nullptr;
}

const HiveKey* HiveKey::FindSubkey(std::string_view folded_name) const {
  return const_cast<HiveKey*>(this)->FindSubkey(folded_name);
}

// The pointer goes into the vector itself, so adding or removing a value can invalidate it.
StoredValue* HiveKey::FindValue(std::string_view folded_name) {
  for (auto& sv : values)
    if (sv.folded == folded_name) return &sv;
  return nullptr;
}

const StoredValue* HiveKey::FindValue(std::string_view folded_name) const {
  return const_cast<HiveKey*>(this)->FindValue(folded_name);
}

void HiveKey::SetValue(const RegValue& value) {
  std::string folded_name = FoldName(value.name);
  if (StoredValue* existing = FindValue(folded_name)) {
    // Saved first, because the assignment below overwrites the whole value, name included.
    std::string kept_name = std::move(existing->value.name);
    existing->value = value;
    existing->value.name = std::move(kept_name);  // the name keeps the case it was created with
    return;
  }
  values.push_back(StoredValue{value, std::move(folded_name)});
}

bool HiveKey::RemoveValue(std::string_view folded_name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it->folded == folded_name) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

HiveKey* FindKey(HiveKey& root, const std::vector<std::string>& names) {
  HiveKey* key = &root;
  for (const std::string& name : names) {
    key = key->FindSubkey(FoldName(name));
    if (!key) return nullptr;
  }
  return key;
}

const HiveKey* FindKey(const HiveKey& root, const std::vector<std::string>& names) {
  return FindKey(const_cast<HiveKey&>(root), names);
}

// Existing keys are reused and keep their first spelling: after Software\Run, asking for
// SOFTWARE\run returns the same key.
HiveKey* CreateKey(HiveKey& root, const std::vector<std::string>& names) {
  HiveKey* key = &root;
  for (const std::string& name : names) {
    std::string folded = FoldName(name);
    HiveKey* sub = key->FindSubkey(folded);
    if (!sub) {
      auto made = std::make_unique<HiveKey>();
      made->name = name;
      made->folded = std::move(folded);
      // Taken before the move, which leaves made empty; the key itself stays at the same address.
      sub = made.get();
      key->subkeys.push_back(std::move(made));
    }
    key = sub;
  }
  return key;
}

// A hive with one key gives the lines: deskseek-registry 1, generation 7, key "Run", string "a"
// "b", end. The generation must directly follow the header, where PeekGeneration looks for it.
std::string SerializeHive(const Hive& hive) {
  std::string out;
  out += kHeader;
  out += "\ngeneration ";
  out += std::to_string(hive.generation);
  out += '\n';
  std::vector<std::string> path;
  SerializeKey(out, hive.root, path, true);
  out += "end\n";
  return out;
}

bool ParseHive(std::string_view text, Hive& out, std::vector<std::string>& problems) {
  out = Hive{};
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  if (lines.empty() || lines.front() != kHeader) {
    problems.push_back("not a registry file (no header line)");
    return false;
  }
  // The end line is written last, so a file cut short lacks it or its newline and is refused as a
  // whole, before anything is stored in out.
  if (lines.back() != "end" || text.back() != '\n') {
    problems.push_back("incomplete registry file (no end line)");
    return false;
  }
  // Value lines ahead of the first key line belong to the root.
  HiveKey* current = &out.root;
  std::string field;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    size_t pos = blank == std::string_view::npos ? line.size() : blank + 1;
    bool ok = blank != std::string_view::npos;
    if (ok && word == "generation") {
      std::string_view digits = line.substr(pos);
      std::uint64_t g = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), g);
      ok = ec == std::errc() && end == digits.data() + digits.size();
      if (ok) out.generation = g;
    } else if (ok && word == "key") {
      ok = ReadQuoted(line, pos, field) && pos == line.size();
      // A repeated key line reopens the same key, and a repeated value name in it overwrites the
      // earlier value.
      if (ok) current = CreateKey(out.root, SplitKeyPath(field));
    } else if (ok && (word == "string" || word == "expand" || word == "integer")) {
      RegType type = word == "string"   ? RegType::String
                     : word == "expand" ? RegType::ExpandString
                                        : RegType::Integer;
      RegValue value;
      ok = ParseValueLine(type, line, pos, value);
      if (ok) current->SetValue(value);
    } else {
      ok = false;
    }
    if (!ok) problems.push_back("line " + std::to_string(i + 1) + " skipped: not a registry item");
  }
  return true;
}

// Reads digits up to the first other character, so head must reach past the number: cut after 12,
// 1234 reads as 12. A result of 0 can also be a stored generation of 0.
std::uint64_t PeekGeneration(std::string_view head) {
  if (head.substr(0, kHeader.size()) != kHeader) return 0;
  std::string_view rest = head.substr(kHeader.size());
  constexpr std::string_view kGen = "\ngeneration ";
  if (rest.substr(0, kGen.size()) != kGen) return 0;
  rest.remove_prefix(kGen.size());
  std::uint64_t g = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), g);
  return g;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode,
                         std::string& error, struct stat* st_out) {
  static std::atomic<unsigned> counter{0};
  // The process id and counter keep concurrent writers apart. Staying in the target's folder keeps
  // the rename within one file system.
  const std::string tmp =
      path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int err = 0;
  FileHandle file = FileHandle::Open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                     static_cast<mode_t>(mode), &err);
  if (!file.Valid()) {
    error = "cannot create " + tmp + ": " + std::strerror(err);
    return false;
  }
  auto fail = [&](const char* step) {
    // The message is built first, since closing and unlinking can change errno.
    error = std::string(step) + " " + tmp + ": " + std::strerror(errno);
    file.Close();
    unlink(tmp.c_str());
    return false;
  };
  // The umask trims the mode given at creation: 0666 under umask 022 would become 0644.
  if (fchmod(file.Fd(), static_cast<mode_t>(mode)) != 0) return fail("cannot set the mode of");
  if (file.Write(data.data(), data.size()) != static_cast<int64_t>(data.size()))
    return fail("cannot write");
  // Must come before the rename, or a crash could leave the final name on a file whose data never
  // reached the disk.
  if (!file.Sync()) return fail("cannot sync");
  // Read through the open file before the rename, so it describes this file even if another writer
  // replaces path right after.
  if (st_out && fstat(file.Fd(), st_out) != 0) return fail("cannot stat");
  if (rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot rename");
  file.Close();
  // The rename itself lasts only once the folder is synced.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  // A path without a slash gives an empty folder, hence ".". The new file is already in place, so
  // a failure here does not change the result.
  FileHandle dir =
      FileHandle::Open(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
  if (dir.Valid()) dir.Sync();
  return true;
}

}  // namespace platform::registry_detail
