/*
 * Walks the root folders depth first, without recursion into subfolders, and hands out one
 * indexable file or archive entry per call. Dirs_Start gives the first item and Dirs_Go the next;
 * Dirs_Read reads the body of the current item, so it must come before the next Dirs_Go. level_ is
 * the folder being listed and saved_ holds the unfinished listings above it, with current_dir_,
 * dir_ids_ and depth_ kept in step. While container_ is set, its entries come before the rest of
 * the folder. Folders that could not be listed are gathered in failed_roots_, apart from those
 * that were merely empty.
 */
#include "pipeline/crawl/indx_dirs_spider.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <new>
#include <sstream>

#include "engine/common/folder_key.h"
#include "engine/common/indx_types.h"
#include "engine/common/path_helpers.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/config/indx_formats.h"
#include "pipeline/config/prohibited_dirs.h"
#include "platform/date_time.h"
#include "platform/dir_list.h"
#include "platform/mount_table.h"

namespace {

// Entries with this attribute are reported through StatusMessage and passed over, folders
// included, since WalkStep tests it before it looks for folders.
constexpr uint32_t kEncryptedAttr = 0x4000;
// The saved levels grow by this many at a time.
constexpr size_t kLevelGrowth = 8;
// What the walker lists: every entry, without the read-only bit, which it
// never looks at (leaving it out spares an access check per entry).
constexpr uint32_t kWalkAttr = faAnyFile & ~faReadOnly;

// Lists Folder (ending in "/") for the walk, leaving out "." and "..", which
// the walk passes over anyway (so they are never examined): 0 and the first
// entry in Rec, or the error that kept the folder from being listed.
uint32_t ListFolder(const std::string& Folder, TMySearchRec& Rec) {
  return MyFindFirst(Folder + "*.*", kWalkAttr, Rec, false);
}

// The listing of a folder that holds nothing to walk: walked, not failed.
bool IsEmptyListing(uint32_t Error) {
  return Error == platform::kErrorFileNotFound || Error == platform::kErrorNoMoreFiles;
}

// The root "/" stays as it is; "/home/a/" becomes "/home/a". Callers need this before examining a
// path that may be a regular file, because such a path with a slash at its end does not resolve.
std::string WithoutTrailingSlash(const std::string& Path) {
  if (Path.size() > 1 && Path.back() == '/') return Path.substr(0, Path.size() - 1);
  return Path;
}

// Mount points of a mounts-format file ("/etc/fstab", "/proc/self/mounts"),
// comments and entries that are no folder (swap) left out.
std::vector<std::string> MountPointsOf(const std::string& File) {
  // A file that cannot be opened gives empty text and so no mount points, not an error.
  std::ifstream in(File);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<std::string> points;
  for (const platform::MountEntry& e : platform::ParseMountTable(text.str())) {
    if (e.device.empty() || e.device[0] == '#') continue;
    if (e.mount_point.empty() || e.mount_point[0] != '/') continue;
    points.push_back(e.mount_point);
  }
  return points;
}

// Both sides get a closing slash so that only whole folder names match: "/mnt/database" is not
// below "/mnt/data", because "/mnt/database/" does not begin with "/mnt/data/".
bool IsSameOrBelow(const std::string& Folder, const std::string& MountPoint) {
  const std::string mp = AddTrailingBackslash(MountPoint);
  const std::string f = AddTrailingBackslash(Folder);
  return f.compare(0, mp.size(), mp) == 0;
}

}  // namespace

// The result counts in days, so the nanoseconds are divided by those of one day: 500,000,000 ns
// add about 0.0000058.
TDateTime FileModifiedDate(int64_t Sec, int64_t Nsec) {
  return platform::DateTimeFromUnix(Sec) + static_cast<double>(Nsec) / 86400e9;
}

// A path that cannot be examined leaves both answers false.
void GetFileKind(const TINDXCONF&, const std::string& Path, bool& IsDir, bool& IsEncrypted) {
  IsDir = false;
  IsEncrypted = false;
  platform::DirEntry entry;
  if (platform::StatEntry(WithoutTrailingSlash(Path), entry) != 0) return;
  IsDir = (entry.Attr & faDirectory) != 0;
  IsEncrypted = (entry.Attr & kEncryptedAttr) != 0;
}

