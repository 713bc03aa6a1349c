// TINDXSPIDER, live mode: serving the live-update queue from its head.
#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "engine/common/folder_key.h"
#include "engine/common/indx_base_thread.h"
#include "engine/common/my_find.h"
#include "engine/common/path_helpers.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/indx_dirs_spider.h"
#include "pipeline/crawl/indx_spider.h"
#include "pipeline/crawl/spider_helpers.h"
#include "platform/log.h"
#include "plugmsg/plug_msg_format.h"

namespace {

bool IsDirectoryPath(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum TServeResult { kServeDropped = 0, kServeAnswered = 1, kServeKeepAtHead = -1 };

}  // namespace

bool TINDXSPIDER::Flash_Start() {
  live_ = true;
  live_walker_.reset();
  FlashDrain();
  if (!readers_ready_) Init();
  StartMonitors();
  return true;
}

// Every change kind but last access.
static constexpr uint32_t kMonitorFilter = 223;

void TINDXSPIDER::StartMonitors() {
  StopMonitors();
  flash_mail_->Connect(FormatEnabled(icMail, ifOutlook), FormatEnabled(icMail, ifOutlookExpress));
  std::vector<std::unique_ptr<TDirMon>> started;
  std::vector<std::string> unwatched;
  for (const std::string& root : Conf->Dirs) {
    auto mon = std::make_unique<TDirMon>(
        TLogTo(&Conf->Log),
        [](const std::string& Folder, std::vector<int32_t>& Ids) { GetDirIds(Folder, Ids); });
    mon->Filter = kMonitorFilter;
    mon->WatchSubtree = true;
    mon->Prohibited = Conf->ProhibitedDirs();
    mon->OwnFolders = Conf->OwnFolders();
    auto report = [this](TDirMon* Sender, int32_t Change, const std::string& Name,
                         const std::string& NewName) {
      if (links_.FlashIndxCallBack) links_.FlashIndxCallBack(Sender, Change, Name, NewName);
    };
    mon->OnAdded = [report](TDirMon* S, const std::string& N) { report(S, 1, N, {}); };
    mon->OnRemoved = [report](TDirMon* S, const std::string& N) { report(S, 0, N, {}); };
    mon->OnModified = [report](TDirMon* S, const std::string& N) { report(S, 2, N, {}); };
    mon->OnRenamed = [report](TDirMon* S, const std::string& O, const std::string& N) {
      report(S, 3, O, N);
    };
    // Lost changes: the engine rescans the folder, or without one the
    // folder is walked again on the live queue.
    mon->OnOverflow = [this](TDirMon* S) {
      if (links_.ChangesLost) {
        LogLine([&] { return "[SPIDER] Changes lost below " + S->Folder(); }, TIndxLog::kNotice);
        links_.ChangesLost(S->Folder());
        return;
      }
      TFlash_Rec rec;
      rec.Name = S->Folder();
      rec.Action = kFlashIndexFolder;
      rec.FolderIds = S->FolderIds();
      LogLine([&] { return "[SPIDER] Changes lost, rescan " + rec.Name; }, TIndxLog::kNotice);
      FlashAdd(std::move(rec));
      if (links_.FlashRun) links_.FlashRun();
    };
    // The folder itself deleted or renamed away: what was indexed below it
    // goes; the monitor reports the folder that comes back entry by entry.
    mon->OnRootGone = [this](TDirMon* S) {
      TFlash_Rec rec;
      rec.Name = S->Folder();
      while (rec.Name.size() > 1 && rec.Name.back() == '/') rec.Name.pop_back();
      rec.Action = kFlashDeleteBelow;
      rec.FolderIds = S->FolderIds();
      LogLine([&] { return "[SPIDER] Folder gone, its documents deleted: " + rec.Name; },
              TIndxLog::kNotice);
      FlashAdd(std::move(rec));
      if (links_.FlashRun) links_.FlashRun();
    };
    mon->OnStatus = [this](TDirMon* S) {
      if (S->State() == TDirMonState::kIncomplete) {
        LogLine(
            [&] {
              return "[SPIDER] Folder not watched whole, left to the scheduled update: " +
                     S->Folder();
            },
            TIndxLog::kNotice);
        AddUnwatchedRoot(S->Folder());
      }
    };
    mon->WatchLimit = MonitorWatchLimit;
    mon->SetDirectory(root);
    if (!IsDirectoryPath(root)) {
      // Nothing to watch, and nothing for the scheduled update either.
      LogLine([&] { return "[SPIDER] Folder not found, not watched: " + root; }, TIndxLog::kNotice);
      continue;
    }
    if (!mon->Start() || mon->State() != TDirMonState::kWatching) {
      LogLine([&] { return "[SPIDER] Folder not watched, left to the scheduled update: " + root; },
              TIndxLog::kNotice);
      unwatched.push_back(mon->Folder().empty() ? root : mon->Folder());
    }
    started.push_back(std::move(mon));
  }
  platform::RecursiveLockGuard lock(monitors_lock_);
  monitors_ = std::move(started);
  // A status handler may have listed a root already.
  for (std::string& root : unwatched) AddUnwatchedRoot(std::move(root));
}

void TINDXSPIDER::AddUnwatchedRoot(std::string Root) {
  {
    platform::RecursiveLockGuard lock(monitors_lock_);
    for (const std::string& known : unwatched_roots_)
      if (known == Root) return;
    unwatched_roots_.push_back(Root);
  }
  // Outside the lock: the engine's notice may run a status update at once.
  if (links_.FoldersUnwatched) links_.FoldersUnwatched(Root);
}

void TINDXSPIDER::StopMonitors() {
  flash_mail_->Disconnect();
  std::vector<std::unique_ptr<TDirMon>> stopping;
  {
    platform::RecursiveLockGuard lock(monitors_lock_);
    stopping.swap(monitors_);
    unwatched_roots_.clear();
  }
  // Destroyed outside the lock: a monitor's status handler takes it.
  for (auto& mon : stopping) mon->Stop();
  stopping.clear();
}

std::vector<std::string> TINDXSPIDER::UnwatchedRoots() const {
  platform::RecursiveLockGuard lock(monitors_lock_);
  return unwatched_roots_;
}

int32_t TINDXSPIDER::MonitorCount() const {
  platform::RecursiveLockGuard lock(monitors_lock_);
  return static_cast<int32_t>(monitors_.size());
}

void TINDXSPIDER::FlashAdd(TFlash_Rec Rec) {
  std::lock_guard lock(*flash_lock_);
  flash_list_.push_back(std::move(Rec));
}

size_t TINDXSPIDER::FlashCount() const {
  std::lock_guard lock(*flash_lock_);
  return flash_list_.size();
}

TFlashList TINDXSPIDER::FlashRecords() const {
  std::lock_guard lock(*flash_lock_);
  return flash_list_;
}

TFlashList TINDXSPIDER::FlashDrain() {
  TFlashList taken;
  std::lock_guard lock(*flash_lock_);
  taken.swap(flash_list_);
  return taken;
}

void TINDXSPIDER::FlashMergeModified() {
  std::lock_guard lock(*flash_lock_);
  TFlashList& list = flash_list_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].Modified) continue;
    const std::string name = list[i].Name;
    for (size_t j = i + 1; j < list.size();) {
      if (list[j].Modified && list[j].Name == name)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      else
        ++j;
    }
  }
}

