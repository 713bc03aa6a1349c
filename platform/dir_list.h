// DirList: one folder listing in the manner of the Windows find functions,
// for the engine's MyFindFirst/MyFindNext. A pattern is a folder, "/", and a
// name part: "*" or "*.*" (every entry), a name with the wildcards "*" and "?"
// (matched case-sensitively against the whole name), or a plain name (that
// one entry). Like a Windows listing of a folder, "*" also gives "." and ".."
// (as folders), unless the caller leaves them out; entries come in byte
// order of their names, "." and ".." first. The folder is read with
// getdents64 on the descriptor the listing keeps to examine its entries.
// Entries are examined with lstat: a symbolic link is never followed
// and is reported as a system entry, as are FIFOs, sockets and devices, so a
// caller that skips system entries never opens them. Errors are Windows
// codes (platform/win_errors.h). One thread uses an object at a time.
//
// Attributes: 0x01 read-only (the current user may not write it; an access
// check per entry, made only when the listing is asked for it), 0x02
// hidden (name starts with "."), 0x04 system (neither a regular file nor a
// folder), 0x10 folder, 0x20 archive (every regular file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace platform {

constexpr uint32_t kFileAttrReadOnly = 0x01;
constexpr uint32_t kFileAttrHidden = 0x02;
constexpr uint32_t kFileAttrSystem = 0x04;
constexpr uint32_t kFileAttrVolume = 0x08;
constexpr uint32_t kFileAttrDirectory = 0x10;
constexpr uint32_t kFileAttrArchive = 0x20;

// What a listing knows of one entry.
struct DirEntry {
  std::string Name;
  uint32_t Attr = 0;
  // Bytes of a regular file; 0 for folders and system entries.
  int64_t Size = 0;
  // Last modification, full resolution (seconds and nanoseconds since the
  // Unix epoch) and as a local DOS date-time.
  int64_t MtimeSec = 0;
  int64_t MtimeNsec = 0;
  uint32_t DosTime = 0;
};

// The attributes of one path by the rules above (lstat; never follows a
// link). Returns 0 and fills entry (Name = the last component), or a
// Windows error code.
uint32_t StatEntry(const std::string& path, DirEntry& entry);

// True when name matches a wildcard pattern ("*" any run, "?" one byte);
// "*" and "*.*" match every name.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Appends to names the entries of the folder open as dir_fd (read from its
// current position to its end) that match the wildcard pattern, "." and
// ".." only with dot_entries, in the order the folder gives them. 0, or the
// Windows code of the read that failed (3 for a folder removed since it
// was opened); names then holds what was read before it.
uint32_t ReadFolderNames(int dir_fd, const std::string& pattern, bool dot_entries,
                         std::vector<std::string>& names);

class DirList {
 public:
  DirList() = default;
  ~DirList() { Close(); }
  DirList(const DirList&) = delete;
  DirList& operator=(const DirList&) = delete;
  DirList(DirList&& other) noexcept;
  DirList& operator=(DirList&& other) noexcept;

  // Starts a listing and gives its first entry. 0 on success; 2 when nothing
  // matches (or a plain name does not exist), 3 when the folder does not
  // exist or is not a folder, 5 when it may not be read, 206 when the path is
  // too long; a folder that fails while it is read gives that error (3 when
  // it was removed meanwhile), never the part read before it. Without
  // read_only_attr the read-only bit is never set and the access check it
  // takes per entry is spared. Without dot_entries "." and ".." are left
  // out before anything is asked of them, so an empty folder gives 2.
  uint32_t First(const std::string& pattern, DirEntry& entry, bool read_only_attr = true,
                 bool dot_entries = true);
  // The next entry: 0, or 18 when there is none (also after Close).
  uint32_t Next(DirEntry& entry);
  // Ends the listing; safe to call twice.
  void Close();
  bool IsOpen() const { return dir_fd_ >= 0; }
  // Why the last First failed to open or read its folder ("list", the
  // folder and errno), for the line that reports it; unknown after a First
  // that listed its folder (nothing matching included).
  const IoError& Failure() const { return failure_; }

 private:
  // Examines names_[index_] onwards; skips entries that vanished.
  uint32_t Fill(DirEntry& entry);

  int dir_fd_ = -1;
  std::vector<std::string> names_;
  size_t index_ = 0;
  bool read_only_attr_ = true;
  IoError failure_;
};

}  // namespace platform
