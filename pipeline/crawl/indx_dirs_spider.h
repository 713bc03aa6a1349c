// TINDXDirsSpider: the folder walker of the crawler. Walks folder trees
// depth-first and yields one TSpiderFile per file worth indexing, opening
// archives on its way through a container reader (readers/arch_spider_iface.h)
// when it is given a factory for them. For the current item it keeps the
// folder chain (engine/common/folder_key.h: the root "/" first, then each folder
// down to the item's, then inside an archive the archive and its inner
// folders) and the users of its folder (TSecDirs), which the store reads
// through TIndxFolderSource while it inserts the item.
//
// Only regular files are yielded and read: FIFOs, sockets, devices and
// symbolic links are listed as system entries and passed over, so the walk
// never blocks on a FIFO and never follows a link into a folder.
//
// A root's walk stays on its own drive and the fixed drives below it: a
// folder where another file system is mounted (MountsPath lists them) is
// walked only when that file system is a fixed drive (IsFixedDrive), so a
// USB stick, a network share or a FUSE mount below a root is another drive,
// walked only when it is a root itself. A fixed mount that is itself one of
// the walk's roots is walked once, as that root.
//
// Roots that could not be walked (not listable, or a mount point whose file
// system is not mounted) and folders below them that could not be listed (no
// permission, an I/O error, a path too long to open) are listed in
// FailedRoots() and logged: a run keeps the documents below them instead of
// taking "nothing met" for "nothing there".
//
// One walker belongs to one crawler and is used on the indexing thread only.
// Conf, SecDirs and the thread must outlive the walk.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_folder_source.h"
#include "engine/common/memory_stream.h"
#include "engine/common/my_find.h"
#include "engine/common/spider_file.h"
#include "pipeline/config/sec_dirs.h"
#include "platform/date_time.h"
#include "platform/log.h"
#include "platform/mount_table.h"
#include "readers/arch_spider_iface.h"

class TINDXCONF;

// Reads the body of one item into Text: from the file Name, or (Name empty)
// from Stream; Stream is null for an archive entry of a category that is not
// extracted. The crawler passes its reader dispatch.
using TDirsBodyReader = std::function<bool(
    TIndxBaseThread* Thread, int32_t Category, int32_t Format, const std::string& Name,
    TMemoryStream* Stream, std::string& Text, TSpiderFile& Doc)>;

// Shows a text in the driving thread's status line.
using TDirsStatusMessage = std::function<void(std::string_view Text)>;

// Archives above this size are not opened.
inline constexpr int64_t kMaxArchiveSize = 30000000;

enum TDirsSpiderMode : int32_t { kDirsModeFiles = 0, kDirsModeFavorites = 3 };

// Full-resolution modification time of the current item (seconds and
// nanoseconds since the Unix epoch); for an archive entry the archive
// file's.
struct TDirsItemTime {
  int64_t Sec = 0;
  int64_t Nsec = 0;
  bool operator==(const TDirsItemTime&) const = default;
};

// The date a file's document is stored and compared with: its modification
// time as a local TDateTime at full resolution (Sec and Nsec since the Unix
// epoch; a double keeps about a microsecond), so that a change saved within
// the same second as the indexed version is still seen.
TDateTime FileModifiedDate(int64_t Sec, int64_t Nsec);

// From the file attributes of Path (never following a link): a folder, an
// encrypted file (no such attribute here: always false). Both false when the
// attributes cannot be read.
void GetFileKind(const TINDXCONF& Conf, const std::string& Path, bool& IsDir, bool& IsEncrypted);

// True when Root lies on (or is) the mount point of an entry of Configured
// (the file systems meant to be mounted, as /etc/fstab lists them) that is
// not among Mounted: the folder seen there is the empty folder under the
// mount point, not the file system's contents. "/" and "none" never count.
bool IsOnUnmountedFileSystem(const std::string& Root, const std::vector<std::string>& Configured,
                             const std::vector<std::string>& Mounted);

class TINDXDirsSpider final : public TIndxFolderSource {
 public:
  // Archives are opened only when ArchFactory is given.
  explicit TINDXDirsSpider(TINDXCONF& Conf, TArchSpiderFactory ArchFactory = {});
  ~TINDXDirsSpider() override;
  TINDXDirsSpider(const TINDXDirsSpider&) = delete;
  TINDXDirsSpider& operator=(const TINDXDirsSpider&) = delete;