TLogTo TINDXSPIDER::LiveLogSink(TIndxBaseThread* Thread, int& Level) const {
  if (const TLogTo log = Thread ? Thread->JobLog() : TLogTo(); log.Sink()) return log;
  Level = TIndxLog::kNotice;
  return TLogTo(Conf ? &Conf->Log : nullptr);
}

void TINDXSPIDER::LiveLog(TIndxBaseThread* Thread, std::string_view Message, int Level) const {
  LiveLogSink(Thread, Level)(Message, Level);
}

bool TINDXSPIDER::LiveReadWalkerItem(TIndxBaseThread*, TSpiderFile& Doc) {
  Doc.Live = true;
  Doc.LiveAction = kFlashIndexFile;
  Doc.Source = live_walker_.get();
  // The store takes a live item's folder ids from FolderIds alone: give it
  // the walker's chain, or the item could not be found by its folders.
  Doc.FolderIds.clear();
  for (int32_t i = 1; i <= live_walker_->DirIdCount(); ++i) {
    int32_t id = 0;
    if (live_walker_->GetDirId(i, id)) Doc.FolderIds.push_back(id);
  }
  // An archive entry is read through the container at once; a file only
  // when it can be opened now (else it is indexed without a body).
  if (Doc.FromArchive || CanFileRead(Doc.Path, false)) live_walker_->Dirs_Read(Doc);
  return true;
}

