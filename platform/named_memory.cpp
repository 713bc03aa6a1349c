/*
 * Gives the processes of one user a shared, writable mapping of a file in the runtime folder, with
 * flock both serialising the set-up and recording who holds the memory. Create and Open go through
 * Acquire, which locks the folder, opens and checks the file, tries for an exclusive lock to learn
 * whether a holder exists, sizes the file, settles on a shared lock and maps it. The descriptor
 * has to stay open as long as the object lives, because the shared lock hangs on it and later
 * callers test for that lock.
 */
#include "platform/named_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/runtime_folder.h"

namespace platform {

namespace {

// An exclusive flock on the runtime folder for one create or open step.
class FolderGuard {
 public:
  // LOCK_EX blocks until the process now inside Acquire is done. A failed lock ends with fd_ at
  // -1, so ok() answers for the open and the lock together.
  explicit FolderGuard(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderGuard() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string Describe(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

}  // namespace

// Unmaps before closing: the close gives up the shared lock, after which a creator may truncate
// the file, and that must not happen under a live mapping.
NamedMemory::~NamedMemory() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<NamedMemory> NamedMemory::Create(std::string_view name, size_t size,
                                                 bool* existed) {
  return Acquire(name, size, true, existed);
}

std::unique_ptr<NamedMemory> NamedMemory::Open(std::string_view name, size_t size) {
  return Acquire(name, size, false, nullptr);
}

std::unique_ptr<NamedMemory> NamedMemory::Acquire(std::string_view name, size_t size, bool create,
                                                  bool* existed) {
  if (existed) *existed = false;
  if (size == 0) {
    IpcLog("[NamedMemory] " + Describe(name) + ": size 0");
    return nullptr;
  }
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return nullptr;
  FolderGuard guard(folder);
  if (!guard.ok()) {
    IpcLog("[NamedMemory] cannot lock " + folder + ": " + std::strerror(errno));
    return nullptr;
  }
  const std::string path = folder + RuntimeFileName(name);
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    // For Open a missing file is the normal answer that nobody holds the memory, so it is not
    // logged.
    if (create || errno != ENOENT)
      IpcLog("[NamedMemory] cannot open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    IpcLog("[NamedMemory] " + path + " is not a file of this user");
    close(fd);
    return nullptr;
  }
  // An exclusive lock granted at once means nobody holds the memory.
  bool held_by_others = true;
  // flock belongs to the open file description, so a holder in this same process also makes the
  // attempt fail with EWOULDBLOCK.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held_by_others = false;
  } else if (errno != EWOULDBLOCK) {
    IpcLog("[NamedMemory] cannot lock " + path + ": " + std::strerror(errno));
    close(fd);
    return nullptr;
  }
  // Without a holder, cutting to 0 before extending makes the whole length read as zeroes. With
  // one, the file may grow but not shrink: asking for 4096 bytes of an 8192-byte file leaves it
  // alone, as the others still map the rest.
  if (!held_by_others) {
    if (!create) {
      close(fd);
      return nullptr;
    }
    // A fresh start: whatever a dead holder left is dropped.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      IpcLog("[NamedMemory] cannot size " + path + ": " + std::strerror(errno));
      close(fd);
      return nullptr;
    }
  } else if (static_cast<size_t>(st.st_size) < size &&
             ftruncate(fd, static_cast<off_t>(size)) != 0) {
    IpcLog("[NamedMemory] cannot size " + path + ": " + std::strerror(errno));
    close(fd);
    return nullptr;
  }
  // Our exclusive lock becomes a shared one (no other process can come
  // between: they wait for the folder guard), or we join the holders.
  if (flock(fd, LOCK_SH) != 0) {
    IpcLog("[NamedMemory] cannot lock " + path + ": " + std::strerror(errno));
    close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    IpcLog("[NamedMemory] cannot map " + path + ": " + std::strerror(errno));
    close(fd);
    return nullptr;
  }
  if (existed) *existed = held_by_others;
  return std::make_unique<NamedMemory>(Token{}, fd, static_cast<uint8_t*>(map), size, path);
}

}  // namespace platform
