/*
 * Fetches new Outlook and Outlook Express mail for live indexing, one item at a time, through a
 * single current message, msg_. Mail_Read_Header fills msg_, and Mail_Read_Body and NextAttach
 * then work on what it holds, so the header call comes first. connect_lock_ covers connecting and
 * the message calls, while state_lock_ covers the queue reader and its flags, so StartPlugGet does
 * not wait for a message being read. Where both locks are needed, connect_lock_ is taken first.
 */
#include "pipeline/crawl/flash_mail.h"

#include <exception>
#include <utility>

#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/outlook_plug_get_thread.h"
#include "pipeline/crawl/text_file_reader.h"
#include "pipeline/monitor/dir_mon.h"
#include "platform/log.h"
#include "platform/mapi/pff_mapi.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/split_plug_msg.h"
#include "readers/oe/my_oe.h"
#include "readers/outlook/my_mapi.h"

namespace {

// Every change kind of the store folder but last access: the store scan
// reads the store's files, and a read that counted as a change would arm
// the next scan, and that one the next, for ever.
constexpr uint32_t kStoreMonitorFilter = 223;

}  // namespace

// Conf may be null: Log then gets a null target, and both connect steps return at once.
TFlashMail::TFlashMail(TINDXCONF* Conf, TFlashMailLinks Links)
    : Conf(Conf), Log(Conf ? &Conf->Log : nullptr), links_(std::move(Links)) {}

// The callbacks of the store watcher and of the reader capture this, so both must be gone before
// the members they use are destroyed.
TFlashMail::~TFlashMail() {
  Disconnect();
}

void TFlashMail::Connect(bool UseOutlook, bool UseOutlookExpress) {
  std::lock_guard lock(connect_lock_);
  DisconnectLocked();
  use_outlook_ = UseOutlook;
  use_outlook_express_ = UseOutlookExpress;
  if (UseOutlook) ConnectToMapi();
  if (UseOutlookExpress) ConnectToOe();
}

void TFlashMail::ConnectToMapi() {
  if (!Conf || !Conf->MapiAvailable) return;
  {
    std::lock_guard state(state_lock_);
    if (!queue_) queue_ = std::make_shared<TPlugMsgGet>(Log);
  }
  try {
    mapi_ = std::make_unique<TMyMapi>(Conf, links_.MapiProvider);
    if (!mapi_->Connect()) {
      // Said once, and only where Outlook mail is expected: a machine with
      // no data file fails every logon, at every start and run.
      if (!logon_failure_logged_ &&
          (links_.MapiProvider || platform::mapi::OutlookDataFilesExpected())) {
        logon_failure_logged_ = true;
        Log("TFlashMail.ConnectToMapi: Outlook logon failed", TIndxLog::kError);
      }
      // Disconnect would take connect_lock_ a second time on this thread, which std::mutex does
      // not allow.
      DisconnectLocked();
      return;
    }
  } catch (...) {
    Log("Exception TFlashMail.ConnectToMapi 5", TIndxLog::kError);
    mapi_.reset();
    return;
  }
  // Set last, once the queue exists and the logon has succeeded, because StartPlugGet tests it
  // from another thread without connect_lock_.
  outlook_connected_.store(true);
  if (Conf->Log.Wants(TIndxLog::kDetail))
    Log("TFlashMail.ConnectToMapi: Outlook connected", TIndxLog::kDetail);
}