void TINDXSPIDER::LiveMailItem(TSpiderFile& Doc) {
  MailToSpiderFile(flash_mail_->Msg(), Doc);
  Doc.Live = true;
  Doc.LiveAction = kFlashIndexFile;
  Doc.Path.clear();
  Doc.FolderIds.clear();
  Doc.ArchiveEntry = false;
  Doc.FromArchive = false;
}

bool TINDXSPIDER::LiveWalkerNext(TIndxBaseThread* Thread, TSpiderFile& Doc) {
  if (!live_walker_->Dirs_Go(Doc)) return false;
  return LiveReadWalkerItem(Thread, Doc);
}

bool TINDXSPIDER::Flash_Go(TIndxBaseThread* Thread, TSpiderFile& Doc) {
  Doc.BodyRead = false;
  Doc.Source = walker_.get();
  Doc.FolderIds.clear();
  try {
    if (live_walker_) {
      if (LiveWalkerNext(Thread, Doc)) return true;
      LiveLog(Thread, "[SPIDER] Live walker done", TIndxLog::kDetail);
      live_walker_.reset();
    }
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception Flash_GO=" + Doc.Path + " " + e.what(); }, TIndxLog::kNotice);
    live_walker_.reset();
  } catch (...) {
    LogLine([&] { return "Exception Flash_GO=" + Doc.Path; }, TIndxLog::kNotice);
    live_walker_.reset();
  }
  // A running Outlook Express store scan gives its next message, an Outlook
  // message opened by entry id its next attachment.
  try {
    if (flash_mail_->ScanRunning() && flash_mail_->Mail_Read_Header("oe")) {
      LiveMailItem(Doc);
      LiveLog(
          Thread, [&] { return "[SPIDER] Store scan key=" + Doc.Key; }, TIndxLog::kDetail);
      return true;
    }
    if (flash_mail_->NextAttach()) {
      LiveMailItem(Doc);
      LiveLog(
          Thread, [&] { return "[SPIDER] Mail attachment key=" + Doc.Key; }, TIndxLog::kDetail);
      return true;
    }
  } catch (const std::exception& e) {
    LogLine([&] { return "Exception Flash_GO=" + Doc.Path + " " + e.what(); }, TIndxLog::kNotice);
  } catch (...) {
    LogLine([&] { return "Exception Flash_GO=" + Doc.Path; }, TIndxLog::kNotice);
  }

  // The head record is taken from the queue under the lock and served
  // outside it: reading a body can take long, and the monitors must be able
  // to queue meanwhile. A record that cannot be read yet goes back to the
  // head, and is dropped after kFlashMaxTries live steps.
  for (;;) {
    TFlash_Rec rec;
    {
      std::lock_guard lock(*flash_lock_);
      if (flash_list_.empty()) return false;
      rec = std::move(flash_list_.front());
      flash_list_.pop_front();
    }
    int result = kServeDropped;
    try {
      result = ServeRecord(Thread, rec, Doc);
    } catch (const std::exception& e) {
      LogLine([&] { return "Exception Flash_GO=" + Doc.Path + " " + e.what(); }, TIndxLog::kNotice);
      result = kServeDropped;
    } catch (...) {
      LogLine([&] { return "Exception Flash_GO=" + Doc.Path; }, TIndxLog::kNotice);
      result = kServeDropped;
    }
    // A record that raised is dropped: left at the head it would raise again
    // at every live step and hold back every change queued behind it.
    if (result == kServeKeepAtHead) {
      if (++rec.Tries >= kFlashMaxTries) {
        LiveLog(
            Thread, [&] { return "[SPIDER] Can't read the file, dropped " + rec.Name; },
            TIndxLog::kError);
        continue;
      }
      std::lock_guard lock(*flash_lock_);
      flash_list_.push_front(std::move(rec));
      return false;
    }
    if (result == kServeAnswered) return true;
  }
}