// With "/mnt/data" configured but not mounted, the root "/mnt/data/docs" gives true. One such
// point at or above the root is enough. "/" is passed over, as every root lies below it.
bool IsOnUnmountedFileSystem(const std::string& Root, const std::vector<std::string>& Configured,
                             const std::vector<std::string>& Mounted) {
  for (const std::string& point : Configured) {
    if (point == "/" || point.empty() || point[0] != '/') continue;
    if (!IsSameOrBelow(Root, point)) continue;
    bool mounted = false;
    for (const std::string& m : Mounted)
      if (AddTrailingBackslash(m) == AddTrailingBackslash(point)) mounted = true;
    if (!mounted) return true;
  }
  return false;
}

TINDXDirsSpider::TINDXDirsSpider(TINDXCONF& Conf, TArchSpiderFactory ArchFactory)
    : conf_(Conf), Log(&Conf.Log), arch_factory_(std::move(ArchFactory)) {}

TINDXDirsSpider::~TINDXDirsSpider() {
  Reset();
}

// Without a thread the walk cannot be stopped. The call also runs the thread's IdleWait, so each
// test for a stop is a waiting point too.
bool TINDXDirsSpider::Stopped() const {
  if (!thread_) return false;
  thread_->IdleWait();
  return thread_->IsTerminated();
}

// Leaves mode_, body_reader_ and thread_ alone, which is why Dirs_Start can set them before
// calling it.
void TINDXDirsSpider::Reset() {
  FreeContainer();
  roots_.clear();
  root_count_ = 0;
  root_index_ = 0;
  current_dir_.clear();
  CloseLevels();
  MyFindClose(level_.Rec);
  level_ = Level{};
  saved_.clear();
  saved_.shrink_to_fit();
  depth_ = 0;
  dir_ids_.clear();
  archive_base_id_count_ = 0;
  root_is_archive_ = false;
  mounts_.clear();
  sec_dirs_ = nullptr;
  item_time_ = {};
}

void TINDXDirsSpider::CloseLevels() {
  for (Level& l : saved_) MyFindClose(l.Rec);
}

bool TINDXDirsSpider::SearchPosIn() {
  try {
    // The room is made before level_ is moved away, so a failed allocation leaves the current
    // level whole and the caller can still report it.
    if (saved_.size() == saved_.capacity()) saved_.reserve(saved_.size() + kLevelGrowth);
    saved_.push_back(std::move(level_));
    level_ = Level{};
    return true;
  } catch (const std::exception&) {
    Log("Exception TINDXDirsSpider.SearchPosIn", TIndxLog::kError);
    return false;
  }
}

// Lvl counts from 1, and depth_ is one more than the number of saved levels. With three saved, Lvl
// 2 brings back the second, drops the second and third, and leaves one saved at depth 2.
bool TINDXDirsSpider::SearchPosOut(int32_t Lvl) {
  if (Lvl < 1 || static_cast<size_t>(Lvl) > saved_.size()) return false;
  MyFindClose(level_.Rec);
  level_ = std::move(saved_[static_cast<size_t>(Lvl) - 1]);
  while (saved_.size() >= static_cast<size_t>(Lvl)) {
    MyFindClose(saved_.back().Rec);
    saved_.pop_back();
  }
  depth_ = Lvl;
  return true;
}

// Index counts from 1, the topmost folder first; an index out of range leaves Id untouched.
bool TINDXDirsSpider::GetDirId(int32_t Index, int32_t& Id) const {
  if (Index < 1 || Index > DirIdCount()) return false;
  Id = dir_ids_[static_cast<size_t>(Index) - 1];
  return true;
}

// The span looks into the list given to Dirs_Start, which the walker does not own, so it is good
// only while that list lives unchanged. A negative UsersIndex means that no users apply.
std::span<const int32_t> TINDXDirsSpider::FolderUsers() const {
  if (!sec_dirs_ || level_.UsersIndex < 0 || level_.UsersIndex >= sec_dirs_->Count()) return {};
  return sec_dirs_->Items[static_cast<size_t>(level_.UsersIndex)].Users;
}