void TFlashMail::ConnectToOe() {
  if (!Conf || Conf->OEStoreRoot.empty()) return;
  // A copy, so that the store reader's callback below keeps the same folder even if the
  // configuration changes later.
  const std::string root = Conf->OEStoreRoot;
  try {
    auto monitor = std::make_unique<TDirMon>(TLogTo(&Conf->Log));
    monitor->Filter = kStoreMonitorFilter;
    monitor->WatchSubtree = true;
    auto changed = [this](TDirMon*, const std::string&) {
      if (links_.OnStoreChange) links_.OnStoreChange();
    };
    monitor->OnAdded = changed;
    monitor->OnRemoved = changed;
    monitor->OnModified = changed;
    monitor->OnRenamed = [this](TDirMon*, const std::string& OldName, const std::string& NewName) {
      if (links_.OnStoreRename) links_.OnStoreRename(OldName, NewName);
    };
    monitor->SetDirectory(root);
    // A watch that does not start is not fatal: the store reader is still made and the store
    // counts as connected, but no change arms a scan.
    if (!monitor->Start())
      Log("TFlashMail.ConnectToOe: the store folder is not watched " + root, TIndxLog::kDetail);
    store_monitor_ = std::move(monitor);
  } catch (...) {
    Log("Exception TFlashMail.ConnectToOe 1", TIndxLog::kError);
    store_monitor_.reset();
  }
  // A separate try, so that a failed watcher does not keep the store reader from being made. The
  // other way round, a failed reader also drops the watcher, since a scan it asked for could not
  // run.
  try {
    oe_ = std::make_unique<TMyOE>([root] { return root; }, Conf, RefOnlyExtList());
    oe_connected_.store(true);
  } catch (...) {
    Log("Exception TFlashMail.ConnectToOe 2", TIndxLog::kError);
    store_monitor_.reset();
  }
}

void TFlashMail::Disconnect() {
  std::lock_guard lock(connect_lock_);
  DisconnectLocked();
}

void TFlashMail::DisconnectLocked() {
  // Timer 1 is armed by the store watcher only; a monitor that never
  // watched the store leaves the engine's timers alone (also while the
  // engine itself goes).
  if ((oe_connected_.load() || store_monitor_) && links_.StopStoreTimer) links_.StopStoreTimer();
  std::unique_ptr<TOutlookPlugGetThread> reader;
  {
    // The flag falls under the same lock that StartPlugGet holds, so no new reader can start
    // between this block and the join below.
    std::lock_guard state(state_lock_);
    outlook_connected_.store(false);
    reader = std::move(reader_);
    if (reader) reader->Stop();
  }
  // Outside the lock: the reader takes it when it finds the queue empty.
  reader.reset();
  {
    // Cleared once the thread is gone, whichever way it ended; a reader_running_ left true would
    // make StartPlugGet only set read_again_ and never start a reader.
    std::lock_guard state(state_lock_);
    reader_running_ = false;
    read_again_ = false;
  }
  oe_connected_.store(false);
  scan_running_.store(false);
  try {
    mapi_.reset();
  } catch (...) {
    Log("Exception TFlashMail.Disconnect 2", TIndxLog::kError);
  }
  try {
    if (store_monitor_) store_monitor_->Stop();
    store_monitor_.reset();
    oe_.reset();
  } catch (...) {
    Log("Exception TFlashMail.Disconnect 3", TIndxLog::kError);
  }
}

void TFlashMail::StartPlugGet() {
  std::lock_guard state(state_lock_);
  if (!outlook_connected_.load() || !queue_) return;
  // The running reader clears reader_running_ in ReaderEmpty under this same lock. A broadcast
  // therefore either finds it set and is noted in read_again_, or finds it clear and starts a new
  // reader.
  if (reader_running_) {
    read_again_ = true;
    return;
  }
  // A reader that ended is joined here (it no longer needs the lock).
  reader_.reset();
  read_again_ = false;
  reader_running_ = true;
  reader_ = std::make_unique<TOutlookPlugGetThread>(queue_, links_.OnMail,
                                                    [this] { return ReaderEmpty(); });
  reader_->Start();
}

bool TFlashMail::ReaderEmpty() {
  if (BeforeReaderEnds) BeforeReaderEnds();
  std::lock_guard state(state_lock_);
  // However many broadcasts came meanwhile, one more pass over the queue serves them all. After a
  // disconnect no further pass is granted.
  if (read_again_ && outlook_connected_.load()) {
    read_again_ = false;
    return true;
  }
  reader_running_ = false;
  return false;
}

bool TFlashMail::ReaderRunning() const {
  std::lock_guard state(state_lock_);
  return reader_running_;
}

