// TPlugMsgSend: the writer end of the add-in queue, in the add-in. Write puts
// one record into the queue; Broadcast tells every deskseek window, by
// broadcasting "Zelmar WM Plug Msg" (wParam 0, lParam 0) outside the mutex,
// that records are waiting; Send does both.
//
// The mutex is waited for at most a given time (Send: kPlugMutexWaitMs): a
// peer that hangs holding it costs one record (no write, no broadcast),
// never a thread of the host's process for good. Callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/window_messages.h"
#include "plugmsg/plug_msg_base.h"

class TPlugMsgSend : public TPlugMsgBase {
 public:
  // Broadcasts a registered message to the other processes in place of the
  // platform's broadcast (which then also gets no burst).
  using BroadcastFn = std::function<void(uint32_t message, int64_t wparam, int64_t lparam)>;

  explicit TPlugMsgSend(TLogTo log = {}, BroadcastFn broadcast = {});

  // Writes the record (its text cut to its first 1,024 bytes) into slot
  // Count and raises Count; with all 100 slots used it replaces the oldest
  // record's text and Count stays 100. A Count outside 0..100 found in the
  // block is a damaged queue: it is emptied (log line) and the record
  // written as the first one. False, with nothing written, without a block
  // or when the mutex is not had within WaitMs.
  bool Write(int32_t Kind, std::string_view Text, uint32_t WaitMs);

  // One broadcast, which covers every record written before it. With a
  // burst, the receivers that did not reply earlier in it are left out.
  void Broadcast(platform::BroadcastBurst* Burst = nullptr);

  // Write (waiting MutexWaitMs; a log line when the mutex is not had), then
  // Broadcast. False, with nothing written or broadcast, when Write fails.
  bool Send(int32_t Kind, std::string_view Text);

 private:
  BroadcastFn broadcast_;
  uint32_t message_;
};
