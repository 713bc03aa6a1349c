/*
 * Moves an index in three passes over one list of copies: each source is copied to a temporary
 * file beside its target and synced, the temporaries are renamed into place, and then the old
 * files are unlinked. The folder checks come before the first write, so a refused move changes
 * nothing. A non-empty temp name in the list stands for a temporary file that still has to be
 * renamed or removed, and the clean-up after a failure goes by it.
 */
#include "pipeline/config/index_dir_move.h"
#include "platform/file_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/common/path_helpers.h"

namespace {

bool StatDir(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// lstat does not follow links, so a symbolic link bearing an index file's name is neither copied
// nor deleted.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular files directly in folder (names only).
std::vector<std::string> FilesOf(const std::string& folder) {
  std::vector<std::string> out;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> d(::opendir(folder.c_str()));
  // A folder that cannot be opened counts as empty, so an index without "ispell" can still be
  // moved.
  if (!d) return out;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (IsRegularFile(folder + name)) out.push_back(name);
  }
  return out;
}

// True when folder, or one of its ancestors, is the folder described by st.
bool LiesIn(const std::string& folder, const struct stat& st) {
  // realpath resolves links and "..", so cutting off the last part each time gives the true
  // parent: "/a/b", "/a", "/".
  std::unique_ptr<char, decltype(&free)> real(::realpath(folder.c_str(), nullptr), &free);
  if (!real) return false;
  std::string p = real.get();
  while (!p.empty()) {
    struct stat cur {};
    if (::stat(p.c_str(), &cur) == 0 && SameFile(cur, st)) return true;
    if (p == "/") break;
    size_t slash = p.rfind('/');
    p = slash == 0 ? std::string("/") : p.substr(0, slash);
  }
  return false;
}

// Copies src into a new temporary file beside dst; Temp receives its name.
bool CopyToTemp(const std::string& src, const std::string& dst, std::string& Temp) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  Temp = dst + ".move-XXXXXX";
  int out = ::mkostemp(Temp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    // No file was made, so no name may reach the clean-up, which unlinks each non-empty temp.
    Temp.clear();
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!platform::WriteAllFd(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // The old files are deleted later, so the data must be on disk first. On failure Temp keeps its
  // name and the caller removes the file.
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  return ok;
}

}  // namespace

TIndexMoveResult MoveIndexFiles(const std::string& OldDirIn, const std::string& NewDirIn,
                                std::string_view IndexName, TIndexMoveProgress* Progress,
                                std::string& Error) {
  const std::string old_dir = AddTrailingBackslash(OldDirIn);
  const std::string new_dir = AddTrailingBackslash(NewDirIn);
  Error.clear();
  struct stat old_st {
  }, new_st{};
  if (old_dir.empty() || new_dir.empty() || !StatDir(old_dir, old_st) || !StatDir(new_dir, new_st))
    return TIndexMoveResult::FolderMissing;
  if (SameFile(old_st, new_st)) return TIndexMoveResult::SameFolder;
  // The old "TEMP" and "ispell" folders are emptied and removed at the end:
  // a new folder inside them would lose the moved index.
  for (const char* sub : {"TEMP", "ispell"}) {
    // Other places under the old folder are allowed, since that folder itself is not removed.
    struct stat sub_st {};
    if (StatDir(old_dir + sub, sub_st) && LiesIn(new_dir, sub_st))
      return TIndexMoveResult::InsideOld;
  }

  struct Copy {
    std::string src, dst, temp;
  };
  std::vector<Copy> copies;
  for (const std::string& name : IndexFileNames(IndexName))
    if (IsRegularFile(old_dir + name)) copies.push_back({old_dir + name, new_dir + name, {}});
  // Entries before this count are index files, unlinked one by one; those after it lie in the old
  // "ispell", which is emptied as a whole.
  const size_t index_files = copies.size();
  for (const std::string& name : FilesOf(old_dir + "ispell/"))
    copies.push_back({old_dir + "ispell/" + name, new_dir + "ispell/" + name, {}});

  if (Progress) Progress->Start(static_cast<int>(copies.size()));
  ::mkdir((new_dir + "TEMP").c_str(), 0700);
  ::mkdir((new_dir + "ispell").c_str(), 0700);

  auto drop_temps = [&copies] {
    for (Copy& c : copies)
      if (!c.temp.empty()) ::unlink(c.temp.c_str());
  };
  for (Copy& c : copies) {
    if (!CopyToTemp(c.src, c.dst, c.temp)) {
      Error = "copy " + c.src + ": " + std::strerror(errno);
      drop_temps();
      if (Progress) Progress->Finish();
      return TIndexMoveResult::CopyFailed;
    }
    if (Progress) Progress->Step();
  }
  // Every copy is complete: put them in place.
  for (Copy& c : copies) {
    // The temporary lies in the target's own folder, so the rename replaces an older file of that
    // name in one step.
    if (::rename(c.temp.c_str(), c.dst.c_str()) != 0) {
      Error = "rename " + c.dst + ": " + std::strerror(errno);
      drop_temps();
      if (Progress) Progress->Finish();
      return TIndexMoveResult::CopyFailed;
    }
    c.temp.clear();
  }
  // Only now the old files go.
  for (size_t i = 0; i < index_files; ++i) ::unlink(copies[i].src.c_str());
  // rmdir removes only an empty folder, so one that still holds subfolders or links stays.
  for (const char* sub : {"ispell/", "TEMP/"}) {
    const std::string folder = old_dir + sub;
    for (const std::string& name : FilesOf(folder)) ::unlink((folder + name).c_str());
    ::rmdir(folder.c_str());
  }
  if (Progress) Progress->Finish();
  return TIndexMoveResult::Moved;
}
