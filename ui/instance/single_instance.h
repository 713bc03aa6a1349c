// TSingleInstance: the rule that one instance of the program runs per user.
//
// The admitted instance is recorded in the named memory "<program file
// name>SYSB1983456" (every "\" removed), 8 bytes, little-endian:
//   offset 0  int32  FirstHandle  application handle of the admitted instance
//   offset 4  int32  Count        counted instances (at most MaxCount)
// Count is read and changed only under the named mutex of the same name, so
// two starts at the same moment cannot both be admitted. A Count outside 0
// to MaxCount (a damaged block) is read as the nearest bound.
//
// The memory stays held for the life of the object; its end lowers Count
// again, but only when this process raised it. An instance killed without
// ending leaves no holder of the memory, so the next start finds it zeroed.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/named_memory.h"
#include "platform/named_mutex.h"

inline constexpr size_t kInstanceInfoSize = 8;
inline constexpr size_t kInstanceFirstHandle = 0;
inline constexpr size_t kInstanceCount = 4;

// The block's name for a program started as Argv0 (its file name only).
std::string InstanceMappingName(std::string_view Argv0);

class TSingleInstance {
 public:
  explicit TSingleInstance(std::string MappingName) : MappingName_(std::move(MappingName)) {}
  // Lowers Count when this process is counted, then lets the memory go.
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when another instance runs (OtherHandle is then its FirstHandle, or
  // 0), also when the mutex is held by another start for the whole wait;
  // False when this process is admitted (and counted), and False too when
  // the memory or its mutex cannot be had at all: that says nothing of
  // another instance, so Unavailable() is then set and nothing is counted.
  // Call once.
  bool CheckPrevious(int32_t OwnHandle, int32_t& OtherHandle, int32_t MaxCount);

  bool InstanceCounted() const { return InstanceCounted_; }
  // CheckPrevious could not create the memory or its mutex (the reason went
  // to the platform's IPC log): the rule cannot be applied.
  bool Unavailable() const { return Unavailable_; }

  // How long CheckPrevious and the end wait for the mutex.
  static constexpr uint32_t kLockTimeoutMs = 10000;

 private:
  std::string MappingName_;
  std::unique_ptr<platform::NamedMemory> Memory_;
  std::unique_ptr<platform::NamedMutex> Mutex_;
  bool InstanceCounted_ = false;
  bool Unavailable_ = false;
};
