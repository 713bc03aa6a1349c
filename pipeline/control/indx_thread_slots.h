// TIndxThreadSlots: the engine's three job slots, RunThread (jobs 1, 6, 8),
// StopThread (job 4) and SettingsThread (job 7). Owned by the engine for the
// life of the process; it must outlive every job placed in it.
//
// A starter on any thread (main thread, timers, monitors, the add-in reader)
// offers a job that is created but not resumed; TryFill tests the slots the
// job's rule names and fills its own slot under one lock, so two starters
// never both start a job for the same slot. The rules: a job's own slot
// must be empty; an indexing run (1) also needs the stop and settings slots
// empty (the settings slot is not looked at for the rebuild that the
// apply-settings job itself starts, IgnoreUpPars); a live-queue job (6)
// needs the stop and settings slots empty; a save job (8) the stop slot.
//
// A slot holds its job by shared ownership until the job's completion step
// on the main thread clears it (before the job's completion handler runs);
// Get hands out a reference that stays valid after the job has ended.
// WaitUntilEmpty waits (serving the main thread when called there) until
// the given slots are empty, e.g. before the configuration is reloaded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/main_dispatcher.h"

class TINDXThread;
enum class TIndxThreadMode : int32_t;
enum class TIndxThreadSlot : int;

class TIndxThreadSlots {
 public:
  // Bits for a set of slots.
  static constexpr unsigned kRunSlot = 1u << 0;
  static constexpr unsigned kStopSlot = 1u << 1;
  static constexpr unsigned kSettingsSlot = 1u << 2;
  static constexpr unsigned kAllSlots = kRunSlot | kStopSlot | kSettingsSlot;
  static unsigned SlotBit(TIndxThreadSlot Slot);

  TIndxThreadSlots() = default;
  TIndxThreadSlots(const TIndxThreadSlots&) = delete;
  TIndxThreadSlots& operator=(const TIndxThreadSlots&) = delete;

  // The slot of a job code; false for a code that has none.
  static bool SlotOf(TIndxThreadMode Mode, TIndxThreadSlot& Slot);
  // The slots that must be empty for a job of that code to start (its own
  // slot included); 0 for a code without a slot.
  static unsigned MustBeEmpty(TIndxThreadMode Mode, bool IgnoreUpPars = false);

  // Puts Job into its slot when the rule allows; false (nothing changed)
  // when a slot it needs is busy, its code has no slot, or it has already
  // been resumed. Any thread.
  bool TryFill(const std::shared_ptr<TINDXThread>& Job, bool IgnoreUpPars = false);
  // TryFill, waiting up to Timeout while a needed slot is busy.
  bool FillWhenFree(const std::shared_ptr<TINDXThread>& Job, bool IgnoreUpPars,
                    std::chrono::milliseconds Timeout);
  // Empties Slot when it holds Job (a starter that could not resume its job
  // takes it back this way; the job's completion step calls it too).
  bool Clear(TIndxThreadSlot Slot, const TINDXThread* Job);

  std::shared_ptr<TINDXThread> Get(TIndxThreadSlot Slot) const;
  // True when every slot of the set is empty.
  bool Empty(unsigned Slots) const;
  // RunThread holds a job whose code is not ExceptMode (kAnyJob: any job).
  static constexpr int32_t kAnyJob = 0;
  bool RunBusy(int32_t ExceptMode) const;

  // Waits until every slot of the set is empty; false on timeout.
  bool WaitUntilEmpty(unsigned Slots,
                      std::chrono::milliseconds Timeout = platform::kWaitForever) const;

  // For tests only:
  // Slot holds a job.
  bool Busy(TIndxThreadSlot Slot) const;

 private:
  bool EmptyLocked(unsigned Slots) const;

  mutable std::mutex lock_;
  std::array<std::shared_ptr<TINDXThread>, 3> slots_;
};
