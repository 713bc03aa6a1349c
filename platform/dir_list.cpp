/*
 * Lists a folder by taking its names once, sorting them, and then examining entries one at a time
 * on the same descriptor. First splits the pattern, opens the folder and gathers names through
 * ReadFolderNames, or stores a plain name without reading the folder. Fill stats from index_
 * onwards, and Next moves index_ on before calling Fill again. The names are therefore a snapshot,
 * while attributes date from the moment an entry is handed out. Next yields nothing until First
 * has succeeded, and a new First drops the listing before it. StatEntry handles a single path
 * without a DirList but fills the entry the same way.
 */
#include "platform/dir_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/date_time.h"
#include "platform/win_errors.h"

namespace platform {

namespace {

bool IsDotName(const std::string& name) {
  return name == "." || name == "..";
}

// Fills entry from lstat data of name inside the folder dir_fd; the
// read-only bit only with read_only_attr.
void EntryFromStat(int dir_fd, const std::string& name, const struct stat& st, DirEntry& entry,
                   bool read_only_attr = true) {
  entry.Name = name;
  uint32_t attr = 0;
  const bool is_dir = S_ISDIR(st.st_mode);
  const bool is_reg = S_ISREG(st.st_mode);
  if (is_dir) attr |= kFileAttrDirectory;
  if (is_reg) attr |= kFileAttrArchive;
  if (!is_dir && !is_reg) attr |= kFileAttrSystem;
  if (!name.empty() && name[0] == '.' && !IsDotName(name)) attr |= kFileAttrHidden;
  // Links and devices are left out because faccessat would follow a link and answer for its
  // target. AT_EACCESS tests the effective user, the one a later open would run as. Only a refusal
  // sets the bit; another failure, such as the entry vanishing meanwhile, leaves it clear.
  if (read_only_attr && (is_dir || is_reg) &&
      faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM))
    attr |= kFileAttrReadOnly;
  entry.Attr = attr;
  entry.Size = is_reg ? static_cast<int64_t>(st.st_size) : 0;
  entry.MtimeSec = static_cast<int64_t>(st.st_mtim.tv_sec);
  entry.MtimeNsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  entry.DosTime = DosDateTimeFromUnix(entry.MtimeSec);
}

// Splits a pattern into its folder and its name part.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& name) {
  // "/a/b*" gives "/a" and "b*", "/b" gives "/" and "b", and a bare "b" gives "." and "b". A
  // trailing slash leaves name empty, which both callers test for.
  const size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = pattern;
  } else {
    folder = slash == 0 ? std::string("/") : pattern.substr(0, slash);
    name = pattern.substr(slash + 1);
  }
}

bool HasWildcard(const std::string& s) {
  return s.find_first_of("*?") != std::string::npos;
}

// For errors of the folder itself: a missing one becomes "path not found", so callers can tell it
// from a missing entry inside an existing folder.
uint32_t FolderError(int err) {
  if (err == ENOENT || err == ENOTDIR) return kErrorPathNotFound;
  return WinErrorFromErrno(err);
}

