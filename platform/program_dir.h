// Where the program keeps its files. The program folder (conf.txt, start.txt,
// sf.txt, update, logs, the default index folder) is $DESKSEEK_HOME when set,
// else $XDG_DATA_HOME/deskseek/ (~/.local/share/deskseek/). The install
// folder is the folder of the running executable: it holds the libraries the
// program loads, help/ and eng.txt. Both end with "/".
#pragma once

#include <string>

namespace platform {

// The program folder, created (0700) when missing. Read once and cached;
// ResetProgramDirCache makes the next call look at the environment again
// (tests point DESKSEEK_HOME at their own folders).
std::string ProgramFolder();
void ResetProgramDirCache();

// The folder of /proc/self/exe, with a trailing "/".
std::string InstallFolder();

// The user's home folder ($HOME, else the password database), no trailing "/".
std::string HomeFolder();

// $name when set and absolute, else $HOME followed by fallback (an XDG base
// folder such as "/.config"); no trailing "/".
std::string XdgFolder(const char* name, const char* fallback);

// Creates a folder and its missing parents with the given mode; true when the
// folder exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

}  // namespace platform
