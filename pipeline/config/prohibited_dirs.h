// TProhibitedDirs: the folders the crawler and the live updates never enter
// (the user's and the machine's settings, caches and system folders, the
// Trash folders, the program folder and the index folder). Built once at
// program start by TINDXCONF and then only read, from any thread, through a
// shared snapshot.
//
// Entries end in "/" and are kept sorted by length, shortest first; a path
// lies in an entry when the entry is the path (with "/" added) or a prefix of
// it, so only whole folder names match ("/usr/" does not cover "/usr2/").
// Letter case is kept: Linux paths are case-sensitive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TIndxUserDirWithLen {
  std::string Dir;  // ends in "/"
  int32_t Len = 0;
};

class TProhibitedDirs {
 public:
  // Adds a candidate folder: skipped when empty; environment references
  // (%NAME%) expanded; skipped when empty after that; "/" appended; skipped
  // when the same text is already listed. Call Sort when all are added.
  void Add(std::string_view Dir);
  void Sort();

  // The prefix test of a folder path.
  bool IsInProhibitedDir(std::string_view Path) const;
  // The entry Path lies in (the shortest), or empty when it lies in none.
  std::string_view ProhibitedDirOf(std::string_view Path) const;

  const std::vector<TIndxUserDirWithLen>& Dirs() const { return dirs_; }
  int32_t Count() const { return static_cast<int32_t>(dirs_.size()); }

 private:
  std::vector<TIndxUserDirWithLen> dirs_;
};

// The candidate folders of this machine, in the order they are added: the
// system-folder values of the current user's "...\Explorer\User Shell
// Folders" key ("AppData", "Cache", "Cookies", "History", "Local AppData",
// "Local Settings", "NetHood", "PrintHood", "Templates", "SendTo",
// "Startup", "Recent", and each value named after a dot-folder of $HOME
// that holds that folder; the user's own folders such as "Personal" never
// count), every value of the local machine's key of that name (the registry
// answers both from the XDG folders, the dot-folders of $HOME and the
// system folders unless the store holds the key), the folders that play the
// Windows and the system folder ("/usr", "/etc"), the Trash folders
// ($XDG_DATA_HOME/Trash and "<mount>/.Trash-<uid>", "<mount>/.Trash" of
// every fixed mount), then ProgramDir and IndexDir.
std::shared_ptr<const TProhibitedDirs> BuildProhibitedDirs(const std::string& ProgramDir,
                                                           const std::string& IndexDir);