std::span<const int32_t> TINDXDirsSpider::OpenUsers() const {
  if (!sec_dirs_) return {};
  return sec_dirs_->OpenUsers();
}

// An exception from Finish is logged, and the container is let go all the same, so the walk can
// continue.
void TINDXDirsSpider::FreeContainer() {
  if (!container_) return;
  try {
    container_->Finish();
  } catch (const std::exception& e) {
    Log(
        [&] {
          return "Exception TINDXDirsSpider.FreeContainer container=" + container_path_ + " " +
                 e.what();
        },
        TIndxLog::kError);
  }
  container_.reset();
}

// Both tables are read anew for each root, so a drive mounted while an earlier root was walked is
// seen.
bool TINDXDirsSpider::IsUnmountedRoot(const std::string& Root) {
  return IsOnUnmountedFileSystem(Root, MountPointsOf(FstabPath), MountPointsOf(MountsPath));
}

void TINDXDirsSpider::LoadMounts() {
  mounts_.clear();
  std::ifstream in(MountsPath);
  std::ostringstream text;
  text << in.rdbuf();
  for (platform::MountEntry& e : platform::ParseMountTable(text.str())) {
    if (e.mount_point.empty() || e.mount_point[0] != '/') continue;
    std::string point = AddTrailingBackslash(e.mount_point);
    // Keys end in a slash like the folder paths WalksIntoMount looks up. When a mount point is
    // listed twice, the later entry replaces the earlier one.
    mounts_.insert_or_assign(std::move(point), std::move(e));
  }
}

bool TINDXDirsSpider::WalksIntoMount(const std::string& Folder) {
  const auto it = mounts_.find(Folder);
  if (it == mounts_.end()) return true;
  // A mount that is a root itself is left to its own turn; otherwise, with roots "/home" and
  // "/home/data", the files of the second would be given twice.
  for (int32_t k = 1; k <= root_count_; ++k)
    if (AddTrailingBackslash(roots_[static_cast<size_t>(k)]) == Folder) return false;
  // With IsFixedDrive unset, no mount below a root is entered.
  if (IsFixedDrive && IsFixedDrive(it->second)) return true;
  Log(
      [&] {
        return "TINDXDirsSpider: " + Folder + " is another drive (" + it->second.fs_type +
               "), not walked";
      },
      TIndxLog::kDetail);
  return false;
}

// Sets the users of the current folder, whose id is the last in dir_ids_. LimitedBelow tells
// WalkStep whether subfolders need a lookup of their own; where it is false they simply take over
// their parent's UsersIndex.
void TINDXDirsSpider::LookUpUsers(bool AtRoot) {
  if (!sec_dirs_ || sec_dirs_->Empty() || mode_ == kDirsModeFavorites || dir_ids_.empty()) return;
  int32_t index = -1;
  if (sec_dirs_->Find(dir_ids_.back(), index)) {
    const TSecDirsItem& item = sec_dirs_->Items[static_cast<size_t>(index)];
    level_.LimitedBelow = item.IsAncestor;
    if (!item.Users.empty()) {
      level_.UsersIndex = index;
      return;
    }
  } else {
    level_.LimitedBelow = false;
  }
  // Below a root, the UsersIndex taken from the parent stands. For a root with three ids, the
  // third was looked up above, so the loop tries the second and then the first.
  if (!AtRoot) return;
  // A root without users of its own takes those of the nearest folder above
  // it that has some.
  for (size_t k = dir_ids_.size() - 1; k-- > 0;) {
    int32_t up = -1;
    if (sec_dirs_->Find(dir_ids_[k], up) &&
        !sec_dirs_->Items[static_cast<size_t>(up)].Users.empty()) {
      level_.UsersIndex = up;
      return;
    }
  }
}

