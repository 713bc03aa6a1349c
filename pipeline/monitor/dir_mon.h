// TDirMon: watches one folder, optionally with all its subfolders, over
// inotify, and reports entries added, removed, changed and renamed through
// its handlers. Names handed to the handlers are relative to Folder ("a.txt",
// "sub/b.txt"), with "/" between components and no trailing "/".
//
// One inotify watch per folder. Folders in the prohibited list and symbolic
// links are never watched or entered; the program's own folders are neither
// watched nor reported. A new folder (created, or moved in
// from outside) is watched at once and walked: the folder and every entry
// already inside are reported as added. Renames are paired by their cookie:
// a move within the tree is one OnRenamed (of a file or a folder), a move out
// of it an OnRemoved, a move into it an OnAdded. When the kernel's queue
// overflowed (changes lost), the monitor walks its tree again to watch what
// is new and calls OnOverflow, so that the caller can rescan the folder.
//
// The watched folder itself may go and come back (deleted and restored, or
// renamed away and another folder renamed to its name, as a restore or a
// sync tool does): the monitor then drops its watches, calls OnRootGone,
// and watches the nearest existing folder above it for the name to return.
// A folder of that name that appears is watched and walked as a new folder
// is: every entry inside is reported as added.
//
// A folder on a network mount cannot be watched (the kernel sees no changes
// made by other machines): Start refuses it (state kNotWatchable). When the
// system's watch limit is reached the monitor logs it, keeps watching what
// it has, goes to state kIncomplete and calls OnStatus once; the caller then
// leaves that folder to the scheduled update.
//
// Threads: one reader thread per active monitor, asleep in poll() until the
// kernel has events or Stop wakes it through an eventfd. Every handler runs
// on the reader thread, one call at a time. Set the handlers, the filter,
// the subtree flag and the prohibited list before Start; they are not
// changed while the monitor is active. A handler must not start, stop or
// destroy its own monitor, nor wait for the thread that stops monitors.
// Start, Stop, SetDirectory and the destructor are called from one thread at
// a time.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_handle.h"
#include "platform/log.h"
#include "platform/mount_table.h"

class TProhibitedDirs;

// The change kinds of Filter, by bit position.
enum TDirMonChangeKind : uint32_t {
  kDirMonFileName = 0,    // files created, deleted, moved
  kDirMonFolderName = 1,  // folders created, deleted, moved
  kDirMonAttributes = 2,  // attributes changed (reported as modified)
  kDirMonSize = 3,        // written (reported as modified)
  kDirMonLastWrite = 4,   // written and closed (reported as modified)
  kDirMonLastAccess = 5,  // read (reported as modified)
  kDirMonCreation = 6,    // created (part of the name kinds here)
  kDirMonSecurity = 7,    // owner or permissions changed (reported as modified)
};

// What the monitor's watch covers.
enum class TDirMonState {
  kInactive,      // not started, stopped, or Start failed
  kWatching,      // every folder of the tree is watched
  kIncomplete,    // the watch limit left folders unwatched
  kNotWatchable,  // the folder lies on a network mount
};

class TDirMon {
 public:
  using TNameEvent = std::function<void(TDirMon* Sender, const std::string& Name)>;
  using TRenameEvent =
      std::function<void(TDirMon* Sender, const std::string& OldName, const std::string& NewName)>;
  using TMonitorEvent = std::function<void(TDirMon* Sender)>;
  // Fills the folder ids of a folder (the users allowed to see it).
  using TGetDirIds = std::function<void(const std::string& Folder, std::vector<int32_t>& Ids)>;

  // The default filter: file name, folder name, last write, creation.
  static constexpr uint32_t kDefaultFilter = (1u << kDirMonFileName) | (1u << kDirMonFolderName) |
                                             (1u << kDirMonLastWrite) | (1u << kDirMonCreation);

  // Log (not owned, may be null) receives the log lines and must outlive
  // the monitor.
  explicit TDirMon(TLogTo Log, TGetDirIds GetDirIds = {});
  ~TDirMon();
  TDirMon(const TDirMon&) = delete;
  TDirMon& operator=(const TDirMon&) = delete;

  // When Folder is an existing folder: Folder := it with a trailing "/", the
  // folder ids filled anew. Then, when active, stop and start again.
  void SetDirectory(const std::string& Folder);
  // True: Start; false: Stop.
  void SetActive(bool Active);
  // Starts watching; false (logged "Exception TDirMon.Start ...") when the
  // folder cannot be watched. Nothing when already active (true).
  bool Start();
  // Ends the reader thread and closes the watches; nothing when inactive.
  void Stop();

  bool Active() const {
    return state_.load() == TDirMonState::kWatching || state_.load() == TDirMonState::kIncomplete;
  }
  TDirMonState State() const { return state_.load(); }
  const std::string& Folder() const { return folder_; }
  const std::vector<int32_t>& FolderIds() const { return folder_ids_; }
  int32_t FolderIdCount() const { return static_cast<int32_t>(folder_ids_.size()); }
  // The number of folders now watched (the reader thread changes it).
  int32_t WatchCount() const { return watch_count_.load(); }

  TNameEvent OnAdded, OnRemoved, OnModified;
  TRenameEvent OnRenamed;
  // The kernel lost changes of this tree: rescan it.
  TMonitorEvent OnOverflow;
  // The state changed while active (the watch limit was reached).
  TMonitorEvent OnStatus;
  // The watched folder was deleted or moved away: nothing of its old tree
  // is reported any more; a folder that takes its name is reported entry
  // by entry as added.
  TMonitorEvent OnRootGone;
  // Bits of TDirMonChangeKind.
  uint32_t Filter = kDefaultFilter;
  bool WatchSubtree = true;
  // Folders never watched (shared, read only); null: none.
  std::shared_ptr<const TProhibitedDirs> Prohibited;
  // The program's own folders (program, index, temporary and log folders,
  // the settings store): never watched and nothing in them reported,
  // whatever path leads to them (a symbolic link, another spelling of the
  // same folder). They are known by device and inode, looked up at Start;
  // one that does not exist then is passed over.
  std::vector<std::string> OwnFolders;
  // At most this many folders are watched (0: only the system's limit
  // counts); reaching it is handled as the system's limit is.
  int32_t WatchLimit = 0;

  // The log line of a reached watch limit (also the text of the state).
  static constexpr const char* kWatchLimitLine =
      "[TDirMon] The system's limit of folder watches is reached; changes below these folders "
      "wait for the scheduled update (raise fs.inotify.max_user_watches):";

  class Watcher;  // the reader thread's state (dir_mon.cpp)

 private:
  void CallMonitorEvent(const TMonitorEvent& Handler, const char* What);
  void CallStatus();

  TLogTo Log;
  TGetDirIds get_dir_ids_;
  std::string folder_;
  std::vector<int32_t> folder_ids_;
  std::atomic<TDirMonState> state_{TDirMonState::kInactive};
  std::atomic<int32_t> watch_count_{0};
  std::unique_ptr<Watcher> watcher_;
  std::thread reader_;
};

// True when Folder exists, is a folder, lies on no network mount and can be
// given an inotify watch now.
bool CanMonitorDir(const std::string& Folder);

// True when Path lies on a network file system (nfs, cifs, smb3, sshfs and
// other network FUSE mounts), by the longest mount point that holds it.
bool IsOnNetworkMount(const std::string& Path);
// The same against a given mount table; Path is taken as it stands.
bool IsOnNetworkMount(const std::string& Path, const std::vector<platform::MountEntry>& Mounts);
