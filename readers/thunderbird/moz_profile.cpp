/*
 * Turns a product folder below $HOME into a profile folder, and a profile's prefs.js into account
 * directories and mailbox paths. FindMozProfile asks ProfileIn, which reads profiles.ini and lets
 * InstallDefault overrule the "Profile..." sections. FindMozFolderFile runs prefs.js through
 * ParseMozPrefs, stops at the account it wants and has MozServerDirectory choose that account's
 * directory. Nothing is kept between calls. A failed lookup is an empty string, except that
 * MozServerDirectory may give a directory that is not there and tells so only through Choice.
 */
#include "readers/thunderbird/moz_profile.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <vector>

#include "engine/common/memory_stream.h"
#include "platform/ini_file.h"

namespace {

// A missing IsRelative reads as "1", and "0" counts only for a Path that begins with "/". With
// Base "/home/u/.thunderbird", the Path "ab.default" gives "/home/u/.thunderbird/ab.default" under
// either setting.
std::string ProfilePath(const std::string& Base, const platform::IniFile& Ini,
                        const std::string& Section) {
  std::string path = Ini.ReadString(Section, "Path", "");
  // An empty Path has to leave here: front() below needs a character, and Base + "/" would pass
  // for a profile.
  if (path.empty()) return {};
  if (Ini.ReadString(Section, "IsRelative", "1") == "0" && path.front() == '/') return path;
  return Base + "/" + path;
}

// The value between the next two double quotes after From, with doubled
// backslashes made single; false when there are not two quotes.
bool QuotedValue(std::string_view Line, size_t From, std::string& Value) {
  const size_t open = Line.find('"', From);
  if (open == std::string_view::npos) return false;
  const size_t close = Line.find('"', open + 1);
  if (close == std::string_view::npos) return false;
  // Value is touched only once both quotes are found, so a failed call leaves it as it was.
  Value.clear();
  const std::string_view raw = Line.substr(open + 1, close - open - 1);
  for (size_t i = 0; i < raw.size(); ++i) {
    Value.push_back(raw[i]);
    // Skips the second backslash of a pair, so two become one and three become two; a single one
    // before another character stays.
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
  }
  return true;
}

}  // namespace

namespace {

// The profile "[Install...]" names: the first such section with a Default
// decides (by a profile's Path; a folder of that path that no "Profile..."
// section lists counts when it exists). Empty when none does.
std::string InstallDefault(const std::string& Base, const platform::IniFile& Ini,
                           const std::vector<std::string>& Sections) {
  for (const std::string& section : Sections) {
    if (section.rfind("Install", 0) != 0) continue;
    const std::string chosen = Ini.ReadString(section, "Default", "");
    if (chosen.empty()) continue;
    // The Default is compared with each Path as written, before either is joined to Base.
    for (const std::string& profile : Sections)
      if (profile.rfind("Profile", 0) == 0 && Ini.ReadString(profile, "Path", "") == chosen)
        return ProfilePath(Base, Ini, profile);
    const std::string path = chosen.front() == '/' ? chosen : Base + "/" + chosen;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    // A Default whose folder is missing still ends the search: later "Install..." sections are not
    // asked, and ProfileIn falls back to the "Profile..." sections.
    break;
  }
  return {};
}

std::string ProfileIn(const std::string& Base) {
  platform::IniFile ini;
  if (!ini.Load(Base + "/profiles.ini")) return {};
  const std::vector<std::string> sections = ini.ReadSections();
  std::string named, marked, only;
  int profiles = 0;
  for (const std::string& section : sections) {
    if (section.rfind("Profile", 0) != 0) continue;
    const std::string path = ProfilePath(Base, ini, section);
    if (path.empty()) continue;
    ++profiles;
    // Overwritten by each profile, so it means something only while the count is 1.
    only = path;
    if (named.empty() && ini.ReadString(section, "Name", "") == "default") named = path;
    if (marked.empty() && ini.ReadString(section, "Default", "") == "1") marked = path;
  }
  if (std::string install = InstallDefault(Base, ini, sections); !install.empty()) return install;
  if (!named.empty()) return named;
  if (!marked.empty()) return marked;
  // With several profiles and none named or marked, the result is empty rather than a pick among
  // them.
  return profiles == 1 ? only : std::string();
}

}  // namespace

std::string FindMozProfile(std::string_view ProductFolder) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  if (ProductFolder != kFirefoxProductFolder)
    return ProfileIn(std::string(home) + std::string(ProductFolder));
  // Firefox keeps its profiles in ~/.mozilla/firefox, newer versions in
  // $XDG_CONFIG_HOME/mozilla/firefox; the first folder with a profile
  // decides.
  if (std::string found = ProfileIn(std::string(home) + std::string(ProductFolder)); !found.empty())
    return found;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An XDG_CONFIG_HOME that is unset or not absolute is passed over for ~/.config.
  const std::string config_dir =
      config && *config == '/' ? std::string(config) : std::string(home) + "/.config";
  return ProfileIn(config_dir + "/mozilla/firefox");
}

