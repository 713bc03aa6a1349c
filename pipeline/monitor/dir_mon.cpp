// TDirMon: the inotify watches of one tree, kept in two maps (watch
// descriptor to folder, folder to descriptor) that only the reader thread
// changes once the monitor runs; the pairing of the two halves of a move;
// the walk of new folders and the resynchronisation after a lost-events
// overflow.
#include "pipeline/monitor/dir_mon.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "pipeline/config/prohibited_dirs.h"
#include "platform/log.h"
#include "platform/mount_table.h"

namespace {

// How long the first half of a move waits for its second half once the
// kernel has nothing more queued: the kernel queues both halves together,
// so a lone first half after this is a move out of the tree.
constexpr int kMovePairWaitMs = 20;

std::string WithSlash(std::string Path) {
  if (Path.empty() || Path.back() != '/') Path += '/';
  return Path;
}

bool IsFolder(const std::string& Path, bool FollowLink) {
  struct stat st {};
  const int rc = FollowLink ? ::stat(Path.c_str(), &st) : ::lstat(Path.c_str(), &st);
  return rc == 0 && S_ISDIR(st.st_mode);
}

bool IsNetworkFsType(const std::string& Type) {
  static const char* const kNetworkTypes[] = {"nfs",
                                              "nfs4",
                                              "cifs",
                                              "smb3",
                                              "smbfs",
                                              "sshfs",
                                              "ncpfs",
                                              "afs",
                                              "9p",
                                              "ceph",
                                              "glusterfs",
                                              "lustre",
                                              "davfs",
                                              "coda",
                                              "fuse.sshfs",
                                              "fuse.rclone",
                                              "fuse.s3fs",
                                              "fuse.curlftpfs",
                                              "fuse.davfs2",
                                              "fuse.gvfsd-fuse",
                                              "fuse.glusterfs",
                                              "fuse.cephfs",
                                              "fuse.smbnetfs"};
  for (const char* t : kNetworkTypes)
    if (Type == t) return true;
  return false;
}

// The inotify events a filter asks for, beyond the name events every watch
// needs to follow its tree.
uint32_t ChangeMask(uint32_t Filter) {
  uint32_t mask = 0;
  if (Filter & ((1u << kDirMonLastWrite) | (1u << kDirMonSize))) mask |= IN_CLOSE_WRITE;
  if (Filter & ((1u << kDirMonAttributes) | (1u << kDirMonSecurity))) mask |= IN_ATTRIB;
  if (Filter & (1u << kDirMonLastAccess)) mask |= IN_ACCESS;
  return mask;
}

constexpr uint32_t kTreeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                               IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// The watch on the nearest existing folder above a root that is gone: the
// root's name appearing there, or that folder going too.
constexpr uint32_t kReturnMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The folder above Path ("/a/b/" for "/a/b/c/"), with a trailing "/", and
// Path's last component; false for the root folder.
bool SplitLast(const std::string& Path, std::string& Parent, std::string& Name) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.size() <= 1) return false;
  Parent = path.substr(0, slash + 1);
  Name = path.substr(slash + 1);
  return !Name.empty();
}

}  // namespace

bool IsOnNetworkMount(const std::string& Path, const std::vector<platform::MountEntry>& Mounts) {
  const std::string with_slash = WithSlash(Path);
  size_t best = 0;
  bool network = false;
  for (const platform::MountEntry& e : Mounts) {
    const std::string point = WithSlash(e.mount_point);
    if (with_slash.compare(0, point.size(), point) != 0) continue;
    if (point.size() < best) continue;
    // A later entry of the same mount point covers the earlier one.
    best = point.size();
    network = IsNetworkFsType(e.fs_type);
  }
  return network;
}

bool IsOnNetworkMount(const std::string& Path) {
  char resolved[PATH_MAX];
  const std::string path = ::realpath(Path.c_str(), resolved) ? std::string(resolved) : Path;
  return IsOnNetworkMount(path, platform::ReadMountTable());
}