int OpenFolder(const std::string& folder, int extra_flags) {
  int fd;
  do {
    // O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder, which FolderError
    // then reports as a path not found.
    fd = ::open(folder.c_str(), O_DIRECTORY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// A mismatch returns to the last "*" and lets it take one more byte. With "a*bc" and "abbc", the
// "*" first takes nothing, "b" matches, then "c" meets the second "b"; mark moves from 1 to 2, the
// "*" now covers one "b", and "bc" matches the rest.
bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*" || pattern == "*.*") return true;
  // Iterative match with backtracking to the last "*".
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so it matches only if nothing but "*" was left of the pattern.
  return p == pattern.size();
}

uint32_t StatEntry(const std::string& path, DirEntry& entry) {
  std::string folder, name;
  SplitPattern(path, folder, name);
  // An empty path also comes here; opening "" then fails with ENOENT and gives "path not found".
  if (name.empty()) {
    // "/" itself, or a path ending with "/".
    folder = path;
    name = ".";
  }
  // O_PATH needs no read permission on the folder, and the descriptor serves only as the base for
  // fstatat and faccessat.
  const int fd = OpenFolder(folder, O_PATH);
  if (fd < 0) return FolderError(errno);
  struct stat st {};
  uint32_t result = kErrorSuccess;
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    result = WinErrorFromErrno(errno);
  else
    EntryFromStat(fd, name, st, entry);
  ::close(fd);
  return result;
}

uint32_t ReadFolderNames(int dir_fd, const std::string& pattern, bool dot_entries,
                         std::vector<std::string>& names) {
  // Each record of getdents64: inode (8 bytes), offset (8), record length
  // (2), type (1), then the name ending in a zero byte; records are padded
  // to 8 bytes. The buffer is the size glibc's readdir reads with.
  constexpr size_t kRecLenAt = offsetof(struct dirent64, d_reclen);
  constexpr size_t kNameAt = offsetof(struct dirent64, d_name);
  const bool every_name = pattern == "*" || pattern == "*.*";
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t got = getdents64(dir_fd, buffer, sizeof buffer);
    if (got == 0) return kErrorSuccess;
    if (got < 0) {
      if (errno == EINTR) continue;
      return FolderError(errno);
    }
    const size_t end = static_cast<size_t>(got);
    size_t at = 0;
    // The header must lie inside the bytes received before its length field is read.
    while (at + kNameAt < end) {
      uint16_t rec_len = 0;
      std::memcpy(&rec_len, buffer + at + kRecLenAt, sizeof rec_len);
      // A length that does not reach past the header, or runs over the data, ends this buffer; a
      // zero length would otherwise loop forever.
      if (rec_len <= kNameAt || rec_len > end - at) break;
      const char* name = buffer + at + kNameAt;
      // The padding is not part of the name: "a.txt" takes 19 + 5 + 1 = 25 bytes, padded to 32, so
      // strnlen looks at 13 bytes at most and stops at 5.
      const std::string_view n(name, strnlen(name, rec_len - kNameAt));
      // Advance before the filters below, since their continue would otherwise meet the same
      // record again.
      at += rec_len;
      if (!dot_entries && (n == "." || n == "..")) continue;
      if (every_name) {
        names.emplace_back(n);
      } else {
        std::string s(n);
        if (WildcardMatch(pattern, s)) names.push_back(std::move(s));
      }
    }
  }
}

DirList::DirList(DirList&& other) noexcept
    : dir_fd_(other.dir_fd_),
      names_(std::move(other.names_)),
      index_(other.index_),
      read_only_attr_(other.read_only_attr_),
      failure_(std::move(other.failure_)) {
  // The descriptor now has one owner; without the -1 the source's destructor would close it under
  // this object.
  other.dir_fd_ = -1;
  other.names_.clear();
  other.index_ = 0;
}

DirList& DirList::operator=(DirList&& other) noexcept {
  if (this != &other) {
    // Releases the descriptor held so far, which the assignment below would otherwise leak.
    Close();
    dir_fd_ = other.dir_fd_;
    names_ = std::move(other.names_);
    index_ = other.index_;
    read_only_attr_ = other.read_only_attr_;
    failure_ = std::move(other.failure_);
    other.dir_fd_ = -1;
    other.names_.clear();
    other.index_ = 0;
  }
  return *this;
}

// Leaves failure_ alone, so the reason survives when First closes the listing after an error.
void DirList::Close() {
  if (dir_fd_ >= 0) {
    ::close(dir_fd_);
    dir_fd_ = -1;
  }
  names_.clear();
  index_ = 0;
}

uint32_t DirList::First(const std::string& pattern, DirEntry& entry, bool read_only_attr,
                        bool dot_entries) {
  Close();
  failure_.Clear();
  read_only_attr_ = read_only_attr;
  std::string folder, name;
  SplitPattern(pattern, folder, name);
  if (name.empty()) return kErrorFileNotFound;

  if (!HasWildcard(name)) {
    // One entry by name: only search permission on the folder is needed.
    dir_fd_ = OpenFolder(folder, O_PATH);
    if (dir_fd_ < 0) {
      failure_.NoteErrno(folder, "list");
      // The result comes from the errno kept in failure_, so the code returned and the reported
      // reason agree.
      return FolderError(failure_.Errno);
    }
    names_.push_back(name);
  } else {
    dir_fd_ = OpenFolder(folder, O_RDONLY);
    if (dir_fd_ < 0) {
      failure_.NoteErrno(folder, "list");
      return FolderError(failure_.Errno);
    }
    // The names are read on the descriptor that examines the entries
    // afterwards: its read position is of no use to anything else.
    if (const uint32_t error = ReadFolderNames(dir_fd_, name, dot_entries, names_); error != 0) {
      // Noted before Close, because close may change errno. Close then also discards the names
      // already read.
      failure_.NoteErrno(folder, "list");
      Close();
      return error;
    }
    std::sort(names_.begin(), names_.end(), [](const std::string& a, const std::string& b) {
      // The ranks are needed because bytes such as "!" (0x21) sort before "." (0x2E) and would
      // push "." and ".." from the front.
      const int ra = a == "." ? 0 : a == ".." ? 1 : 2;
      const int rb = b == "." ? 0 : b == ".." ? 1 : 2;
      if (ra != rb) return ra < rb;
      return a < b;
    });
  }
  const uint32_t result = Fill(entry);
  // A plain name that does not exist ends here: Fill skips it on ENOENT, runs out of names, and
  // the end-of-list code becomes "file not found".
  if (result == kErrorNoMoreFiles) {
    Close();
    return kErrorFileNotFound;
  }
  if (result != kErrorSuccess) Close();
  return result;
}

uint32_t DirList::Next(DirEntry& entry) {
  if (dir_fd_ < 0) return kErrorNoMoreFiles;
  // index_ stays on the entry last given, so it moves first. Calls past the end keep returning
  // kErrorNoMoreFiles, with the descriptor open until Close.
  ++index_;
  return Fill(entry);
}

uint32_t DirList::Fill(DirEntry& entry) {
  while (index_ < names_.size()) {
    struct stat st {};
    if (fstatat(dir_fd_, names_[index_].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      EntryFromStat(dir_fd_, names_[index_], st, entry, read_only_attr_);
      return kErrorSuccess;
    }
    const int err = errno;
    // A single named entry reports why it cannot be seen.
    if (names_.size() == 1 && index_ == 0 && err != ENOENT) return WinErrorFromErrno(err);
    // An entry removed since the folder was read is skipped.
    ++index_;
  }
  return kErrorNoMoreFiles;
}

}  // namespace platform
