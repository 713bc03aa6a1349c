// TPlugMsgBase: one end of the add-in queue (plugmsg/plug_msg_format.h), the
// mapped block and the named mutex both ends share. TPlugMsgGet (the reader,
// in deskseek) and TPlugMsgSend (the writer, in the add-in) derive from it.
//
// The block exists while some process has it open; whoever opens it first
// creates it and sets Count to 0. When the block or the mutex cannot be had,
// Mapped() is false and every operation of the derived classes does nothing.
// One object may be used from several threads: the named mutex orders every
// access to the block, also between threads of one process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/named_memory.h"
#include "platform/named_mutex.h"
#include "plugmsg/plug_msg_format.h"

class TPlugMsgBase {
 public:
  // Takes the mutex (created or opened) and opens the block. The queue's
  // failure lines go to log as notices; a logger of no log: the platform's
  // IPC log.
  explicit TPlugMsgBase(TLogTo log = {});
  virtual ~TPlugMsgBase();
  TPlugMsgBase(const TPlugMsgBase&) = delete;
  TPlugMsgBase& operator=(const TPlugMsgBase&) = delete;

  // Closes the block, then creates it or opens the one that exists.
  void OpenMap();
  void CloseMap();

  // The block and the mutex are there.
  bool Mapped() const { return Mapping != nullptr && Mutex != nullptr; }

  const std::string MapName = kPlugMsgMapName;
  // How long Get and Send wait for the mutex.
  uint32_t MutexWaitMs = kPlugMutexWaitMs;

 protected:
  void Log(std::string_view line) const;

  // Field access inside the block; the caller holds the mutex. slot is
  // 0..kPlugSlotCount - 1.
  int32_t ReadCount() const;
  void WriteCount(int32_t count);
  uint8_t* Slot(int32_t slot) { return View + static_cast<size_t>(slot) * kPlugSlotSize; }
  const uint8_t* Slot(int32_t slot) const {
    return View + static_cast<size_t>(slot) * kPlugSlotSize;
  }

  std::unique_ptr<platform::NamedMemory> Mapping;
  uint8_t* View = nullptr;
  std::unique_ptr<platform::NamedMutex> Mutex;

 private:
  TLogTo log_;
};