bool CanMonitorDir(const std::string& Folder) {
  if (Folder.empty() || !IsFolder(Folder, true)) return false;
  if (IsOnNetworkMount(Folder)) return false;
  platform::FileHandle fd(::inotify_init1(IN_CLOEXEC));
  if (!fd.Valid()) return false;
  return ::inotify_add_watch(fd.Fd(), Folder.c_str(), IN_CLOSE_WRITE | IN_ONLYDIR) >= 0;
}

// ---- the reader thread's state ----

class TDirMon::Watcher {
  struct FolderIdentity {
    dev_t dev;
    ino_t ino;
  };

 public:
  Watcher(TDirMon* Monitor, std::string Root)
      : monitor_(Monitor), root_(std::move(Root)), mask_(kTreeMask | ChangeMask(Monitor->Filter)) {
    for (const std::string& folder : Monitor->OwnFolders) {
      struct stat st {};
      if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        own_.push_back(FolderIdentity{st.st_dev, st.st_ino});
    }
  }

  bool Open(std::string& Error) {
    inotify_ = platform::FileHandle(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify_.Valid()) {
      Error = std::string("inotify: ") + std::strerror(errno);
      return false;
    }
    wake_ = platform::FileHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.Valid()) {
      Error = std::string("eventfd: ") + std::strerror(errno);
      return false;
    }
    const int wd = ::inotify_add_watch(inotify_.Fd(), root_.c_str(), mask_);
    if (wd < 0) {
      const int err = errno;
      if (err == ENOSPC) LimitReached(root_);
      Error = std::strerror(err);
      return false;
    }
    Map(wd, "");
    root_id_ = IdentityOf(root_);
    if (monitor_->WatchSubtree) WalkFolder("", /*Report=*/false);
    return true;
  }

  // The reader thread: events until Wake.
  void Run() {
    alignas(struct inotify_event) char buf[64 * 1024];
    for (;;) {
      pollfd fds[2] = {{inotify_.Fd(), POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
      const int n = ::poll(fds, 2, pending_ ? kMovePairWaitMs : -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        monitor_->Log(
            [&] {
              return std::string("[TDirMon] poll failed: ") + std::strerror(errno) + " " + root_;
            },
            TIndxLog::kError);
        return;
      }
      if (fds[1].revents) return;
      if (n == 0) {
        FlushPendingMove();
        continue;
      }
      if (fds[0].revents & (POLLERR | POLLNVAL)) {
        monitor_->Log([&] { return "[TDirMon] inotify descriptor failed " + root_; },
                      TIndxLog::kError);
        return;
      }
      const ssize_t len = ::read(inotify_.Fd(), buf, sizeof buf);
      if (len < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        monitor_->Log(
            [&] {
              return std::string("[TDirMon] read failed: ") + std::strerror(errno) + " " + root_;
            },
            TIndxLog::kError);
        return;
      }
      Dispatch(buf, static_cast<size_t>(len));
    }
  }

  void Wake() {
    const uint64_t one = 1;
    if (::write(wake_.Fd(), &one, sizeof one) < 0) {
      // The counter cannot overflow from one write; nothing else can fail here.
    }
  }

  // Walks the events of one read.
  void Dispatch(const char* Buf, size_t Len) {
    size_t off = 0;
    while (off + sizeof(struct inotify_event) <= Len) {
      struct inotify_event ev;
      std::memcpy(&ev, Buf + off, sizeof ev);
      const size_t total = sizeof(struct inotify_event) + ev.len;
      if (off + total > Len) break;
      const char* name_bytes = Buf + off + sizeof(struct inotify_event);
      const std::string name(name_bytes, ::strnlen(name_bytes, ev.len));
      Handle(ev.wd, ev.mask, ev.cookie, name);
      off += total;
    }
  }

 private:
  struct PendingMove {
    uint32_t cookie;
    std::string rel;
    bool is_dir;
  };

  bool Reports(bool IsDir) const {
    return (monitor_->Filter & (1u << (IsDir ? kDirMonFolderName : kDirMonFileName))) != 0;
  }

  void Handle(int Wd, uint32_t Mask, uint32_t Cookie, const std::string& Name) {
    if (Mask & IN_Q_OVERFLOW) {
      pending_.reset();
      Overflow();
      return;
    }
    if (root_gone_) {
      // Events of the old tree still queued are passed over.
      if (Wd == return_wd_) HandleReturnEvent(Mask, Name);
      return;
    }
    if (Mask & IN_MOVE_SELF) {
      // A folder of the tree renamed: its parent's events tell where to.
      // The root renamed: the tree now lies elsewhere.
      auto moved = by_wd_.find(Wd);
      if (moved != by_wd_.end() && moved->second.empty() && !RootStillWatched()) RootGone();
      return;
    }
    if (pending_ && !((Mask & IN_MOVED_TO) && Cookie == pending_->cookie)) FlushPendingMove();
    if (Mask & IN_IGNORED) {
      auto gone = by_wd_.find(Wd);
      const bool root = gone != by_wd_.end() && gone->second.empty();
      Unmap(Wd);
      if (root) RootGone();
      return;
    }
    auto it = by_wd_.find(Wd);
    if (it == by_wd_.end() || Name.empty()) return;
    const std::string rel = it->second + Name;
    const bool is_dir = (Mask & IN_ISDIR) != 0;
    if (Mask & IN_CREATE) {
      if (is_dir && monitor_->WatchSubtree) {
        AddFolder(rel);
      } else if (Reports(is_dir)) {
        Call(monitor_->OnAdded, rel);
      }
    } else if (Mask & IN_DELETE) {
      if (Reports(is_dir)) Call(monitor_->OnRemoved, rel);
    } else if (Mask & IN_MOVED_FROM) {
      pending_ = PendingMove{Cookie, rel, is_dir};
    } else if (Mask & IN_MOVED_TO) {
      if (pending_) {
        const PendingMove from = std::move(*pending_);
        pending_.reset();
        if (is_dir) MoveWatches(from.rel, rel);
        if (Reports(is_dir)) CallRename(from.rel, rel);
      } else if (is_dir && monitor_->WatchSubtree) {
        AddFolder(rel);
      } else if (Reports(is_dir)) {
        Call(monitor_->OnAdded, rel);
      }
    } else if (!is_dir && (Mask & (IN_CLOSE_WRITE | IN_ATTRIB | IN_ACCESS))) {
      Call(monitor_->OnModified, rel);
    }
  }

  // A first half of a move with no second half: the entry left the tree.
  void FlushPendingMove() {
    if (!pending_) return;
    const PendingMove from = std::move(*pending_);
    pending_.reset();
    if (from.is_dir) DropWatchesBelow(from.rel);
    if (Reports(from.is_dir)) Call(monitor_->OnRemoved, from.rel);
  }

  // A folder new to the tree: watched, reported and walked, every entry
  // inside reported as added.
  void AddFolder(const std::string& Rel) {
    if (Own(Rel)) return;
    if (InProhibitedList(Rel)) {
      if (Reports(true)) Call(monitor_->OnAdded, Rel);
      return;
    }
    Watch(Rel);
    if (Reports(true)) Call(monitor_->OnAdded, Rel);
    WalkFolder(Rel, /*Report=*/true);
  }

  bool Prohibited(const std::string& Rel) const { return Own(Rel) || InProhibitedList(Rel); }

  // True when the folder Rel lies in the prohibited list (the program's own
  // folders are tested apart, by Own).
  bool InProhibitedList(const std::string& Rel) const {
    return monitor_->Prohibited && monitor_->Prohibited->IsInProhibitedDir(root_ + Rel + "/");
  }

  // True when the folder Rel is one of the program's own folders.
  bool Own(const std::string& Rel) const {
    if (own_.empty()) return false;
    struct stat st {};
    if (::stat((root_ + Rel).c_str(), &st) != 0) return false;
    for (const FolderIdentity& id : own_)
      if (id.dev == st.st_dev && id.ino == st.st_ino) return true;
    return false;
  }

  // Adds the watch of one folder (Rel "" is the root); false when none.
  bool Watch(const std::string& Rel) {
    const std::string path = root_ + Rel;
    if (monitor_->WatchLimit > 0 && static_cast<int32_t>(by_wd_.size()) >= monitor_->WatchLimit &&
        by_path_.find(Rel.empty() ? std::string() : Rel + "/") == by_path_.end()) {
      LimitReached(path);
      return false;
    }
    const int wd = ::inotify_add_watch(inotify_.Fd(), path.c_str(), mask_);
    if (wd < 0) {
      const int err = errno;
      if (err == ENOSPC) {
        LimitReached(path);
      } else if (err != ENOENT && err != ENOTDIR) {
        monitor_->Log(
            [&] {
              return std::string("[TDirMon] Can't watch ") + path + ": " + std::strerror(err);
            },
            TIndxLog::kError);
      }
      return false;
    }
    Map(wd, Rel.empty() ? std::string() : Rel + "/");
    return true;
  }

  // Walks the folders below Rel (depth first, folder before its entries),
  // watching each one that is not prohibited; with Report, every entry is
  // reported as added. Symbolic links are never entered.
  void WalkFolder(const std::string& Rel, bool Report) {
    std::vector<std::string> stack{Rel};
    while (!stack.empty()) {
      const std::string dir_rel = std::move(stack.back());
      stack.pop_back();
      const std::string prefix = dir_rel.empty() ? std::string() : dir_rel + "/";
      std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((root_ + dir_rel).c_str()), &::closedir);
      if (!dir) continue;
      std::vector<std::string> subfolders;
      while (const struct dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = prefix + name;
        bool is_dir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) is_dir = IsFolder(root_ + child, false);
        if (!is_dir) {
          if (Report && Reports(false)) Call(monitor_->OnAdded, child);
          continue;
        }
        subfolders.push_back(child);
      }
      // Pushed in reverse so that the walk meets them in listing order.
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
        const std::string& child = *it;
        if (Own(child)) continue;
        if (Report && Reports(true)) Call(monitor_->OnAdded, child);
        if (InProhibitedList(child)) continue;
        Watch(child);
        stack.push_back(child);
      }
    }
  }

  void Map(int Wd, const std::string& Key) {
    auto old = by_wd_.find(Wd);
    if (old != by_wd_.end()) {
      // The kernel gives an inode it already watches the same descriptor.
      by_path_.erase(old->second);
      old->second = Key;
    } else {
      by_wd_.emplace(Wd, Key);
    }
    by_path_[Key] = Wd;
    monitor_->watch_count_.store(static_cast<int32_t>(by_wd_.size()));
  }

  void Unmap(int Wd) {
    auto it = by_wd_.find(Wd);
    if (it == by_wd_.end()) return;
    auto p = by_path_.find(it->second);
    if (p != by_path_.end() && p->second == Wd) by_path_.erase(p);
    by_wd_.erase(it);
    monitor_->watch_count_.store(static_cast<int32_t>(by_wd_.size()));
  }

  // The keys of the folder Rel and of every folder below it.
  std::vector<std::pair<std::string, int>> Below(const std::string& Rel) const {
    const std::string key = Rel + "/";
    std::vector<std::pair<std::string, int>> out;
    for (auto it = by_path_.lower_bound(key);
         it != by_path_.end() && it->first.compare(0, key.size(), key) == 0; ++it)
      out.emplace_back(it->first, it->second);
    return out;
  }

  void DropWatchesBelow(const std::string& Rel) {
    for (const auto& [key, wd] : Below(Rel)) {
      ::inotify_rm_watch(inotify_.Fd(), wd);
      Unmap(wd);
    }
  }

  // A folder renamed within the tree: its watches stay, under the new name;
  // moved into a prohibited folder they go.
  void MoveWatches(const std::string& From, const std::string& To) {
    if (Prohibited(To)) {
      DropWatchesBelow(From);
      return;
    }
    const std::string from_key = From + "/";
    const std::string to_key = To + "/";
    for (const auto& [key, wd] : Below(From)) Map(wd, to_key + key.substr(from_key.size()));
  }

  // Changes were lost: forget the watches of folders that are gone, watch
  // every folder of the tree that is not watched, then let the caller
  // rescan.
  void Overflow() {
    monitor_->Log(
        [&] { return "[TDirMon] Changes lost (event queue overflow), rescanning " + root_; },
        TIndxLog::kDetail);
    // The root's own events may be among those lost.
    if (root_gone_) {
      AwaitReturn();
    } else if (!RootStillWatched()) {
      RootGone();
    }
    std::vector<std::pair<std::string, int>> all(by_path_.begin(), by_path_.end());
    for (const auto& [key, wd] : all) {
      if (IsFolder(root_ + key, false)) continue;
      ::inotify_rm_watch(inotify_.Fd(), wd);
      Unmap(wd);
    }
    if (monitor_->WatchSubtree && !root_gone_) {
      std::vector<std::string> stack{""};
      while (!stack.empty()) {
        const std::string dir_rel = std::move(stack.back());
        stack.pop_back();
        const std::string prefix = dir_rel.empty() ? std::string() : dir_rel + "/";
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((root_ + dir_rel).c_str()), &::closedir);
        if (!dir) continue;
        while (const struct dirent* entry = ::readdir(dir.get())) {
          const std::string name = entry->d_name;
          if (name == "." || name == "..") continue;
          const std::string child = prefix + name;
          bool is_dir = entry->d_type == DT_DIR;
          if (entry->d_type == DT_UNKNOWN) is_dir = IsFolder(root_ + child, false);
          if (!is_dir || Prohibited(child)) continue;
          if (by_path_.find(child + "/") == by_path_.end()) Watch(child);
          stack.push_back(child);
        }
      }
    }
    monitor_->CallMonitorEvent(monitor_->OnOverflow, "OnOverflow");
  }

  static std::optional<FolderIdentity> IdentityOf(const std::string& Path) {
    struct stat st {};
    if (::stat(Path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderIdentity{st.st_dev, st.st_ino};
  }

  // True while the root's path still names the folder its watch is on.
  bool RootStillWatched() const {
    const std::optional<FolderIdentity> now = IdentityOf(root_);
    return now && root_id_ && now->dev == root_id_->dev && now->ino == root_id_->ino;
  }

  // The root was deleted or renamed away: its watches go (a renamed tree
  // would report under the wrong names), the caller is told, and the
  // folder above is watched for the root's name to come back.
  void RootGone() {
    FlushPendingMove();
    std::vector<int> wds;
    for (const auto& [wd, key] : by_wd_) wds.push_back(wd);
    for (int wd : wds) {
      ::inotify_rm_watch(inotify_.Fd(), wd);
      Unmap(wd);
    }
    root_gone_ = true;
    root_id_.reset();
    monitor_->Log(
        [&] {
          return "[TDirMon] The watched folder is gone, waiting for it to come back: " + root_;
        },
        TIndxLog::kNotice);
    monitor_->CallMonitorEvent(monitor_->OnRootGone, "OnRootGone");
    AwaitReturn();
  }

  // Watches the nearest existing folder above the root, unless the root is
  // back already (then it is watched and walked).
  void AwaitReturn() {
    for (bool refused = false;;) {
      if (!refused && IsFolder(root_, true)) {
        if (RootBack()) return;
        refused = true;
      }
      std::string above = root_, next;
      std::string parent, name;
      for (;;) {
        if (!SplitLast(above, parent, name)) {
          parent.clear();
          break;
        }
        next = name;
        if (IsFolder(parent, true)) break;
        above = parent;
      }
      if (parent.empty()) return;  // nothing above the root is left to watch
      if (return_wd_ >= 0 && parent == return_dir_) {
        return_next_ = next;
        return;
      }
      DropReturnWatch();
      const int wd = ::inotify_add_watch(inotify_.Fd(), parent.c_str(), kReturnMask);
      if (wd < 0) {
        const int err = errno;
        monitor_->Log(
            [&] {
              return std::string("[TDirMon] Can't watch ") + parent + " for " + root_ +
                     " to come back: " + std::strerror(err);
            },
            TIndxLog::kError);
        return;
      }
      return_wd_ = wd;
      return_dir_ = parent;
      return_next_ = next;
      // The name may have appeared before the watch was in place.
      if (refused || !IsFolder(parent + next, true)) return;
    }
  }

  void HandleReturnEvent(uint32_t Mask, const std::string& Name) {
    if (Mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
      // The folder above went too: watch the next one up.
      DropReturnWatch();
      AwaitReturn();
      return;
    }
    if ((Mask & (IN_CREATE | IN_MOVED_TO)) && (Mask & IN_ISDIR) && Name == return_next_)
      AwaitReturn();
  }

  void DropReturnWatch() {
    if (return_wd_ >= 0) ::inotify_rm_watch(inotify_.Fd(), return_wd_);
    return_wd_ = -1;
    return_dir_.clear();
    return_next_.clear();
  }

  // The root is a folder again: watched and walked, every entry reported as
  // added. False when it cannot be watched (the watch above stays).
  bool RootBack() {
    if (!Watch("")) {
      monitor_->Log(
          [&] { return "[TDirMon] The watched folder came back, can't watch it: " + root_; },
          TIndxLog::kError);
      return false;
    }
    DropReturnWatch();
    root_gone_ = false;
    root_id_ = IdentityOf(root_);
    monitor_->Log(
        [&] { return "[TDirMon] The watched folder is back, watching it again: " + root_; },
        TIndxLog::kNotice);
    if (monitor_->WatchSubtree) {
      WalkFolder("", /*Report=*/true);
    } else {
      ReportRootFiles();
    }
    return true;
  }

  // The files of the root alone, as added (a monitor without its subtree).
  void ReportRootFiles() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_.c_str()), &::closedir);
    if (!dir) return;
    while (const struct dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const bool is_dir =
          entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && IsFolder(root_ + name, false));
      if (is_dir && Own(name)) continue;
      if (Reports(is_dir)) Call(monitor_->OnAdded, name);
    }
  }

  // The first folder the watch limit refused: logged, and while running the
  // state becomes kIncomplete and OnStatus is called (Start does both for a
  // limit met during its own walk).
  void LimitReached(const std::string& Path) {
    if (limit_logged_) return;
    limit_logged_ = true;
    monitor_->Log([&] { return std::string(kWatchLimitLine) + " " + Path; }, TIndxLog::kDetail);
    TDirMonState expected = TDirMonState::kWatching;
    if (monitor_->state_.compare_exchange_strong(expected, TDirMonState::kIncomplete))
      monitor_->CallStatus();
  }

 public:
  bool LimitSeenDuringOpen() const { return limit_logged_; }

 private:
  void Call(const TNameEvent& Handler, const std::string& Name) {
    if (!Handler) return;
    try {
      Handler(monitor_, Name);
    } catch (const std::exception& e) {
      monitor_->Log(
          [&] { return std::string("Exception TDirMon handler ") + e.what() + " " + Name; },
          TIndxLog::kError);
    }
  }

  void CallRename(const std::string& From, const std::string& To) {
    if (!monitor_->OnRenamed) return;
    try {
      monitor_->OnRenamed(monitor_, From, To);
    } catch (const std::exception& e) {
      monitor_->Log(
          [&] { return std::string("Exception TDirMon handler ") + e.what() + " " + From; },
          TIndxLog::kError);
    }
  }

  TDirMon* const monitor_;
  const std::string root_;  // ends in "/"
  const uint32_t mask_;
  platform::FileHandle inotify_;
  platform::FileHandle wake_;
  // Watch descriptor -> folder relative to the root with a trailing "/"
  // ("" for the root), and back.
  std::unordered_map<int, std::string> by_wd_;
  std::map<std::string, int> by_path_;
  std::optional<PendingMove> pending_;
  bool limit_logged_ = false;
  std::vector<FolderIdentity> own_;  // of OwnFolders, from construction
  // The folder the root's watch is on; none while the root is gone.
  std::optional<FolderIdentity> root_id_;
  // While the root is gone: the watch on the nearest existing folder above
  // it, that folder, and its entry on the way down to the root.
  bool root_gone_ = false;
  int return_wd_ = -1;
  std::string return_dir_;
  std::string return_next_;
};

