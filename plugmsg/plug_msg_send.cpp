/*
 * Pushes records onto the shared stack and announces them. Only Write takes the named mutex;
 * Broadcast does not touch the block, so a caller can make several writes and announce them once,
 * while Send pairs one write with one broadcast.
 */
#include "plugmsg/plug_msg_send.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/little_endian.h"

TPlugMsgSend::TPlugMsgSend(TLogTo log, BroadcastFn broadcast)
    : TPlugMsgBase(std::move(log)),
      broadcast_(std::move(broadcast)),
      message_(platform::RegisterWindowMessage(kPlugWmMessageName)) {}

bool TPlugMsgSend::Write(int32_t Kind, std::string_view Text, uint32_t WaitMs) {
  if (!Mapped()) return false;
  platform::NamedMutexLock lock(*Mutex, WaitMs);
  if (!lock.held()) return false;
  const std::string_view text = Text.substr(0, kPlugMaxText);
  int32_t count = ReadCount();
  if (count < 0 || count > kPlugSlotCount) {
    Log("TPlugMsgSend.Send: damaged queue (Count " + std::to_string(count) + "), emptied");
    count = 0;
    WriteCount(0);
  }
  // Count 99 gives slot 99 and a new Count of 100; Count 100 gives slot 0, whose text is
  // overwritten.
  const int32_t slot = count < kPlugSlotCount ? count : 0;
  uint8_t* p = Slot(slot);
  // Slot 0's kind is Count itself: a full queue keeps Count at 100, and a
  // first record's kind is overwritten by the new Count of 1 below.
  if (count < kPlugSlotCount) platform::le::PutI32(p + kPlugSlotKind, Kind);
  platform::le::PutI32(p + kPlugSlotLength, static_cast<int32_t>(text.size()));
  std::memcpy(p + kPlugSlotText, text.data(), text.size());
  if (count < kPlugSlotCount) WriteCount(count + 1);
  return true;
}

void TPlugMsgSend::Broadcast(platform::BroadcastBurst* Burst) {
  if (broadcast_)
    broadcast_(message_, 0, 0);
  else
    platform::BroadcastMessage(message_, 0, 0, Burst);
}

bool TPlugMsgSend::Send(int32_t Kind, std::string_view Text) {
  if (!Mapped()) return false;
  // Mapped was checked just above, so a false here is put down to the mutex.
  if (!Write(Kind, Text, MutexWaitMs)) {
    Log("TPlugMsgSend.Send: \"Zelmar Plug Mutex\" not had in time, record dropped");
    return false;
  }
  // Write has released the mutex by now, so a receiver that reads at once is not held up by this
  // sender.
  Broadcast();
  return true;
}