int TINDXSPIDER::ServeRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc) {
  Doc.BodyRead = false;
  Doc.FolderIds.clear();
  if (Rec.Category == icMail) {
    Doc.Live = true;
    if (Rec.Action == kFlashDelete) return ServeMailDelete(Thread, Rec, Doc);
    return ServeMailRecord(Thread, Rec, Doc);
  }
  if (Rec.Action == kFlashIndexFolder) return ServeFolderRecord(Thread, Rec, Doc);

  Doc.Path = Rec.Name;
  Doc.Live = true;
  Doc.LiveAction = Rec.Action;
  if (Rec.Action == kFlashDelete || Rec.Action == kFlashDeleteBelow) {
    LiveLog(
        Thread, [&] { return "[SPIDER] Delete " + Rec.Name; }, TIndxLog::kDetail);
    return kServeAnswered;
  }
  if (Rec.Action != kFlashIndexFile) {
    LiveLog(
        Thread,
        [&] { return "[SPIDER] Unknown action " + std::to_string(Rec.Action) + " " + Rec.Name; },
        TIndxLog::kDetail);
    return kServeDropped;
  }
  return ServeFileRecord(Thread, Rec, Doc);
}

// The deletion of an Outlook message and its attachments.
int TINDXSPIDER::ServeMailDelete(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc) {
  Doc.LiveAction = kFlashDelete;
  Doc.Category = icMail;
  Doc.Format = static_cast<uint8_t>(Rec.Format);
  if (!SplitPlugMsg(Rec.Name, Doc.Key, Doc.MailFolder, Doc.AttachCount)) {
    // The add-in never writes such a text (three fields, an attachment
    // count from 0 to kPlugMaxAttachCount); a record that cannot be
    // split names no message to delete.
    LiveLog(Thread,
            "[SPIDER] Can't split mail record, dropped: not three fields, or an "
            "attachment count outside 0.." +
                std::to_string(kPlugMaxAttachCount),
            TIndxLog::kError);
    return kServeDropped;
  }
  Doc.MailFolder.clear();
  // Stored mail keys are upper-case hexadecimal; the add-in hands the
  // entry id as Outlook gives it.
  for (char& c : Doc.Key)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  LiveLog(
      Thread, [&] { return "[SPIDER] Mail delete key=" + Doc.Key; }, TIndxLog::kDetail);
  return kServeAnswered;
}

// A new or changed mail: the new-mail monitor reads it by the record's text.
int TINDXSPIDER::ServeMailRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc) {
  if (!flash_mail_->Mail_Read_Header(Rec.Name)) {
    LiveLog(Thread, "[SPIDER] Can't Mail_Read_Header", TIndxLog::kError);
    return kServeDropped;
  }
  LiveMailItem(Doc);
  LiveLog(
      Thread, [&] { return "[SPIDER] Mail key=" + Doc.Key; }, TIndxLog::kDetail);
  return kServeAnswered;
}