bool TINDXDirsSpider::Dirs_Start(TIndxBaseThread* Thread, const std::vector<std::string>* Roots,
                                 TDirsBodyReader BodyReader, const TSecDirs* SecDirs,
                                 TSpiderFile& Doc, int32_t Mode) {
  try {
    mode_ = Mode;
    body_reader_ = std::move(BodyReader);
    thread_ = Thread;
    Reset();
    failed_roots_.clear();
    aborted_ = false;
    container_raised_ = false;
    sec_dirs_ = SecDirs;

    // Element 0 is a placeholder, so that root_index_ runs from 1 to root_count_.
    roots_.assign(1, std::string());
    const std::vector<std::string>& given = Roots ? *Roots : conf_.Dirs;
    size_t count =
        Roots ? given.size() : std::min(given.size(), static_cast<size_t>(conf_.DirCount));
    for (size_t i = 0; i < count; ++i) roots_.push_back(given[i]);
    root_count_ = static_cast<int32_t>(roots_.size()) - 1;

    if (mode_ == kDirsModeFavorites) {
      // Favorites mode ignores the given roots and walks this one folder.
      if (conf_.FavoritesDir.empty()) return false;
      roots_.assign({std::string(), conf_.FavoritesDir});
      root_count_ = 1;
    } else if (root_count_ == 0) {
      return false;
    }
    root_index_ = 1;
    current_dir_ = AddTrailingBackslash(roots_[1]);
    LoadMounts();

    // A root that names a file is a container handed over by a live update.
    const std::string file = WithoutTrailingSlash(current_dir_);
    // The slash added to the root above is taken off again, as a regular file could not be
    // examined with it.
    platform::DirEntry entry;
    if (mode_ != kDirsModeFavorites && platform::StatEntry(file, entry) == 0 &&
        (entry.Attr & (faDirectory | faSysFile)) == 0) {
      root_is_archive_ = true;
      // An empty or oversized container, no configured extensions or no factory ends the start
      // with nothing to walk; the file is not handed out as a plain document instead.
      if (entry.Size <= 0 || entry.Size > kMaxArchiveSize || !conf_.HasConfiguredExts() ||
          !arch_factory_)
        return false;
      container_time_ = {entry.MtimeSec, entry.MtimeNsec};
      container_ = arch_factory_();
      container_path_ = file;
      bool started = false;
      try {
        started = container_ && container_->Start(file, conf_.ConfiguredExts(), Doc);
      } catch (const std::exception& e) {
        container_raised_ = true;
        Log(
            [&] {
              return "Exception TINDXDirsSpider.Dirs_Start container=" + file + " " + e.what();
            },
            TIndxLog::kError);
      }
      if (!started) {
        FreeContainer();
        return false;
      }
      // No folder ids are known yet, so the first entry fills them from an empty list. From then
      // on the count covers the folder the container lies in, and the ids up to it are kept from
      // entry to entry.
      archive_base_id_count_ = 0;
      FillArchiveEntry(Doc);
      archive_base_id_count_ = FolderLevelCount(MyExtractFileDir(file));
      return true;
    }
    return StartRoots(Doc);
  } catch (const std::exception& e) {
    Log([&] { return std::string("Exception TINDXDirsSpider.Dirs_Start ") + e.what(); },
        TIndxLog::kError);
    FreeContainer();
    // The roots after the failing one were never walked: not a complete walk.
    aborted_ = true;
    return false;
  }
}

