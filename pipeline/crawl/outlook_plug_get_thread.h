// TOutlookPlugGetThread: deskseek's reader of the add-in queue. Its thread
// takes every record out of the queue (newest first) and hands each to the
// engine's live callback as a mail change (no monitor, change 1 added, the
// byte 0 followed by the record's text); the kind is not looked at, every
// record is a mail item. When the queue is empty it asks OnEmpty whether a
// record came meanwhile (a broadcast that arrived while it was reading):
// true reads again, false ends the thread.
//
// The reader holds the queue by a shared reference, so the queue outlives it
// whatever its owner does meanwhile. Stop asks the thread to end after the
// record in hand (those left stay in the queue); the destructor stops and
// joins it. Start, Stop and the destructor are called by the owner, under
// its own lock; OnMail and OnEmpty run on the reader's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "plugmsg/plug_msg_get.h"

class TDirMon;

class TOutlookPlugGetThread {
 public:
  using TOnMail = std::function<void(TDirMon* Monitor, int32_t Change, const std::string& Name,
                                     const std::string& NewName)>;

  TOutlookPlugGetThread(std::shared_ptr<TPlugMsgGet> Queue, TOnMail OnMail,
                        std::function<bool()> OnEmpty);
  ~TOutlookPlugGetThread();
  TOutlookPlugGetThread(const TOutlookPlugGetThread&) = delete;
  TOutlookPlugGetThread& operator=(const TOutlookPlugGetThread&) = delete;

  void Start();
  void Stop() { stop_.store(true); }
  // Waits for the thread to end (it must have been asked to, or be ending).
  void Join();

 private:
  void Execute();

  std::shared_ptr<TPlugMsgGet> Queue;
  TOnMail OnMail;
  std::function<bool()> OnEmpty;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
