// TPlugMsgSend: the writer end of the add-in queue, in the add-in. Send puts
// one record into the queue and tells every deskseek window by broadcasting
// "Zelmar WM Plug Msg" (wParam 0, lParam 0) outside the mutex.
//
// It waits for the mutex at most kPlugMutexWaitMs: a peer that hangs holding
// it costs one record (a log line, no write, no broadcast), never a thread of
// the host's process for good. Callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "plugmsg/plug_msg_base.h"

class TPlugMsgSend : public TPlugMsgBase {
 public:
  // Broadcasts a registered message to the other processes; the default is
  // the platform's broadcast.
  using BroadcastFn = std::function<void(uint32_t message, int64_t wparam, int64_t lparam)>;

  explicit TPlugMsgSend(LogFn log = {}, BroadcastFn broadcast = {});

  // Writes the record (its text cut to its first 1,024 bytes) into slot
  // Count and raises Count; with all 100 slots used it replaces the oldest
  // record's text and Count stays 100. A Count outside 0..100 found in the
  // block is a damaged queue: it is emptied (log line) and the record
  // written as the first one. Then the broadcast. False, with nothing
  // written or broadcast, without a block or when the mutex is not had in
  // time.
  bool Send(int32_t Kind, std::string_view Text);

 private:
  BroadcastFn broadcast_;
  uint32_t message_;
};