// False means that there is nothing to walk in this root, and the callers go on to the next. Only
// a failed listing enters failed_roots_; a prohibited or empty root does not.
bool TINDXDirsSpider::OpenRoot() {
  const std::string& root = roots_[static_cast<size_t>(root_index_)];
  // The Favorites folder is a store the program itself names (under Wine it
  // lies in the prefix, a dot-folder of the home); only the folders the user
  // chose are held against the prohibited ones.
  if (mode_ != kDirsModeFavorites && conf_.IsProhibited(current_dir_, 2)) {
    // A folder the user chose that is never indexed: the user is told why.
    const auto prohibited = conf_.ProhibitedDirs();
    Log("[SPIDER] " + current_dir_ + " is not indexed: it lies in " +
            std::string(prohibited->ProhibitedDirOf(current_dir_)) +
            ", a folder that is never indexed",
        TIndxLog::kNotice);
    return false;
  }
  MyFindClose(level_.Rec);
  level_ = Level{};
  // The folder of an unmounted drive usually exists but is empty. Listing it would look like a
  // root whose files are all gone, so it is turned into an error and recorded as failed.
  const uint32_t error = IsUnmountedRoot(current_dir_) ? platform::kErrorPathNotFound
                                                       : ListFolder(current_dir_, level_.Rec);
  // An empty root is walked: there is nothing below it.
  if (IsEmptyListing(error)) return false;
  if (error != 0) {
    failed_roots_.push_back(root);
    Log(
        [&] {
          return level_.Rec.FindHandle.Failure().ErrorAfter("TINDXDirsSpider: cannot list " +
                                                            current_dir_);
        },
        TIndxLog::kError);
    return false;
  }
  // The listing already holds its first entry, which NextEntry must hand out before it asks for
  // another.
  level_.Pending = true;
  depth_ = 1;
  dir_ids_.clear();
  GetDirIds(current_dir_, dir_ids_);
  LookUpUsers(true);
  return true;
}

bool TINDXDirsSpider::StartRoots(TSpiderFile& Doc) {
  for (;;) {
    if (OpenRoot()) return Dirs_Go(Doc);
    if (mode_ == kDirsModeFavorites) return false;
    // Dirs_Go moves on to later roots by itself, so this loop only passes over roots that cannot
    // be opened at the start.
    if (++root_index_ > root_count_) return false;
    current_dir_ = AddTrailingBackslash(roots_[static_cast<size_t>(root_index_)]);
  }
}

bool TINDXDirsSpider::Dirs_Go(TSpiderFile& Doc) {
  if (container_) {
    // A failure inside one container ends that container only.
    bool more = false;
    try {
      more = container_->GoNext(Doc);
    } catch (const std::exception& e) {
      container_raised_ = true;
      Log(
          [&] {
            return "Exception TINDXDirsSpider.Dirs_Go container=" + container_path_ + " " +
                   e.what();
          },
          TIndxLog::kError);
    }
    // Tested before the entry is used: an entry fetched just as the stop came is dropped.
    if (Stopped()) {
      CloseLevels();
      FreeContainer();
      return false;
    }
    if (more) {
      FillArchiveEntry(Doc);
      return true;
    }
    // Cuts off the ids of folders inside the container, so that the walk goes on with those of
    // current_dir_ alone.
    dir_ids_.resize(
        static_cast<size_t>(std::min<int32_t>(FolderLevelCount(current_dir_), DirIdCount())));
    FreeContainer();
    if (root_is_archive_) return false;
  }
  // A depth of 0 means that no listing is open, so calls after the end of the walk keep returning
  // false.
  if (root_is_archive_ || depth_ == 0) return false;
  if (WalkStep(Doc)) return true;
  if (aborted_) return false;
  if (Stopped()) {
    CloseLevels();
    MyFindClose(level_.Rec);
    return false;
  }
  if (mode_ == kDirsModeFavorites) {
    MyFindClose(level_.Rec);
    return false;
  }
  // The finished root left no saved levels, so OpenRoot can begin afresh. The call to Dirs_Go
  // below nests once for each further root that opens but yields no item.
  depth_ = 0;
  while (++root_index_ <= root_count_) {
    current_dir_ = AddTrailingBackslash(roots_[static_cast<size_t>(root_index_)]);
    if (OpenRoot()) return Dirs_Go(Doc);
  }
  return false;
}

// Moves level_ to the next entry, climbing as many levels as have run out. After a climb,
// MyFindNext steps past the subfolder just finished, so it is not entered again.
bool TINDXDirsSpider::NextEntry() {
  if (level_.Pending) {
    level_.Pending = false;
    return true;
  }
  while (MyFindNext(level_.Rec) != 0) {
    MyFindClose(level_.Rec);
    if (saved_.empty()) {
      depth_ = 0;
      return false;
    }
    SearchPosOut(static_cast<int32_t>(saved_.size()));
    if (Stopped()) return false;
    // From "/a/b/" this gives "/a/"; the last folder id goes with it, so path and ids keep
    // describing the same folder.
    current_dir_ = AddTrailingBackslash(MyExtractFileDir(WithoutTrailingSlash(current_dir_)));
    if (!dir_ids_.empty()) dir_ids_.pop_back();
  }
  return true;
}

