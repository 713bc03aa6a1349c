// TFlashMail: the new-mail monitor of live updates, owned by the crawler.
//
// Outlook: Connect logs on to Extended MAPI (the Outlook reader TMyMapi) and
// keeps the add-in queue's reader end (plugmsg/plug_msg_get.h). When the
// add-in's broadcast arrives, the main window calls StartPlugGet, which
// starts the queue's reader thread (TOutlookPlugGetThread) unless one runs;
// the reader hands each record to the engine's live callback, and the live
// step then opens the message by its entry id (Mail_Read_Header), reads its
// body (Mail_Read_Body) and its attachments (NextAttach).
//
// Outlook Express: Connect watches the store folder with a TDirMon; every
// change arms the engine's store timer (one scan 20,000 ms after the first
// change of a burst), whose handler calls OEChanged, which queues one store
// scan; the live step then walks the store (Mail_Read_Header("oe")).
//
// Threads: Connect, Disconnect and the Mail_* calls run on the indexing
// thread (Disconnect also while the engine ends) and exclude each other;
// StartPlugGet runs on the main thread. The queue lives as long as the
// monitor; a reader holds its own reference to it. Connect, Disconnect and
// StartPlugGet exclude each other over the reader and the connected state,
// so a reader is never started on a queue being given up, and Disconnect
// waits until the reader has ended. A broadcast that comes while a reader
// runs makes that reader look at the queue once more before it ends, so a
// record written after its last empty read is not left behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/common/memory_stream.h"
#include "engine/common/spider_file.h"
#include "platform/log.h"
#include "platform/mapi/mapi_objects.h"
#include "plugmsg/plug_msg_get.h"
#include "readers/my_message.h"

class TDirMon;
class TINDXCONF;
class TMyMapi;
class TMyOE;
class TOutlookPlugGetThread;

// What the crawler hands the monitor; every part may be left unset.
struct TFlashMailLinks {
  // TINDX.Flash_Indx_Call_Back_Proc: a mail record (no monitor, change 1,
  // the byte 0 followed by "oe" or the add-in's text).
  std::function<void(TDirMon* Monitor, int32_t Change, const std::string& Name,
                     const std::string& NewName)>
      OnMail;
  // TINDX.StartOETimer and TINDX.OERenamed: the store watcher's handlers.
  std::function<void()> OnStoreChange;
  std::function<void(const std::string& OldName, const std::string& NewName)> OnStoreRename;
  // Stops the store timer (timer 1).
  std::function<void()> StopStoreTimer;
  // The crawler's attachment reader: Text := the text of the attachment
  // Name whose content is Stream.
  std::function<bool(const std::string& Name, const TMemoryStream* Stream, std::string& Text)>
      OnReadAttachment;
  // The Extended MAPI to log on to; null: the provider over Outlook data
  // files with the data files of its setting.
  std::shared_ptr<platform::mapi::MapiProvider> MapiProvider;
};

class TFlashMail {
 public:
  // Conf (not owned, outlives the monitor) gives MapiAvailable, the Outlook
  // Express store folder, the reference-only extensions and the log.
  TFlashMail(TINDXCONF* Conf, TFlashMailLinks Links);
  ~TFlashMail();
  TFlashMail(const TFlashMail&) = delete;
  TFlashMail& operator=(const TFlashMail&) = delete;

  // Disconnect; then Outlook when UseOutlook (and MAPI is available), the
  // Outlook Express store watcher when UseOutlookExpress (and the store
  // folder is known).
  void Connect(bool UseOutlook, bool UseOutlookExpress);
  // Stops the store timer, ends the reader, logs off and frees the store
  // watcher and the store reader. Safe to call in any state.
  void Disconnect();
  // Main thread: starts the queue's reader when Outlook is connected and
  // none runs (a running one reads the queue once more before it ends).
  void StartPlugGet();
  // Timer 1: queues one Outlook Express store scan.
  void OEChanged();

  // The live step's mail calls (indexing thread). Mail_Read_Header: "oe"
  // gives the next message of the store scan (starting one when none runs;
  // false at its end), any other text is an add-in record whose message is
  // opened by its entry id; the item is in Msg(). Mail_Read_Body: the
  // current item's body into Doc (BodyRead true, Text). NextAttach: the
  // next attachment of the Outlook message last opened by entry id.
  bool Mail_Read_Header(const std::string& Text);
  bool Mail_Read_Body(TSpiderFile& Doc);
  bool NextAttach();
  const TMyMessage& Msg() const { return msg_; }

  bool OutlookConnected() const { return outlook_connected_.load(); }
  bool OutlookExpressConnected() const { return oe_connected_.load(); }
  bool ScanRunning() const { return scan_running_.load(); }
  bool UseOutlook() const { return use_outlook_; }
  bool UseOutlookExpress() const { return use_outlook_express_; }
  // A reader thread is running.
  bool ReaderRunning() const;

  // Runs on the reader's thread after a read that found the queue empty,
  // before the reader decides whether to end; tests write a record there.
  std::function<void()> BeforeReaderEnds;

 private:
  void ConnectToMapi();
  void ConnectToOe();
  void DisconnectLocked();
  // The reader found the queue empty: true to read again.
  bool ReaderEmpty();

  TINDXCONF* const Conf;
  // The configuration's log.
  TLogTo Log;
  TFlashMailLinks links_;

  // Connect, Disconnect and the Mail_* calls.
  std::mutex connect_lock_;
  std::unique_ptr<TMyMapi> mapi_;
  std::unique_ptr<TDirMon> store_monitor_;
  std::unique_ptr<TMyOE> oe_;
  TMyMessage msg_;
  bool use_outlook_ = false;
  bool use_outlook_express_ = false;
  // The failed Outlook logon was logged (once in the monitor's life).
  bool logon_failure_logged_ = false;

  // The queue, the reader and whether one may start.
  mutable std::mutex state_lock_;
  std::shared_ptr<TPlugMsgGet> queue_;
  std::unique_ptr<TOutlookPlugGetThread> reader_;
  bool reader_running_ = false;
  bool read_again_ = false;
  std::atomic<bool> outlook_connected_{false};
  std::atomic<bool> oe_connected_{false};
  std::atomic<bool> scan_running_{false};
};
