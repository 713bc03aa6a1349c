// The registry: a file-backed key/value store of our own that stands for the
// Windows registry the program's settings live in.
//
// Hives. Three roots: current user, local machine and classes root. Each is
// one file in the registry folder ($DESKSEEK_REGISTRY when set, else
// $XDG_CONFIG_HOME/deskseek/registry/, created 0700): "current_user.reg",
// "local_machine.reg", "classes_root.reg" (0600). The folder is looked up on
// every call, so a test that points DESKSEEK_REGISTRY at its own folder gets a
// fresh store at once.
//
// Keys and values. A key path is a list of names joined by "\" (a leading or
// trailing "\" and doubled "\" are ignored: "\Software\ZELMAR\ZELMAR Quarrix"
// and "Software\ZELMAR\ZELMAR Quarrix\" name the same key; "" is the hive's
// root). Key and value names are compared without regard to case (Unicode
// simple case folding, which covers ASCII) and keep the case they were created
// with. A key holds values in the order they were first written (writing an
// existing value again keeps its place) and subkeys in the order they were
// created. The value named "" is the key's default value. Values are typed:
// string, expandable string (text that may hold %NAME% references, see
// ExpandEnvironmentStrings) and 32-bit integer; Booleans are integers 0 and 1.
//
// Changes. Every change is one atomic step across processes: under an
// exclusive flock on "<hive>.lock" the hive file is read again, changed, and
// written as a new file (fsync) that is renamed over the old one. A reader
// never sees a half-written file and two processes never lose each other's
// changes. A process keeps the parsed hive and reads the file again whenever
// it was replaced since (its identity or its generation number changed).
//
// File format (text, UTF-8; one item per line, fields separated by one blank;
// every name and text is written between double quotes with the bytes '%',
// '"', 0x00-0x1F and 0x7F written as %XX, two hexadecimal digits):
//
//   deskseek-registry 1                 first line: the format and its version
//   generation 42                       counts the changes of this file
//   key "Software\ZELMAR\ZELMAR Quarrix" a key (its full path); parents first
//   string "title" "text"               a value of the key above: string,
//   expand "Cache" "%HOME%/.cache"      expandable string,
//   integer "win_x" -12                 or integer (decimal)
//   end                                 last line: the file is complete
//
// A file that is not of this form is logged and ignored as a whole (it is kept
// as "<hive>.reg.corrupt" when the next change replaces it); a bad line inside
// a good file is logged and skipped. A file that is there but cannot be read
// (an I/O error, no permission) is never replaced: changes of that hive fail
// until it can be read again.
//
// Read-only answers. Keys of other programs that the store does not hold are
// answered from facts of this machine; each answer hangs below an anchor key,
// and once the store holds the anchor (a test creates it, empty or with its
// own values, to stand for a machine) the answer below it is off:
//
//   local machine "Software\Clients\Mail" (anchor):
//     "Software\Clients\Mail\Mozilla Thunderbird\Shell\Open\Command", default
//     value (string) = "<path> -mail" when /usr/bin/thunderbird or a
//     "thunderbird" on PATH is an executable file.
//   classes root "mailto" (anchor):
//     "mailto\Shell\Open\Command", default value (string) = the Exec line of
//     the desktop's default mail handler (`xdg-mime query default
//     x-scheme-handler/mailto`, run once per process without a shell; its
//     desktop entry looked up in $XDG_DATA_HOME and $XDG_DATA_DIRS
//     "applications" folders), or the handler's desktop file name when its
//     entry is not found. No xdg-mime, or no handler: no key.
//   current user "Software\Microsoft\Windows\CurrentVersion\Explorer\User
//   Shell Folders" and "...\Explorer\Shell Folders" (each its own anchor),
//   values in this order (expandable strings in User Shell Folders, strings in
//   Shell Folders; absolute paths without a trailing "/", so expanding them
//   changes nothing):
//     "AppData"        $XDG_CONFIG_HOME
//     "Local AppData"  $XDG_DATA_HOME
//     "Cache"          $XDG_CACHE_HOME
//     "Local Settings" $XDG_STATE_HOME
//     "Startup"        $XDG_CONFIG_HOME/autostart
//     "Templates"      the XDG templates folder (XDG_TEMPLATES_DIR of
//                      user-dirs.dirs, else $HOME/Templates when it exists;
//                      never $HOME itself)
//     ".name"          one value per folder directly under $HOME whose name
//                      starts with "." (real folders, not links), named by
//                      that name, in byte order of the names
//     "Favorites"      the Favorites folder of the user's Wine registry
//                      (below), when it has one
//     A reader of the prohibited folders takes every value of this key.
//   local machine, the same two keys (each its own anchor): one value per
//     folder of /proc /sys /dev /run /boot /var /lib /lib32 /lib64 /libx32
//     /bin /sbin /snap /tmp /lost+found, in that order, the value's name and
//     text both being the folder's path.
//   current user, the keys that Windows programs run under Wine write, from
//   the user's Wine registry (platform/wine_registry.h: $WINEPREFIX, else
//   ~/.wine), each value a string with its Windows path mapped to this
//   machine and, when it was expandable, expanded as Wine does; a key or
//   value the Wine registry lacks is not answered:
//     "Software\Microsoft\Outlook Express" (anchor): "Store Root".
//     "Identities" (anchor): "Default User ID"; and the key
//     "Identities\<that id>\Software\Microsoft\Outlook Express\5.0":
//     "Store Root".
//     "Software\RIT\The Bat!" (anchor): "Working Directory"; and its
//     "Users Depot": "Count" (integer) and the user names ("User #1" ...).
//   The Wine files are only read, never written.
// Opening such a key with RegAccess::Create creates it in the store, which
// ends the answer; writes to a key that is only answered fail.
//
// The Run value. Current user "Software\Microsoft\Windows\CurrentVersion\Run"
// (kRunKey) always exists. Its value "ZELMAR Quarrix" (kRunValue) is the XDG
// autostart entry $XDG_CONFIG_HOME/autostart/deskseek.desktop, never a value
// of the store: writing it writes the entry (Type=Application, Name=deskseek,
// Exec = the value's command: a program path in double quotes, then its
// arguments, e.g. "\"/opt/deskseek/deskseek\" hide"), reading it gives the
// command back in that form from the entry's Exec line, deleting it deletes
// the entry (an empty command or an integer is refused). Other values of the
// Run key are ordinary store values; listed, the Run value comes first.
//
// Threads: every function may be called from any thread; one process-wide
// mutex serialises them. Errors are values: reads give std::nullopt or empty
// lists, changes give false; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace platform {

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