  // Starts a walk and gives its first item; false when there is none. Roots
  // null: the indexed folders of Conf. A root that names a file is walked as
  // a container (a changed archive handed over by a live update). Thread may
  // be null (no pauses, no stop checks); SecDirs may be null.
  bool Dirs_Start(TIndxBaseThread* Thread, const std::vector<std::string>* Roots,
                  TDirsBodyReader BodyReader, const TSecDirs* SecDirs, TSpiderFile& Doc,
                  int32_t Mode);
  // The next item; false at the end of the walk (or on a stop request).
  bool Dirs_Go(TSpiderFile& Doc);
  // Reads the current item's body; Doc.BodyRead is the answer. An archive
  // entry that its container cannot read (encrypted, an unknown method) is
  // read as an empty text, so that it is indexed by its name.
  bool Dirs_Read(TSpiderFile& Doc);
  // Ends the walk and resets the walker.
  void Dirs_Finish();
  // Frees the container, the roots, the level stack and the chain.
  void Reset();
  // Closes the searches of every saved level.
  void CloseLevels();
  // Pushes the current level onto the stack (false when it cannot grow).
  bool SearchPosIn();
  // Makes saved level Level (1-based) the current one, dropping the levels
  // above it; false when it does not exist.
  bool SearchPosOut(int32_t Level);

  // TIndxFolderSource.
  int32_t DirIdCount() const override { return static_cast<int32_t>(dir_ids_.size()); }
  bool GetDirId(int32_t Index, int32_t& Id) const override;
  std::span<const int32_t> FolderUsers() const override;
  std::span<const int32_t> OpenUsers() const override;

  // Shows skipped paths (no enabled format, encrypted) when set.
  TDirsStatusMessage StatusMessage;

  // Roots of the last walk that could not be walked, as given, and the
  // folders below them that could not be listed (with a trailing "/").
  const std::vector<std::string>& FailedRoots() const { return failed_roots_; }
  // True when the last walk ended early for a reason other than a stop
  // (the level stack could not grow, or Dirs_Start failed with an exception).
  bool Aborted() const { return aborted_; }
  // A container raised while it was read: the walk went on past it, but the
  // entries it did not give were not met, so the walk is not complete.
  bool ContainerRaised() const { return container_raised_; }
  // The current item's full-resolution modification time.
  TDirsItemTime ItemTime() const { return item_time_; }

  const std::string& CurrentDir() const { return current_dir_; }
  int32_t Depth() const { return depth_; }
  int32_t RootIndex() const { return root_index_; }
  int32_t ArchiveBaseIdCount() const { return archive_base_id_count_; }

  // Where mount points are looked up; tests point them at their own files.
  std::string FstabPath = "/etc/fstab";
  std::string MountsPath = "/proc/self/mounts";
  // Whether a mount below a root is a fixed drive; tests give their own.
  std::function<bool(const platform::MountEntry&)> IsFixedDrive = platform::IsFixedMount;

 private:
  struct Level {
    TMySearchRec Rec;
    // The listing's first entry is in Rec and not yet taken.
    bool Pending = false;
    bool LimitedBelow = false;
    int32_t UsersIndex = -1;  // TSecDirs entry giving FolderUsers, or -1
  };

  bool Stopped() const;
  // Opens the roots from root_index_ on until one can be listed, then
  // yields its first item.
  bool StartRoots(TSpiderFile& Doc);
  bool OpenRoot();
  bool WalkStep(TSpiderFile& Doc);
  // The next entry of the current level, climbing as levels run out;
  // false at the end of the walk or on a stop.
  bool NextEntry();
  void LookUpUsers(bool AtRoot);
  bool OpenContainer(const std::string& Path, TSpiderFile& Doc);
  void FillArchiveEntry(TSpiderFile& Doc);
  void FreeContainer();
  bool IsUnmountedRoot(const std::string& Root);
  // Reads the mounts of MountsPath for the walk.
  void LoadMounts();
  // False when Folder (ending in "/") is a mount point that this walk
  // leaves: another drive that is not fixed, or one of its own roots.
  bool WalksIntoMount(const std::string& Folder);

  TINDXCONF& conf_;
  // The configuration's log.
  TLogTo Log;
  TArchSpiderFactory arch_factory_;
  TIndxBaseThread* thread_ = nullptr;
  TDirsBodyReader body_reader_;
  const TSecDirs* sec_dirs_ = nullptr;
  int32_t mode_ = kDirsModeFiles;

  std::vector<std::string> roots_;  // element 0 stays empty
  int32_t root_count_ = 0;
  int32_t root_index_ = 0;
  std::string current_dir_;

  Level level_;
  std::vector<Level> saved_;
  int32_t depth_ = 0;

  std::vector<int32_t> dir_ids_;
  int32_t archive_base_id_count_ = 0;
  std::unique_ptr<TArchSpiderIface> container_;
  std::string container_path_;  // the open container's path, for log lines
  bool root_is_archive_ = false;
  TDirsItemTime container_time_;

  // The mounts of the walk by mount point (with a trailing "/"); the last
  // entry of a mount point is the one seen there.
  std::unordered_map<std::string, platform::MountEntry> mounts_;

  std::vector<std::string> failed_roots_;
  bool aborted_ = false;
  bool container_raised_ = false;
  TDirsItemTime item_time_;
  std::string path_;  // scratch for the entry's path
};