void TFlashMail::OEChanged() {
  // The length 3 is needed: built from the bare literal, the string would end at its leading zero
  // byte and come out empty.
  if (links_.OnMail) links_.OnMail(nullptr, 1, std::string("\0oe", 3), std::string());
}

bool TFlashMail::Mail_Read_Header(const std::string& Text) {
  std::lock_guard lock(connect_lock_);
  try {
    if (Text == "oe") {
      if (!oe_connected_.load() || !oe_) return false;
      // With two messages in the store, the first call starts the scan and gives one, the second
      // gives the other, the third finishes the scan and returns false, and a fourth would start a
      // new scan.
      if (scan_running_.load()) {
        if (oe_->GoNext(msg_)) return true;
        oe_->Finish();
        scan_running_.store(false);
        return false;
      }
      if (!oe_->Start(msg_, false)) return false;
      scan_running_.store(true);
      return true;
    }
    if (!outlook_connected_.load() || !mapi_) return false;
    std::string entry_id, folder;
    msg_ = TMyMessage();
    if (!SplitPlugMsg(Text, entry_id, folder, msg_.AttachCount)) {
      Log("TFlashMail.Mail_Read_Header: can't split the record, dropped: not three fields, or "
          "an attachment count outside 0.." +
              std::to_string(kPlugMaxAttachCount),
          TIndxLog::kError);
      return false;
    }
    // The count from the add-in's record is put back after OpenById, whatever that call left in
    // the field.
    const int32_t count = msg_.AttachCount;
    if (!mapi_->OpenById(entry_id, folder, msg_)) return false;
    msg_.AttachCount = count;
    return true;
  } catch (const std::exception& e) {
    Log(std::string("Exception TFlashMail.Mail_Read_Header ") + e.what(), TIndxLog::kError);
  } catch (...) {
    Log("Exception TFlashMail.Mail_Read_Header", TIndxLog::kError);
  }
  return false;
}

bool TFlashMail::Mail_Read_Body(TSpiderFile& Doc) {
  std::lock_guard lock(connect_lock_);
  // Set before the read, so a body that cannot be read still counts as read, with empty text.
  Doc.BodyRead = true;
  Doc.Text.clear();
  std::unique_ptr<TMemoryStream> stream;
  bool read = false;
  try {
    // A running store scan decides the source: until it has finished, msg_ is taken to be a store
    // message even when Outlook is connected too.
    if (scan_running_.load() && oe_connected_.load() && oe_)
      read = oe_->Read(msg_, stream);
    else if (outlook_connected_.load() && mapi_)
      read = mapi_->ReadById(msg_, stream, RefOnlyExtList());
    if (!read) return false;
    // A body of just this one marker byte means that the content is in the stream. If the
    // attachment reader is unset or fails, the text stays empty but the item still counts as read.
    if (msg_.IsAttachment && msg_.Body.size() == 1 && msg_.Body[0] == kMailBodyInStream) {
      std::string body;
      if (!links_.OnReadAttachment || !links_.OnReadAttachment(msg_.AttachName, stream.get(), body))
        body.clear();
      Doc.Text = std::move(body);
    } else {
      Doc.Text = msg_.Body;
      if (Doc.Text.size() > kMaxDocumentTextBytes) {
        // The cut by bytes can fall inside a multi-byte character, so the end is then moved to a
        // character boundary.
        Doc.Text.resize(kMaxDocumentTextBytes);
        CutAtTextCharBoundary(Doc.Text);
      }
    }
  } catch (const std::exception& e) {
    Log("Exception TFlashMail.Mail_Read_Body " + msg_.MsgKey + " " + e.what(), TIndxLog::kError);
  } catch (...) {
    Log("Exception TFlashMail.Mail_Read_Body " + msg_.MsgKey, TIndxLog::kError);
  }
  return read;
}

bool TFlashMail::NextAttach() {
  std::lock_guard lock(connect_lock_);
  if (!outlook_connected_.load() || !mapi_) return false;
  try {
    return mapi_->NextAttachById(msg_);
  } catch (...) {
    Log("Exception TFlashMail.NextAttach", TIndxLog::kError);
  }
  return false;
}
