#include "pipeline/control/indx_thread_slots.h"

#include <utility>

#include "pipeline/control/indx_thread.h"

unsigned TIndxThreadSlots::SlotBit(TIndxThreadSlot Slot) {
  return 1u << static_cast<int>(Slot);
}

bool TIndxThreadSlots::SlotOf(TIndxThreadMode Mode, TIndxThreadSlot& Slot) {
  switch (Mode) {
    case TIndxThreadMode::IndexingRun:
    case TIndxThreadMode::LiveQueue:
    case TIndxThreadMode::SaveLiveChanges:
      Slot = TIndxThreadSlot::Run;
      return true;
    case TIndxThreadMode::Stop:
      Slot = TIndxThreadSlot::Stop;
      return true;
    case TIndxThreadMode::ApplySettings:
      Slot = TIndxThreadSlot::Settings;
      return true;
  }
  return false;
}

unsigned TIndxThreadSlots::MustBeEmpty(TIndxThreadMode Mode, bool IgnoreUpPars) {
  switch (Mode) {
    case TIndxThreadMode::IndexingRun:
      return kRunSlot | kStopSlot | (IgnoreUpPars ? 0u : kSettingsSlot);
    case TIndxThreadMode::LiveQueue:
      return kRunSlot | kStopSlot | kSettingsSlot;
    case TIndxThreadMode::SaveLiveChanges:
      return kRunSlot | kStopSlot;
    case TIndxThreadMode::Stop:
      return kStopSlot;
    case TIndxThreadMode::ApplySettings:
      return kSettingsSlot;
  }
  return 0;
}

bool TIndxThreadSlots::EmptyLocked(unsigned Slots) const {
  for (int i = 0; i < static_cast<int>(slots_.size()); ++i) {
    if ((Slots & (1u << i)) && slots_[i]) return false;
  }
  return true;
}

bool TIndxThreadSlots::TryFill(const std::shared_ptr<TINDXThread>& Job, bool IgnoreUpPars) {
  if (!Job) return false;
  TIndxThreadSlot slot;
  if (!SlotOf(Job->Mode, slot)) return false;
  std::lock_guard<std::mutex> lock(lock_);
  // A resumed job may already have passed its completion step, which would
  // leave the slot filled for ever.
  if (Job->Started() || Job->slots_) return false;
  if (!EmptyLocked(MustBeEmpty(Job->Mode, IgnoreUpPars))) return false;
  slots_[static_cast<int>(slot)] = Job;
  Job->slots_ = this;
  Job->slot_ = slot;
  return true;
}

bool TIndxThreadSlots::FillWhenFree(const std::shared_ptr<TINDXThread>& Job, bool IgnoreUpPars,
                                    std::chrono::milliseconds Timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = Timeout == platform::kWaitForever;
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + Timeout;
  const unsigned needed = Job ? MustBeEmpty(Job->Mode, IgnoreUpPars) : 0;
  for (;;) {
    if (TryFill(Job, IgnoreUpPars)) return true;
    if (!Job || needed == 0 || Job->Started() || Job->slots_) return false;
    std::chrono::milliseconds left = platform::kWaitForever;
    if (!forever) {
      Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    }
    if (!WaitUntilEmpty(needed, left)) return false;
  }
}

bool TIndxThreadSlots::Clear(TIndxThreadSlot Slot, const TINDXThread* Job) {
  std::shared_ptr<TINDXThread> released;
  {
    std::lock_guard<std::mutex> lock(lock_);
    std::shared_ptr<TINDXThread>& held = slots_[static_cast<int>(Slot)];
    if (!held || held.get() != Job) return false;
    released = std::move(held);
  }
  platform::WakeMainThreadWaiters();
  return true;  // `released` lets go outside the lock
}

std::shared_ptr<TINDXThread> TIndxThreadSlots::Get(TIndxThreadSlot Slot) const {
  std::lock_guard<std::mutex> lock(lock_);
  return slots_[static_cast<int>(Slot)];
}

bool TIndxThreadSlots::Busy(TIndxThreadSlot Slot) const {
  return !Empty(SlotBit(Slot));
}

bool TIndxThreadSlots::Empty(unsigned Slots) const {
  std::lock_guard<std::mutex> lock(lock_);
  return EmptyLocked(Slots);
}

bool TIndxThreadSlots::RunBusy(int32_t ExceptMode) const {
  std::lock_guard<std::mutex> lock(lock_);
  const std::shared_ptr<TINDXThread>& run = slots_[static_cast<int>(TIndxThreadSlot::Run)];
  return run && (ExceptMode == kAnyJob || static_cast<int32_t>(run->Mode) != ExceptMode);
}

bool TIndxThreadSlots::WaitUntilEmpty(unsigned Slots, std::chrono::milliseconds Timeout) const {
  return platform::WaitServingMainThread([this, Slots] { return Empty(Slots); }, Timeout);
}