void ParseMozPrefs(std::string_view Text, const std::function<bool(const TMozServer&)>& OnServer) {
  static constexpr std::string_view kPrefix = "mail.server.server";
  int64_t current = -1;
  TMozServer server;
  // A server is given when its lines end: its keys may come in any order.
  const auto give = [&] {
    if (server.Name.empty() || (server.Directory.empty() && server.DirectoryRel.empty()))
      return false;
    const bool stop = OnServer(server);
    server = TMozServer();
    return stop;
  };
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view line = Text.substr(start, end - start);
    // In a CR LF file this leaves an empty line between the two characters, which the prefix test
    // skips.
    start = end + 1;
    const size_t at = line.find(kPrefix);
    if (at == std::string_view::npos) continue;
    const size_t number_start = at + kPrefix.size();
    const size_t dot = line.find('.', number_start);
    if (dot == std::string_view::npos) break;
    int64_t number = 0;
    const auto [ptr, ec] = std::from_chars(line.data() + number_start, line.data() + dot, number);
    // The digits must reach right up to the dot: "server12." gives 12, "server1x." ends the walk.
    if (ec != std::errc() || ptr != line.data() + dot || dot == number_start) break;
    if (number != current) {
      if (give()) return;
      // give leaves an incomplete server as it was, so without this its name or directory would
      // leak into the next one.
      server = TMozServer();
      current = number;
    }
    const size_t key_end = line.find('"', dot + 1);
    if (key_end == std::string_view::npos) continue;
    const std::string_view key = line.substr(dot + 1, key_end - dot - 1);
    // The whole key is compared, so "directory" does not take a "directory-rel" line, and the
    // first value found for a key stays. Reading starts after the key's closing quote, so the next
    // two quotes enclose the value.
    if (key == "directory" && server.Directory.empty())
      QuotedValue(line, key_end + 1, server.Directory);
    else if (key == "directory-rel" && server.DirectoryRel.empty())
      QuotedValue(line, key_end + 1, server.DirectoryRel);
    else if (key == "name" && server.Name.empty())
      QuotedValue(line, key_end + 1, server.Name);
  }
  // The breaks above lead here too, so the server gathered last is still given.
  give();
}

std::string ResolveMozRelativeDir(std::string_view ProfileDir, std::string_view DirectoryRel) {
  std::string_view rest;
  for (std::string_view mark : {std::string_view("[ProfD]"), std::string_view("[ProfLD]")})
    if (DirectoryRel.substr(0, mark.size()) == mark) rest = DirectoryRel.substr(mark.size());
  if (ProfileDir.empty() || rest.empty()) return {};
  std::string path(ProfileDir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Both kinds of slash separate parts, and empty or "." parts drop out: "[ProfD]Mail//Local
  // Folders" below "/home/u/p/" gives "/home/u/p/Mail/Local Folders".
  for (size_t begin = 0; begin < rest.size();) {
    size_t end = rest.find_first_of("/\\", begin);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    path += '/';
    path += part;
  }
  return path;
}

std::string MozServerDirectory(std::string_view ProfileDir, const TMozServer& Server,
                               TMozDirChoice* Choice) {
  const auto is_folder = [](const std::string& Path) {
    struct stat st {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  TMozDirChoice choice = TMozDirChoice::Missing;
  std::string dir;
  if (is_folder(Server.Directory)) {
    choice = TMozDirChoice::Absolute;
    dir = Server.Directory;
  } else if (std::string rel = ResolveMozRelativeDir(ProfileDir, Server.DirectoryRel);
             is_folder(rel)) {
    choice = TMozDirChoice::Relative;
    dir = std::move(rel);
  } else {
    // rel is still in scope here and has not been moved from.
    dir = Server.Directory.empty() ? rel : Server.Directory;
  }
  if (Choice) *Choice = choice;
  return dir;
}

std::string FindMozFolderFile(std::string_view ProfileDir, std::string_view FolderName) {
  const size_t slash = FolderName.find('\\');
  if (slash == std::string_view::npos || ProfileDir.empty()) return {};
  const std::string_view account = FolderName.substr(0, slash);
  const std::string_view rest = FolderName.substr(slash + 1);
  // The folder names are mailbox file names: none is empty, "." or "..",
  // or holds a "/".
  for (size_t begin = 0; begin <= rest.size();) {
    // The loop also runs with begin at the very end, so a trailing backslash yields an empty part
    // and the name is refused.
    size_t end = rest.find('\\', begin);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(begin, end - begin);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos)
      return {};
    begin = end + 1;
  }
  TMemoryStream prefs;
  if (!prefs.LoadFromFile(std::string(ProfileDir) + "/prefs.js")) return {};
  std::string path;
  ParseMozPrefs(prefs.View(), [&](const TMozServer& server) {
    // The first account of this name decides: the walk ends with it even when the file turns out
    // to be missing.
    if (server.Name != account) return false;
    path = MozServerDirectory(ProfileDir, server) + "/";
    // Each backslash becomes ".sbd/", so "Local\Inbox\Work" gives the account's directory +
    // "/Inbox.sbd/Work".
    for (char c : rest) {
      if (c == '\\')
        path += ".sbd/";
      else
        path.push_back(c);
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) path.clear();
    return true;
  });
  return path;
}