enum class RegType { String, ExpandString, Integer };

struct RegValue {
  std::string name;
  RegType type = RegType::String;
  std::string text;          // String and ExpandString
  std::int32_t integer = 0;  // Integer

  static RegValue String(std::string name, std::string text);
  static RegValue ExpandString(std::string name, std::string text);
  static RegValue Integer(std::string name, std::int32_t value);
  bool operator==(const RegValue&) const = default;
};

// How RegKey::Open treats the key.
enum class RegAccess {
  ReadOnly,   // an existing key (of the store or answered); writes fail
  ReadWrite,  // an existing key; writes fail when it is only answered
  Create,     // the key and its missing parents are created in the store
};

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "ZELMAR Quarrix";

// An open key: a root, a path and an access mode. It holds no state of the
// store; every call looks at the store as it is then, so a key deleted by
// someone else after Open reads as empty and refuses writes. Cheap to copy.
class RegKey {
 public:
  // The key, or std::nullopt when it does not exist (ReadOnly, ReadWrite) or
  // could not be created (Create: the store cannot be written).
  static std::optional<RegKey> Open(RegRoot root, std::string_view path, RegAccess access);

  RegRoot root() const { return root_; }
  // The normalised path: no leading or trailing "\", as given in case.
  const std::string& path() const { return path_; }
  bool read_only() const { return access_ == RegAccess::ReadOnly; }

  // Reading. A value that is absent or of another type gives std::nullopt.
  std::optional<RegValue> Read(std::string_view name) const;
  std::optional<std::string> ReadString(
      std::string_view name) const;  // String or ExpandString, not expanded
  std::optional<std::int32_t> ReadInteger(std::string_view name) const;
  std::optional<bool> ReadBool(std::string_view name) const;  // Integer, non-zero is true
  bool ValueExists(std::string_view name) const;
  std::vector<RegValue> Values() const;  // in order
  std::vector<std::string> ValueNames() const;
  std::vector<std::string> SubkeyNames() const;  // in order of creation

  // Writing: false when the key is read-only, only answered, gone, or the
  // store could not be written. A value written again keeps its place (and
  // takes the new type).
  bool Write(const RegValue& value);
  bool WriteString(std::string_view name, std::string_view text);
  bool WriteExpandString(std::string_view name, std::string_view text);
  bool WriteInteger(std::string_view name, std::int32_t value);
  bool WriteBool(std::string_view name, bool value);
  // Several values in one change (one file rewrite).
  bool WriteValues(const std::vector<RegValue>& values);
  // The key's values become exactly these, in this order (subkeys stay); one
  // change.
  bool ReplaceValues(const std::vector<RegValue>& values);
  // False when the value is absent.
  bool DeleteValue(std::string_view name);

 private:
  RegKey(RegRoot root, std::string path, RegAccess access)
      : root_(root), path_(std::move(path)), access_(access) {}
  RegRoot root_;
  std::string path_;
  RegAccess access_;
};

// True when the key exists in the store or is answered.
bool RegKeyExists(RegRoot root, std::string_view path);

// Deletes a key of the store with all its subkeys (deleting the Run key or a
// key above it also deletes the autostart entry). False when the store does
// not hold the key, for the hive's root, or when the store cannot be written.
bool RegDeleteKey(RegRoot root, std::string_view path);

// The registry folder in use, with a trailing "/".
std::string RegistryFolder();

// Replaces every %NAME% by the environment variable NAME; a reference to an
// unset variable, and a lone "%", stay as written (as Windows does).
std::string ExpandEnvironmentStrings(std::string_view text);

// Where the store reports what it had to skip or could not write (a corrupt
// file, a failed write): as errors of the log given. Without one (the
// default, or a logger of no log) lines go to stderr.
void SetRegistryLog(TLogTo log);

// Forgets what the process keeps between calls: the parsed hives and the
// cached mail handler answer. For tests that change the environment.
void ResetRegistryCaches();

}  // namespace platform
