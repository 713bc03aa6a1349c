/*
 * Reads the registry files of a Wine prefix, user.reg and system.reg, and turns a few of their
 * values into Unix paths and plain text. CurrentWineAnswers finds the prefix, stamps both files
 * and returns cached answers while nothing has changed. Otherwise AnswersOf parses the texts,
 * keeping only the keys that the Wanted functions accept, builds an environment from them, expands
 * %NAME% in values with it and maps the resulting Windows paths into the prefix.
 * DescribeWineLookup puts into words why a lookup in the user's file gave nothing.
 */
#include "platform/wine_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/file_handle.h"
#include "platform/program_dir.h"
#include "platform/registry_file.h"
#include "platform/utf8.h"

namespace platform::wine {

namespace {

using registry_detail::FoldName;

// Both bounds limit memory. A file beyond the first is cut there and reported through PastBound; a
// logical line beyond the second is dropped and the parser goes on with the next one.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr size_t kMaxLineBytes = 1u << 20;
constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// These are compared with paths that went through FoldName, so each must be spelled as FoldName
// gives it. A key used in a lookup must also pass WantedUserKey or WantedMachineKey, or the parser
// drops its values.
constexpr std::string_view kOEKey = "software\\microsoft\\outlook express";
constexpr std::string_view kIdentitiesKey = "identities";
constexpr std::string_view kIdentityTail = "\\software\\microsoft\\outlook express\\5.0";
constexpr std::string_view kBatKey = "software\\rit\\the bat!";
constexpr std::string_view kBatUsersKey = "software\\rit\\the bat!\\users depot";
constexpr std::string_view kShellFolders =
    "software\\microsoft\\windows\\currentversion\\explorer\\shell folders";
constexpr std::string_view kUserShellFolders =
    "software\\microsoft\\windows\\currentversion\\explorer\\user shell folders";
constexpr std::string_view kUserEnvironment = "environment";
constexpr std::string_view kProfileList =
    "software\\microsoft\\windows nt\\currentversion\\profilelist";
constexpr std::string_view kCurrentVersion = "software\\microsoft\\windows\\currentversion";
constexpr std::string_view kMachineEnvironment =
    "system\\currentcontrolset\\control\\session manager\\environment";

bool StartsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-16 code units as UTF-8 (a lone surrogate becomes U+FFFD).
void AppendUtf16(std::string& Out, const std::u16string& Units) {
  for (size_t i = 0; i < Units.size(); ++i) {
    char32_t c = Units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Units.size() && Units[i + 1] >= 0xDC00 &&
        Units[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // extra ++i steps over the second half, which would otherwise be read again as a lone
      // surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (Units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(Out, c);
  }
}

// Reads a string of Wine's escapes from Text at At, up to the closing Quote
// (none: to the end); At := past the closing quote. False for a bad escape
// or a missing closing quote.
bool ReadEscaped(std::string_view Text, size_t& At, char Quote, std::string& Out) {
  Out.clear();
  // Units from \x escapes wait here until something else follows, so that a pair written as two
  // escapes, \xd83d\xde00, becomes one character and not two replacement characters. Each other
  // branch must flush before it adds to Out, or the text would come out of order.
  std::u16string units;
  const auto flush = [&] {
    AppendUtf16(Out, units);
    units.clear();
  };
  while (At < Text.size()) {
    const char c = Text[At];
    if (Quote && c == Quote) {
      flush();
      ++At;
      return true;
    }
    if (c != '\\') {
      flush();
      Out += c;
      ++At;
      continue;
    }
    if (++At >= Text.size()) return false;
    const char e = Text[At++];
    switch (e) {
      case '\\':
      case '"':
      case ']':
      case '[':
        flush();
        Out += e;
        break;
      case 'n':
        flush();
        Out += '\n';
        break;
      case 'r':
        flush();
        Out += '\r';
        break;
      case 't':
        flush();
        Out += '\t';
        break;
      case '0':
        flush();
        Out += '\0';
        break;
      case 'x': {
        uint32_t unit = 0;
        int digits = 0;
        // Takes at most four digits, so \x00e9b gives U+00E9 and then a plain b. Fewer are
        // accepted when another character follows; none at all is an error.
        while (digits < 4 && At < Text.size() && HexDigit(Text[At]) >= 0) {
          unit = unit * 16 + static_cast<uint32_t>(HexDigit(Text[At++]));
          ++digits;
        }
        if (digits == 0) return false;
        units.push_back(static_cast<char16_t>(unit));
        break;
      }
      default:
        return false;
    }
  }
  flush();
  // Running out of text is the normal end of a key path, which is read with Quote 0, but means a
  // missing quote in a value.
  return Quote == 0;
}

// "hex(2):25,00,41,00" data (after the colon): the bytes; false when a byte
// does not read.
bool ReadHexBytes(std::string_view Data, std::string& Bytes) {
  Bytes.clear();
  size_t at = 0;
  while (at < Data.size()) {
    while (at < Data.size() && (Data[at] == ',' || Data[at] == ' ' || Data[at] == '\t')) ++at;
    // Separators are skipped before each pair, so a trailing comma is no error: "25,00," gives two
    // bytes.
    if (at == Data.size()) break;
    if (at + 1 >= Data.size() || HexDigit(Data[at]) < 0 || HexDigit(Data[at + 1]) < 0) return false;
    Bytes += static_cast<char>(HexDigit(Data[at]) * 16 + HexDigit(Data[at + 1]));
    at += 2;
  }
  return true;
}

// UTF-16LE bytes as UTF-8, ending at the first NUL.
std::string TextOfUtf16Bytes(std::string_view Bytes) {
  std::u16string units;
  // Joins two bytes, low one first: 41 00 is "A". An odd last byte is ignored. The casts to
  // unsigned char keep a byte such as E9 from being sign-extended into the other half.
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(Bytes[i]) |
                                            (static_cast<unsigned char>(Bytes[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  std::string out;
  AppendUtf16(out, units);
  return out;
}

// One value line ("name"=data or @=data); false when it does not read.
bool ReadValueLine(std::string_view Line, WineValue& Value) {
  Value = WineValue();
  size_t at = 0;
  // The parser passes only lines that begin with a quote or "@", so Line[0] exists. The "@" value
  // keeps an empty name. Both branches leave at on the character that has to be "=".
  if (Line[0] == '@') {
    at = 1;
  } else {
    at = 1;
    if (!ReadEscaped(Line, at, '"', Value.name)) return false;
  }
  if (at >= Line.size() || Line[at] != '=') return false;
  std::string_view data = Line.substr(at + 1);
  std::string bytes;
  if (StartsWith(data, "\"") || StartsWith(data, "str(2):\"")) {
    const bool expand = data[0] != '"';
    // Index of the first character after the opening quote: 1 for a plain string, 8 after
    // str(2):". The test of pos against the size then refuses a line with anything after the
    // closing quote.
    size_t pos = expand ? 8 : 1;
    if (!ReadEscaped(data, pos, '"', Value.text) || pos != data.size()) return false;
    // Text ends at the first NUL, as it does in TextOfUtf16Bytes, so a string reads the same in
    // its quoted and its hex form.
    if (const size_t nul = Value.text.find('\0'); nul != std::string::npos) Value.text.resize(nul);
    Value.kind = expand ? WineValue::Kind::ExpandString : WineValue::Kind::String;
    return true;
  }
  if (StartsWith(data, "dword:")) {
    const std::string_view digits = data.substr(6);
    // Exactly eight digits, so n cannot overflow its 32 bits: 0000000a gives 10.
    if (digits.size() != 8) return false;
    uint32_t n = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      n = n * 16 + static_cast<uint32_t>(HexDigit(c));
    }
    Value.kind = WineValue::Kind::Integer;
    Value.integer = n;
    return true;
  }
  if (StartsWith(data, "hex(2):") || StartsWith(data, "hex(1):")) {
    if (!ReadHexBytes(data.substr(7), bytes)) return false;
    Value.kind = data[4] == '2' ? WineValue::Kind::ExpandString : WineValue::Kind::String;
    Value.text = TextOfUtf16Bytes(bytes);
    return true;
  }
  // The value keeps its name but no data. The line counts as read, while TextOf and MappedPath
  // answer nothing for it.
  Value.kind = WineValue::Kind::Other;
  return true;
}

// Tells the cache whether a file is still the one it read. Device and inode catch a file replaced
// by a rename, size and time one written in place. Two missing files compare equal, because
// StampOf leaves the fields at their defaults.
struct FileStamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& Path) {
  struct stat st {};
  FileStamp s;
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.present = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

// Up to kMaxFileBytes of a regular file; empty when it cannot be read.
// Read := it could be read; PastBound := it holds more than was read.
std::string ReadLimited(const std::string& Path, bool* Read = nullptr, bool* PastBound = nullptr) {
  if (Read) *Read = false;
  if (PastBound) *PastBound = false;
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat below then turns
  // away whatever is not a regular file.
  FileHandle f = FileHandle::Open(Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, nullptr);
  if (!f.Valid()) return {};
  struct stat st {};
  if (::fstat(f.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::string out;
  char buffer[65536];
  bool more = false;
  for (;;) {
    const ssize_t got = ::read(f.Fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // An error halfway gives empty text with Read still false, not a part that could pass for the
    // whole file.
    if (got < 0) return {};
    if (got == 0) break;
    const size_t room = kMaxFileBytes - out.size();
    out.append(buffer, std::min<size_t>(static_cast<size_t>(got), room));
    if (static_cast<size_t>(got) > room) {
      more = true;
      break;
    }
    // The bound is 1024 buffers of 65536 bytes, so full reads land on it exactly. One more byte
    // then tells a file of just that size from a larger one.
    if (out.size() == kMaxFileBytes) {
      char probe = 0;
      ssize_t next = 0;
      do next = ::read(f.Fd(), &probe, 1);
      while (next < 0 && errno == EINTR);
      more = next > 0;
      break;
    }
  }
  if (Read) *Read = true;
  if (PastBound) *PastBound = more;
  return out;
}

// Key must already be folded, Name need not be. The first value of that name wins, and an empty
// Name finds the "@" value. The result points into Keys, so it must not outlive that map.
const WineValue* FindValue(const WineKeys& Keys, std::string_view Key, std::string_view Name) {
  const auto it = Keys.find(std::string(Key));
  if (it == Keys.end()) return nullptr;
  const std::string folded = FoldName(Name);
  for (const WineValue& v : it->second)
    if (FoldName(v.name) == folded) return &v;
  return nullptr;
}

std::optional<std::string> TextOf(const WineKeys& Keys, std::string_view Key,
                                  std::string_view Name) {
  const WineValue* v = FindValue(Keys, Key, Name);
  if (!v || (v->kind != WineValue::Kind::String && v->kind != WineValue::Kind::ExpandString))
    return std::nullopt;
  return v->text;
}

// Gets folded paths from ParseWineRegistry. The "identities" test lets each identity's key
// through, because which one is the default is known only after the file has been parsed.
bool WantedUserKey(std::string_view Key) {
  return Key == kOEKey || Key == kIdentitiesKey ||
         (StartsWith(Key, "identities\\") && EndsWith(Key, kIdentityTail)) || Key == kBatKey ||
         Key == kBatUsersKey || Key == kShellFolders || Key == kUserShellFolders ||
         Key == kUserEnvironment;
}

bool WantedMachineKey(std::string_view Key) {
  // The prefix test also takes the subkeys of the profile list; the one named after the user's SID
  // is where WineEnvironment looks for ProfileImagePath.
  return Key == kCurrentVersion || Key == kMachineEnvironment || StartsWith(Key, kProfileList);
}

// The SID the user's file belongs to (";; All keys relative to
// REGISTRY\\User\\S-1-5-..."), or empty.
std::string UserSid(std::string_view Text) {
  constexpr std::string_view kMark = "\\\\User\\\\";
  // Limits the search to the first two lines, so that text further down cannot match. The mark has
  // doubled backslashes because the file writes them that way.
  const size_t end = Text.find('\n', 0);
  const size_t line_end = Text.find('\n', end == std::string_view::npos ? 0 : end + 1);
  const std::string_view head = Text.substr(0, line_end);
  const size_t at = head.find(kMark);
  if (at == std::string_view::npos) return {};
  std::string_view sid = head.substr(at + kMark.size());
  while (!sid.empty() && (sid.back() == '\r' || sid.back() == ' ')) sid.remove_suffix(1);
  return std::string(sid);
}

std::string ExpandedValue(const WineValue* V, const std::map<std::string, std::string>& Env) {
  if (!V) return {};
  return V->kind == WineValue::Kind::ExpandString ? ExpandWineText(V->text, Env) : V->text;
}

// The environment Wine gives its programs, as far as the two files tell.
std::map<std::string, std::string> WineEnvironment(const WineKeys& User, const WineKeys& Machine,
                                                   const std::string& Sid) {
  // Filled in order, since later values are expanded with earlier ones: a ProgramFilesDir of
  // %SystemDrive%\Programs needs SystemDrive first. The two environment keys come last and replace
  // entries of the same name, the user's key after the machine's.
  std::map<std::string, std::string> env;
  const auto set = [&](const std::string& Name, std::string Value) {
    env[FoldName(Name)] = std::move(Value);
  };
  const auto get = [&](const std::string& Name) { return env[FoldName(Name)]; };
  set("SystemDrive", "C:");
  set("SystemRoot", "C:\\windows");
  set("windir", "C:\\windows");
  const std::string program_files =
      ExpandedValue(FindValue(Machine, kCurrentVersion, "ProgramFilesDir"), env);
  set("ProgramFiles", program_files.empty() ? "C:\\Program Files" : program_files);
  const std::string data = ExpandedValue(FindValue(Machine, kProfileList, "ProgramData"), env);
  set("ProgramData", data.empty() ? "C:\\ProgramData" : data);
  set("ALLUSERSPROFILE", get("ProgramData"));
  const std::string pub = ExpandedValue(FindValue(Machine, kProfileList, "Public"), env);
  set("PUBLIC", pub.empty() ? "C:\\users\\Public" : pub);
  std::string profile;
  if (!Sid.empty())
    profile = ExpandedValue(
        FindValue(Machine, std::string(kProfileList) + "\\" + FoldName(Sid), "ProfileImagePath"),
        env);
  // With no SID or no profile path in system.reg, the folder is put together from USER, or from
  // "root" when that is unset or empty.
  if (profile.empty()) {
    const char* user = std::getenv("USER");
    profile = std::string("C:\\users\\") + (user && *user ? user : "root");
  }
  set("USERPROFILE", profile);
  const size_t last = profile.find_last_of('\\');
  set("USERNAME", last == std::string::npos ? profile : profile.substr(last + 1));
  set("HOMEDRIVE", profile.substr(0, 2));
  set("HOMEPATH", profile.size() > 2 ? profile.substr(2) : "\\");
  // An empty value counts as absent: Shell Folders is asked first, then User Shell Folders, then
  // the fallback is taken. It needs USERPROFILE to be set already, as these values may name it.
  const auto folder = [&](std::string_view Name, const std::string& Fallback) {
    std::string v = ExpandedValue(FindValue(User, kShellFolders, Name), env);
    if (v.empty()) v = ExpandedValue(FindValue(User, kUserShellFolders, Name), env);
    return v.empty() ? Fallback : v;
  };
  set("APPDATA", folder("AppData", profile + "\\AppData\\Roaming"));
  set("LOCALAPPDATA", folder("Local AppData", profile + "\\AppData\\Local"));
  for (std::string_view key : {kMachineEnvironment, kUserEnvironment}) {
    const WineKeys& keys = key == kUserEnvironment ? User : Machine;
    const auto it = keys.find(std::string(key));
    if (it == keys.end()) continue;
    // Expanded with what is known before the key: a value naming itself
    // ("PATH=%PATH%;...") does not grow.
    const std::map<std::string, std::string> before = env;
    for (const WineValue& v : it->second)
      if (!v.name.empty() &&
          (v.kind == WineValue::Kind::String || v.kind == WineValue::Kind::ExpandString))
        set(v.name, ExpandedValue(&v, before));
  }
  return env;
}

// Nothing is returned for a missing value, one that is not text, or a path that MapWinePath
// refuses, so callers need only one test.
std::optional<std::string> MappedPath(const std::string& Prefix, const WineValue* V,
                                      const std::map<std::string, std::string>& Env) {
  if (!V || (V->kind != WineValue::Kind::String && V->kind != WineValue::Kind::ExpandString))
    return std::nullopt;
  std::string path = MapWinePath(Prefix, ExpandedValue(V, Env));
  if (path.empty()) return std::nullopt;
  return path;
}

WineAnswers AnswersOf(const std::string& Prefix, std::string_view UserText,
                      std::string_view MachineText, WineUserFile File) {
  WineAnswers a;
  const WineKeys user = ParseWineRegistry(UserText, WantedUserKey);
  // The facts about the file are stored before the early return below, so that DescribeWineLookup
  // can still tell a file without useful keys from one that is no registry. Without user keys the
  // machine text is not parsed.
  File.Registry = StartsWith(UserText, kHeader);
  File.EndsInLine = !UserText.empty() && UserText.back() != '\n';
  for (const auto& entry : user) File.Keys.push_back(entry.first);
  a.UserFile = std::move(File);
  if (user.empty()) return a;
  const WineKeys machine = ParseWineRegistry(MachineText, WantedMachineKey);
  const std::map<std::string, std::string> env = WineEnvironment(user, machine, UserSid(UserText));
  a.OEStoreRoot = MappedPath(Prefix, FindValue(user, kOEKey, "Store Root"), env);
  a.DefaultUserId = TextOf(user, kIdentitiesKey, "Default User ID");
  // The id becomes one part of a key path; with a backslash in it, it would name a deeper key, so
  // the identity's lookup is left out. The other answers do not depend on it.
  if (a.DefaultUserId && !a.DefaultUserId->empty() &&
      a.DefaultUserId->find('\\') == std::string::npos)
    a.IdentityStoreRoot = MappedPath(
        Prefix,
        FindValue(user, "identities\\" + FoldName(*a.DefaultUserId) + std::string(kIdentityTail),
                  "Store Root"),
        env);
  a.BatWorkingDirectory = MappedPath(Prefix, FindValue(user, kBatKey, "Working Directory"), env);
  if (const auto it = user.find(std::string(kBatUsersKey)); it != user.end()) {
    for (const WineValue& v : it->second) {
      if (FoldName(v.name) == "count" && v.kind == WineValue::Kind::Integer)
        a.BatUserCount = v.integer;
      else if (v.kind == WineValue::Kind::String || v.kind == WineValue::Kind::ExpandString)
        a.BatUsers.emplace_back(v.name, v.text);
    }
  }
  a.Favorites = MappedPath(Prefix, FindValue(user, kShellFolders, "Favorites"), env);
  if (!a.Favorites)
    a.Favorites = MappedPath(Prefix, FindValue(user, kUserShellFolders, "Favorites"), env);
  return a;
}

}  // namespace

WineKeys ParseWineRegistry(std::string_view Text,
                           const std::function<bool(std::string_view)>& Wanted) {
  WineKeys keys;
  if (!StartsWith(Text, kHeader)) return keys;
  std::vector<WineValue>* current = nullptr;
  std::string logical;
  size_t at = 0;
  while (at < Text.size()) {
    // One logical line: physical lines joined while one ends with "\".
    logical.clear();
    bool too_long = false;
    bool hex = false;
    for (;;) {
      size_t end = Text.find('\n', at);
      if (end == std::string_view::npos) end = Text.size();
      std::string_view line = Text.substr(at, end - at);
      // After a last line without a newline this is one past the size, which the tests of both
      // loops take as the end.
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!logical.empty())
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
          line.remove_prefix(1);
      // Only binary data goes on over lines ("hex:" and "hex(n):" values).
      if (logical.empty() && !too_long) hex = line.find("=hex") != std::string_view::npos;
      const bool continues = !line.empty() && line.back() == '\\' && hex;
      if (continues) line.remove_suffix(1);
      // A line that is too long is still followed to its end, or its remaining parts would be
      // taken for lines of their own. Meanwhile hex keeps its answer from the first part, since
      // only that part holds the "=hex".
      if (logical.size() + line.size() > kMaxLineBytes) too_long = true;
      if (!too_long) logical.append(line);
      if (!continues || at >= Text.size()) break;
    }
    if (too_long || logical.empty()) continue;
    const std::string_view line = logical;
    if (line[0] == '[') {
      const size_t close = line.rfind(']');
      // Cleared before the header is read, so that values under a header that does not read or is
      // not wanted are dropped instead of joining the key before.
      current = nullptr;
      if (close == std::string_view::npos || close < 2) continue;
      std::string path;
      size_t pos = 1;
      // Cutting at the last "]" leaves out whatever follows the name, and lets the name hold a "]"
      // of its own. Reading starts at 1, after the "[".
      if (!ReadEscaped(line.substr(0, close), pos, 0, path)) continue;
      const std::string folded = FoldName(path);
      // The lookup creates the entry, so a wanted key without values is still listed, and a key
      // that comes twice goes on filling the same list.
      if (Wanted(folded)) current = &keys[folded];
      continue;
    }
    if (!current || (line[0] != '"' && line[0] != '@')) continue;
    WineValue value;
    if (ReadValueLine(line, value)) current->push_back(std::move(value));
  }
  return keys;
}

namespace {

// Only an absolute WINEPREFIX counts; otherwise it is .wine in the home folder. Trailing slashes
// go, so that the cache sees one spelling of a prefix, but a lone "/" stays.
std::string PrefixLookedFor() {
  const char* env = std::getenv("WINEPREFIX");
  std::string prefix = env && *env == '/' ? std::string(env) : HomeFolder() + "/.wine";
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

}  // namespace

std::string DescribeWineLookup(const WineUserFile& File, std::string_view Key,
                               std::string_view Name) {
  const std::string key(Key);
  // The order matters: each answer holds only once the tests above it have passed. Read, for one,
  // is also false for a file that is not there.
  if (!File.PrefixFound) return "there is no Wine prefix " + File.Prefix;
  if (!File.Present) return "the Wine registry " + File.Path + " is not there";
  if (!File.Read) return "the Wine registry " + File.Path + " cannot be read";
  if (!File.Registry) return File.Path + " is not a Wine registry file";
  std::string line;
  // File.Keys holds folded names, and only of keys that WantedUserKey accepted, so a key asked
  // about here has to be one of those.
  const std::string folded = FoldName(Key);
  if (std::find(File.Keys.begin(), File.Keys.end(), folded) != File.Keys.end())
    line = File.Path + " holds the key " + key + " but no \"" + std::string(Name) +
           "\" that can be used";
  else
    line = File.Path + " holds no key " + key;
  if (File.PastBound)
    line += " (the file is larger than " + std::to_string(kMaxFileBytes >> 20) +
            " MB: only that much of it is read)";
  else if (File.EndsInLine)
    line += " (the file ends inside a line: it is cut short)";
  return line;
}

std::string WinePrefix() {
  std::string prefix = PrefixLookedFor();
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return prefix;
}

std::string MapWinePath(const std::string& Prefix, std::string_view WindowsPath) {
  if (WindowsPath.size() < 2 || WindowsPath[1] != ':') return {};
  // Setting this bit makes an ASCII capital small, so "C:" and "c:" are the same drive; the range
  // test then refuses what is not a letter.
  const char letter = static_cast<char>(WindowsPath[0] | 0x20);
  if (letter < 'a' || letter > 'z') return {};
  std::string_view rest = WindowsPath.substr(2);
  // Refuses D:mail, which depends on the drive's current folder. "C:" alone passes and gives the
  // root of the drive.
  if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') return {};
  std::string root;
  if (letter == 'c') {
    root = Prefix + "/drive_c";
  } else if (letter == 'z') {
    root = "/";
  } else {
    const std::string link = Prefix + "/dosdevices/" + letter + ":";
    char target[PATH_MAX];
    // The length is used below because readlink writes no NUL. A relative target counts from the
    // folder that holds the link. Without a link the drive does not exist and the answer is empty.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    root.assign(target, static_cast<size_t>(n));
    if (root[0] != '/') root = Prefix + "/dosdevices/" + root;
  }
  // The Windows part, one "/" between its names; ".." would leave the
  // drive's folder.
  std::string tail;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (tail.empty() || tail.back() != '/') tail += '/';
    } else {
      tail += c;
    }
  }
  if (tail.find("/../") != std::string::npos || EndsWith(tail, "/..")) return {};
  std::string path = root;
  // For Z:\home the root is "/" and the tail "/home"; without this step the path would be
  // "//home".
  if (!tail.empty() && path.back() == '/') tail.erase(0, 1);
  path += tail;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ExpandWineText(std::string_view Text, const std::map<std::string, std::string>& Env) {
  std::string out;
  size_t at = 0;
  while (at < Text.size()) {
    const size_t open = Text.find('%', at);
    if (open == std::string_view::npos) break;
    const size_t close = Text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(Text.substr(at, open - at));
    const auto it = Env.find(FoldName(Text.substr(open + 1, close - open - 1)));
    // An unknown name keeps only its first "%", and the search resumes right after it, so the
    // second one can still open a name: in 50%a%PATH% the "50%a" stays and %PATH% is expanded.
    // "%%" stays as it is.
    if (it != Env.end() && close > open + 1) {
      out += it->second;
      at = close + 1;
    } else {
      out += '%';
      at = open + 1;
    }
  }
  out.append(Text.substr(at));
  return out;
}

WineAnswers CurrentWineAnswers() {
  static std::mutex mutex;
  static std::string cached_prefix;
  static FileStamp cached_user, cached_machine;
  static WineAnswers cached;
  const std::string prefix = WinePrefix();
  // The stamps are taken before the files are read. A file that changes in between is stored with
  // its older stamp, so the next call sees a difference and reads it again.
  const FileStamp user = prefix.empty() ? FileStamp() : StampOf(prefix + "/user.reg");
  const FileStamp machine = prefix.empty() ? FileStamp() : StampOf(prefix + "/system.reg");
  std::lock_guard<std::mutex> lock(mutex);
  if (prefix == cached_prefix && user == cached_user && machine == cached_machine) return cached;
  cached_prefix = prefix;
  cached_user = user;
  cached_machine = machine;
  WineUserFile file;
  file.Prefix = PrefixLookedFor();
  file.PrefixFound = !prefix.empty();
  file.Path = file.Prefix + "/user.reg";
  file.Present = user.present;
  if (user.present) {
    // Read in a statement of its own, because Read and PastBound must be set before file is moved
    // into AnswersOf.
    const std::string text = ReadLimited(file.Path, &file.Read, &file.PastBound);
    cached = AnswersOf(prefix, text, ReadLimited(prefix + "/system.reg"), std::move(file));
  } else {
    // Answers from an earlier user.reg must not outlive the file, so all are reset and only the
    // facts about the lookup are kept.
    cached = WineAnswers();
    cached.UserFile = std::move(file);
  }
  // Returns a copy made while the lock is held, so another thread's refresh cannot change what the
  // caller has.
  return cached;
}

}  // namespace platform::wine