bool TINDXDirsSpider::WalkStep(TSpiderFile& Doc) {
  for (;;) {
    if (Stopped()) {
      MyFindClose(level_.Rec);
      return false;
    }
    if (!NextEntry()) return false;
    // A reference to level_.Rec itself: once a subfolder is entered it shows that folder's first
    // entry, so what is needed of the old one is copied beforehand.
    const TMySearchRec& rec = level_.Rec;
    // FIFOs, sockets, devices and symbolic links: never opened or entered.
    if (rec.Attr & (faSysFile | faVolumeID)) continue;
    path_.assign(current_dir_).append(rec.Name);

    if (rec.Attr & kEncryptedAttr) {
      if (thread_ && StatusMessage) StatusMessage(path_);
      continue;
    }

    if (rec.Attr & faDirectory) {
      // The closing slash is needed for the lookup in mounts_ and because the path becomes
      // current_dir_.
      std::string folder = path_ + "/";
      // The program's own folders are passed over however the walk's path
      // spells them (through a symbolic link, say).
      if (mode_ != kDirsModeFavorites &&
          (conf_.IsProhibited(folder, 2) || conf_.IsInOwnFolder(folder)))
        continue;
      if (!WalksIntoMount(folder)) continue;
      // Listed into a separate record first, so an empty or unreadable folder leaves the current
      // level untouched and nothing has to be undone.
      TMySearchRec sub;
      const uint32_t error = ListFolder(folder, sub);
      if (IsEmptyListing(error)) continue;
      if (error != 0) {
        // No permission, an I/O error, a path too long to open: the
        // documents below it are kept, as those of a root that cannot be
        // listed.
        failed_roots_.push_back(folder);
        Log(
            [&] {
              return sub.FindHandle.Failure().ErrorAfter("TINDXDirsSpider: cannot list " + folder +
                                                         " error=" + std::to_string(error));
            },
            TIndxLog::kError);
        continue;
      }
      // Taken before SearchPosIn, which moves level_ away and leaves a fresh one in its place.
      const bool parent_limited = level_.LimitedBelow;
      const int32_t parent_users = level_.UsersIndex;
      if (!SearchPosIn()) {
        aborted_ = true;
        // The rest of this root will not be walked, so the whole root is recorded as failed, not
        // just the folder.
        failed_roots_.push_back(roots_[static_cast<size_t>(root_index_)]);
        return false;
      }
      level_.Rec = std::move(sub);
      level_.Pending = true;
      level_.LimitedBelow = false;
      level_.UsersIndex = parent_users;
      ++depth_;
      current_dir_ = std::move(folder);
      GetDirIds(current_dir_, dir_ids_);
      // Spares the lookup in branches where no folder further down has users of its own.
      if (parent_limited) LookUpUsers(false);
      continue;
    }

    int32_t category = 0, format = 0;
    if (mode_ == kDirsModeFavorites) {
      if (LowerFileExt(rec.Name) != ".url") continue;
      category = icFavorites;
      format = ifIeFavorites;
    } else if (!conf_.GetFileFormat(rec.Name, false, category, format)) {
      // Files of a format that is not indexed are still reported, so the status can follow the
      // walk.
      if (StatusMessage) StatusMessage(path_);
      continue;
    }

    if (category == indx_formats::kArchiveCategory && format == indx_formats::kArchiveFormat) {
      if (container_ || !arch_factory_ || !conf_.HasConfiguredExts() ||
          rec.Size64 > kMaxArchiveSize)
        continue;
      container_time_ = {rec.FindData.MtimeSec, rec.FindData.MtimeNsec};
      // A container that does not start or gives no first entry is passed over, and the walk goes
      // on with the next file.
      if (OpenContainer(path_, Doc)) return true;
      continue;
    }

    Doc.Source = this;
    Doc.Path = path_;
    Doc.Size = rec.Size64;
    Doc.Date = FileModifiedDate(rec.FindData.MtimeSec, rec.FindData.MtimeNsec);
    Doc.Category = static_cast<uint8_t>(category);
    Doc.Format = static_cast<uint8_t>(format);
    Doc.ArchiveEntry = false;
    Doc.FromArchive = false;
    Doc.BodyRead = false;
    // Kept beside Doc.Date as whole seconds and nanoseconds, free of the rounding of a
    // floating-point day count.
    item_time_ = {rec.FindData.MtimeSec, rec.FindData.MtimeNsec};
    return true;
  }
}