// A folder or archive to walk: a live walker is started over it and gives
// its first item.
int TINDXSPIDER::ServeFolderRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec,
                                   TSpiderFile& Doc) {
  Doc.Path = Rec.Name;
  live_walker_ = std::make_unique<TINDXDirsSpider>(*Conf, links_.ArchFactory);
  BindStatus(*live_walker_, Thread);
  const std::vector<std::string> roots{Rec.Name};
  if (live_walker_->Dirs_Start(Thread, &roots, BodyReader(), &sec_dirs_, Doc, kDirsModeFiles)) {
    LiveLog(
        Thread, [&] { return "[SPIDER] Live walker started " + Rec.Name; }, TIndxLog::kDetail);
    return LiveReadWalkerItem(Thread, Doc) ? kServeAnswered : kServeDropped;
  }
  live_walker_.reset();
  LiveLog(
      Thread, [&] { return "[SPIDER] Nothing to walk in " + Rec.Name; }, TIndxLog::kDetail);
  return kServeDropped;
}

// A file to index: it must be there, be a regular file and be readable now
// (else it waits at the head), and have changed when the record says so.
int TINDXSPIDER::ServeFileRecord(TIndxBaseThread* Thread, const TFlash_Rec& Rec, TSpiderFile& Doc) {
  struct stat st {};
  if (::lstat(Rec.Name.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      LiveLog(
          Thread, [&] { return "[SPIDER] File is gone " + Rec.Name; }, TIndxLog::kDetail);
      return kServeDropped;
    }
    LiveLog(
        Thread, [&] { return "[SPIDER] Can't read the file yet " + Rec.Name; }, TIndxLog::kError);
    return kServeKeepAtHead;
  }
  if (!S_ISREG(st.st_mode)) {
    // Only regular files are read, as in the folder walk (a FIFO would
    // block, a link is never followed).
    LiveLog(
        Thread, [&] { return "[SPIDER] Not a regular file " + Rec.Name; }, TIndxLog::kDetail);
    return kServeDropped;
  }
  if (!CanFileRead(Rec.Name, false)) {
    LiveLog(
        Thread, [&] { return "[SPIDER] Can't read the file yet " + Rec.Name; }, TIndxLog::kError);
    return kServeKeepAtHead;
  }
  TMySearchRec found;
  if (MyFindFirst(Rec.Name, faAnyFile, found) != 0) {
    LiveLog(
        Thread, [&] { return "[SPIDER] Can't read the file date " + Rec.Name; }, TIndxLog::kError);
    return kServeKeepAtHead;
  }
  // Full resolution, as the folder walk stores it: a change within the
  // same two seconds must still count as a change.
  Doc.Date = FileModifiedDate(found.FindData.MtimeSec, found.FindData.MtimeNsec);
  Doc.Size = found.Size64;
  MyFindClose(found);
  Doc.Category = static_cast<uint8_t>(Rec.Category);
  Doc.Format = static_cast<uint8_t>(Rec.Format);
  Doc.ArchiveEntry = false;
  Doc.FromArchive = false;
  if (Rec.Modified && links_.FlashIfDocChanged && !links_.FlashIfDocChanged(Doc)) {
    LiveLog(
        Thread, [&] { return "[SPIDER] Doc not changed " + Rec.Name; }, TIndxLog::kDetail);
    return kServeDropped;
  }
  if (!CanFileRead(Rec.Name, false)) {
    LiveLog(
        Thread, [&] { return "[SPIDER] Can't read the file yet " + Rec.Name; }, TIndxLog::kError);
    return kServeKeepAtHead;
  }
  Doc.BodyRead = ReadSource(Thread, Doc.Category, Doc.Format, Doc.Path, nullptr, Doc.Text, Doc);
  if (!Doc.BodyRead) {
    LiveLog(Thread, "[SPIDER] Source is empty", TIndxLog::kDetail);
    return kServeDropped;
  }
  Doc.FolderIds = Rec.FolderIds;
  GetDirIds(MyExtractFileDir(Doc.Path), Doc.FolderIds);
  LiveLog(
      Thread, [&] { return "[SPIDER] Index " + Rec.Name; }, TIndxLog::kDetail);
  return kServeAnswered;
}
