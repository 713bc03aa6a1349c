// Finding a Mozilla program's default profile and the mail accounts of a
// Thunderbird profile.
//
// FindMozProfile reads $HOME + ProductFolder + "/profiles.ini" (Thunderbird:
// "/.thunderbird"; Firefox: "/.mozilla/firefox", then
// $XDG_CONFIG_HOME/mozilla/firefox, where newer versions keep it) and gives
// the folder of the profile that the first "[Install...]" section names as
// its "Default" (by the profile's "Path", as current versions write it; a
// folder of that path that no "Profile..." section lists counts when it
// exists); without one, the first "Profile..." section named "default"
// (exact case), then the first one marked "Default=1", as older
// installations write it, and last the only profile there is. The
// installation's own profile goes first because current versions also
// make an unused profile named "default" and marked "Default=1" beside it
// (firefox-esr: "default-esr" in use, "default" empty). A "Path" is below
// the product folder unless "IsRelative=0" makes it absolute.
//
// ParseMozPrefs walks the lines of a prefs.js file for the keys
// "mail.server.serverN.directory", "mail.server.serverN.directory-rel" and
// "mail.server.serverN.name" and calls OnServer once per server that has a
// name and either directory, in file order, when its lines end (the next
// server's line, the end of the file); a value ends at the next double
// quote and every doubled backslash in it becomes one. A server number that
// is not decimal ends the walk (the servers found before it stay).
//
// MozServerDirectory gives a server's mail folder: its absolute directory
// when that is a folder here, else its relative one ("[ProfD]Mail/Local
// Folders", below the profile folder, as Thunderbird itself reads it) when
// that is; a home that was moved or restored elsewhere keeps only the
// relative one right.
//
// FindMozFolderFile gives the mbox file of a stored mail's folder name
// ("account\folder\sub": the account's directory + "/folder.sbd/sub"), or
// empty when the account or the file is not there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

std::string FindMozProfile(std::string_view ProductFolder);

// One mail account of prefs.js.
struct TMozServer {
  std::string Directory;     // "directory": an absolute path
  std::string DirectoryRel;  // "directory-rel": "[ProfD]" and a path below the profile
  std::string Name;
};

// OnServer gives true to end the walk.
void ParseMozPrefs(std::string_view Text, const std::function<bool(const TMozServer&)>& OnServer);

// Which of a server's directories MozServerDirectory took.
enum class TMozDirChoice {
  Absolute,  // the absolute directory is a folder
  Relative,  // it is not (or there is none); the relative one is
  Missing,   // neither is a folder: the absolute one (else the relative one) is given
};

// The server's mail folder (see above); Choice := which was taken.
std::string MozServerDirectory(std::string_view ProfileDir, const TMozServer& Server,
                               TMozDirChoice* Choice = nullptr);

// Server.DirectoryRel as a path below ProfileDir; empty when it does not
// begin with "[ProfD]" or "[ProfLD]" (the profile folder here), or when a
// part of it is "..".
std::string ResolveMozRelativeDir(std::string_view ProfileDir, std::string_view DirectoryRel);

std::string FindMozFolderFile(std::string_view ProfileDir, std::string_view FolderName);

inline constexpr std::string_view kThunderbirdProductFolder = "/.thunderbird";
inline constexpr std::string_view kFirefoxProductFolder = "/.mozilla/firefox";