// Start both opens the container and puts its first entry into Doc, so a true result means that an
// item is ready. On failure container_ is empty again, as WalkStep requires before it opens
// another.
bool TINDXDirsSpider::OpenContainer(const std::string& Path, TSpiderFile& Doc) {
  container_ = arch_factory_();
  container_path_ = Path;
  bool started = false;
  try {
    started = container_ && container_->Start(Path, conf_.ConfiguredExts(), Doc);
  } catch (const std::exception& e) {
    container_raised_ = true;
    Log([&] { return "Exception TINDXDirsSpider.Dirs_Go container=" + Path + " " + e.what(); },
        TIndxLog::kError);
  }
  if (!started) {
    FreeContainer();
    return false;
  }
  archive_base_id_count_ = DirIdCount();
  FillArchiveEntry(Doc);
  return true;
}

void TINDXDirsSpider::FillArchiveEntry(TSpiderFile& Doc) {
  Doc.Source = this;
  Doc.FromArchive = true;
  Doc.BodyRead = false;
  int32_t category = 0, format = 0;
  // An entry of unknown format is still handed out, with category and format 0.
  if (!conf_.GetFileFormat(Doc.Path, false, category, format)) category = format = 0;
  Doc.Category = static_cast<uint8_t>(category);
  Doc.Format = static_cast<uint8_t>(format);
  Doc.ArchiveEntry = true;
  // If the container lies three folders deep and the last entry sat two folders further in, five
  // ids are cut back to three before those of this entry are filled in.
  dir_ids_.resize(static_cast<size_t>(std::min<int32_t>(archive_base_id_count_, DirIdCount())));
  GetDirIds(MyExtractFileDir(Doc.Path), dir_ids_);
  // Entries carry the modification time of the container file, not one of their own.
  item_time_ = container_time_;
}

// For a container, Read takes no entry name and works on the entry last given, so Doc must be the
// item of the latest Dirs_Start or Dirs_Go.
bool TINDXDirsSpider::Dirs_Read(TSpiderFile& Doc) {
  Doc.BodyRead = false;
  if (!body_reader_) return false;
  bool ok = false;
  if (container_) {
    std::unique_ptr<TMemoryStream> stream;
    // Entries of other categories are not unpacked; the body reader is called for them with a null
    // stream.
    if (Doc.Category == icDocuments || Doc.Category == icMusic) {
      bool extracted = false;
      try {
        extracted = container_->Read(stream);
      } catch (const std::exception& e) {
        Log(
            [&] {
              return "Exception TINDXDirsSpider.Dirs_Read filename=" + Doc.Path + " " + e.what();
            },
            TIndxLog::kError);
        stream.reset();
      }
      if (!extracted) return false;
      // An entry whose bytes cannot be read is indexed by its name alone.
      if (!stream) {
        Doc.Text.clear();
        Doc.BodyRead = true;
        return true;
      }
      // An entry whose head records no size (a gzip member) is as large as
      // what was read of it.
      if (Doc.Size <= 0) Doc.Size = stream->GetSize();
    }
    ok =
        body_reader_(thread_, Doc.Category, Doc.Format, std::string(), stream.get(), Doc.Text, Doc);
  } else {
    ok = body_reader_(thread_, Doc.Category, Doc.Format, Doc.Path, nullptr, Doc.Text, Doc);
  }
  Doc.BodyRead = ok;
  return ok;
}

// failed_roots_, aborted_ and container_raised_ survive this call, so the outcome of the walk can
// still be judged until the next Dirs_Start clears them.
void TINDXDirsSpider::Dirs_Finish() {
  MyFindClose(level_.Rec);
  Reset();
}