// ---- TDirMon ----

TDirMon::TDirMon(TLogTo Log, TGetDirIds GetDirIds) : Log(Log), get_dir_ids_(std::move(GetDirIds)) {}

TDirMon::~TDirMon() {
  Stop();
}

void TDirMon::CallMonitorEvent(const TMonitorEvent& Handler, const char* What) {
  if (!Handler) return;
  try {
    Handler(this);
  } catch (const std::exception& e) {
    Log([&] { return std::string("Exception TDirMon.") + What + " " + e.what(); },
        TIndxLog::kError);
  }
}

void TDirMon::CallStatus() {
  CallMonitorEvent(OnStatus, "OnStatus");
}

void TDirMon::SetDirectory(const std::string& Folder) {
  if (IsFolder(Folder, true)) {
    folder_ = WithSlash(Folder);
    folder_ids_.clear();
    if (get_dir_ids_) get_dir_ids_(Folder, folder_ids_);
  }
  if (Active()) {
    Stop();
    Start();
  }
}

void TDirMon::SetActive(bool On) {
  if (On) {
    Start();
  } else {
    Stop();
  }
}

bool TDirMon::Start() {
  if (Active()) return true;
  if (Filter == 0) return false;
  try {
    if (folder_.empty() || !IsFolder(folder_, true)) {
      Log([&] { return "Exception TDirMon.Start no such folder: " + folder_; }, TIndxLog::kError);
      state_.store(TDirMonState::kInactive);
      return false;
    }
    if (IsOnNetworkMount(folder_)) {
      Log(
          [&] {
            return "Exception TDirMon.Start folder on a network mount cannot be watched: " +
                   folder_;
          },
          TIndxLog::kError);
      state_.store(TDirMonState::kNotWatchable);
      return false;
    }
    auto watcher = std::make_unique<Watcher>(this, folder_);
    std::string error;
    if (!watcher->Open(error)) {
      Log([&] { return "Exception TDirMon.Start " + error + ": " + folder_; }, TIndxLog::kError);
      state_.store(TDirMonState::kInactive);
      watch_count_.store(0);
      return false;
    }
    const bool incomplete = watcher->LimitSeenDuringOpen();
    state_.store(incomplete ? TDirMonState::kIncomplete : TDirMonState::kWatching);
    watcher_ = std::move(watcher);
    reader_ = std::thread([w = watcher_.get()] { w->Run(); });
    if (incomplete) CallStatus();
    return true;
  } catch (const std::exception& e) {
    Log([&] { return std::string("Exception TDirMon.Start ") + e.what() + ": " + folder_; },
        TIndxLog::kError);
    watcher_.reset();
    state_.store(TDirMonState::kInactive);
    watch_count_.store(0);
    return false;
  }
}

void TDirMon::Stop() {
  if (watcher_) {
    watcher_->Wake();
    if (reader_.joinable()) reader_.join();
    watcher_.reset();
  }
  if (state_.load() != TDirMonState::kNotWatchable) state_.store(TDirMonState::kInactive);
  watch_count_.store(0);
}
