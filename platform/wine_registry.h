// The user's Wine registry, read only, for the keys that Windows programs
// run under Wine write there (the registry store answers them, registry.h).
//
// The prefix is $WINEPREFIX, else ~/.wine; its "user.reg" (the current
// user's keys) and "system.reg" (the local machine's) are Wine's text
// format: a first line "WINE REGISTRY Version 2", then sections
//
//   [Software\\RIT\\The Bat!] 1797485329       a key, "\" doubled; a time
//   #time=1dd8de77ef36038                      lines starting "#" or ";"
//   "Working Directory"=str(2):"%APPDATA%\\x"  an expandable string
//   "Name"="text"                              a string
//   @="text"                                   the default value
//   "Count"=dword:00000001                     a 32-bit integer
//   "Path"=hex(2):25,00,41,00,\                an expandable string as
//     50,00,00,00                              UTF-16LE bytes, continued
//
// Strings escape "\\", "\"", "\n", "\r", "\t", "\0" and other characters
// as "\x" with up to four hexadecimal digits (a UTF-16 code unit); the
// result is UTF-8. Only the keys asked for are kept; a line that does not
// read (a bad escape, an unclosed quote, a cut value) is passed over, and a
// file that is not there, cannot be read or is not of this format gives no
// keys. Files are read at most 64 MB and lines at most 1 MB far; the answers
// keep what was read of user.reg (WineUserFile) for a line that says why a
// key was not found.
//
// Windows paths of the prefix map to this machine: "C:\" to the prefix's
// "drive_c/", "Z:\" to "/", any other letter through the prefix's
// "dosdevices/<letter>:" link. Expandable values are expanded with the
// environment Wine gives its programs: SystemDrive, SystemRoot, windir,
// ProgramFiles, ProgramData, ALLUSERSPROFILE, PUBLIC, USERPROFILE,
// USERNAME, HOMEDRIVE, HOMEPATH, APPDATA and LOCALAPPDATA from the
// registry's own profile entries and shell folders, and the values of the
// "Environment" keys of the machine and the user. Safe from any thread; a
// parse is cached per file while the file stays the same.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wine {

struct WineValue {
  enum class Kind { String, ExpandString, Integer, Other };
  std::string name;  // "" for the default value
  Kind kind = Kind::Other;
  std::string text;  // String and ExpandString, UTF-8
  uint32_t integer = 0;
};

// One key's values in file order, by the key's path folded to lower case.
using WineKeys = std::map<std::string, std::vector<WineValue>>;

// The keys of Text (a whole registry file) that Wanted accepts (given the
// folded path, "software\rit\the bat!").
WineKeys ParseWineRegistry(std::string_view Text,
                           const std::function<bool(std::string_view)>& Wanted);

// The prefix folder with no trailing "/", or empty when there is none.
std::string WinePrefix();

// A Windows path of Prefix as a path here (separators "/", no trailing
// "/" but at the root); empty for a path that is not absolute on a drive
// letter or whose drive has no link.
std::string MapWinePath(const std::string& Prefix, std::string_view WindowsPath);

// %NAME% references of Text replaced by Env's values (names compared without
// case); a reference to no value stays as it is.
std::string ExpandWineText(std::string_view Text, const std::map<std::string, std::string>& Env);

// What was read of a prefix's user.reg, kept with the answers so that a
// reader that finds no key can say where it looked and why nothing came.
struct WineUserFile {
  std::string Prefix;             // the prefix looked for ($WINEPREFIX, else ~/.wine)
  bool PrefixFound = false;       // it is a folder
  std::string Path;               // its user.reg
  bool Present = false;           // a regular file
  bool Read = false;              // its bytes could be read
  bool Registry = false;          // it begins as Wine's registry files do
  bool PastBound = false;         // it is larger than the 64 MB read of it
  bool EndsInLine = false;        // what was read ends inside a line (a file cut short)
  std::vector<std::string> Keys;  // the folded paths of the wanted keys it holds
};

// Where Key (as written, "Software\RIT\The Bat!") with its value Name was
// looked for in File, and why it gives nothing: no prefix, no or an
// unreadable user.reg, not a Wine registry, the key missing (noting a read
// cut at the bound or a file cut short) or held without a usable value.
std::string DescribeWineLookup(const WineUserFile& File, std::string_view Key,
                               std::string_view Name);

// What the registry store answers from: the user's Wine keys it asks for,
// with the paths already mapped (see registry.h). Empty when the prefix or
// its user.reg is missing or unreadable.
struct WineAnswers {
  std::optional<std::string> OEStoreRoot;          // "Software\Microsoft\Outlook Express"
  std::optional<std::string> DefaultUserId;        // "Identities"
  std::optional<std::string> IdentityStoreRoot;    // "Identities\<id>\...\5.0"
  std::optional<std::string> BatWorkingDirectory;  // "Software\RIT\The Bat!"
  std::optional<uint32_t> BatUserCount;            // "...\Users Depot" "Count"
  std::vector<std::pair<std::string, std::string>> BatUsers;  // "User #n" values
  std::optional<std::string> Favorites;                       // the "Favorites" shell folder
  WineUserFile UserFile;  // what was read of user.reg (also when nothing was)
};

// The answers of the current prefix (cached while its files stay the same).
WineAnswers CurrentWineAnswers();

}  // namespace platform::wine
