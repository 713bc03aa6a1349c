// TINDXStatus: the status line about indexing. The indexing thread and the
// folder walker set a message or a phase message; UpdateStatus, run on the
// main thread, chooses the text from the engine's state, hands it to the
// status control and clears both messages, so each is shown by exactly one
// update. The messages are guarded by a lock of their own; the state comes
// from the engine through the State callback at each update.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/common/indx_types.h"
#include "platform/recursive_lock.h"

// What the status line reads of the engine at one update.
struct TIndxStatusState {
  bool RunBusy = false;                // a job occupies the run slot
  int32_t RunJob = 0;                  // its mode: 1 run, 6 live changes, 8 save live changes
  int32_t WorkMode = 0;                // 1 live, 2 rebuild, 3 update
  int32_t SavePhase = kSavePhaseNone;  // TIndxSavePhase
  int32_t ProcessedKB = 0;
  int32_t ProcessedItems = 0;
  double RunStartTime = 0;     // TDateTime
  double Now = 0;              // TDateTime
  bool TimersStopped = false;  // the user stopped indexing
  // What is wrong with the settings or the index folder; while no job runs
  // the line says it before anything else.
  std::string Problem;
  bool IndexDamaged = false;  // the index files were found damaged
  // What the line says while no job runs and indexing was not stopped (a
  // notice of the engine's own, such as folders left unwatched); usually
  // empty.
  std::string IdleText;
};

class TINDXStatus {
 public:
  using TStateProc = std::function<TIndxStatusState()>;
  using TStatusControl = std::function<void(std::string_view Text)>;

  TINDXStatus(TStateProc State, TStatusControl StatusControl);

  void SetMessage(std::string_view Text);
  void SetPhaseMessage(std::string_view Text);
  void ClearMessages();
  // Sets the control's text, then clears the messages. Main thread.
  void UpdateStatus();
  // The text UpdateStatus would show for State with these messages.
  static std::string StatusText(const TIndxStatusState& State, std::string_view Message,
                                std::string_view PhaseMessage);

  static constexpr const char* kFinishIndexing = "Finish Indexing...";
  static constexpr const char* kStoppedByUser = "Indexer stopped by user.";
  // While no job runs on damaged index files: a rebuild is armed, or (the
  // user stopped indexing) waits for the user's rebuild command.
  static constexpr const char* kIndexDamaged =
      "The index files are damaged: searches find nothing until the index is rebuilt, which "
      "starts in a few seconds.";
  static constexpr const char* kIndexDamagedStopped =
      "The index files are damaged: searches find nothing until the index is rebuilt.";
  // printf form; the idle wait fills in its seconds.
  static constexpr const char* kIdleWaitFormat =
      "Indexing will resume after the computer has been idle for at least %d second(s).";

 private:
  const TStateProc state_;
  const TStatusControl control_;
  platform::RecursiveMutex lock_;
  std::string message_ GUARDED_BY(lock_);
  std::string phase_message_ GUARDED_BY(lock_);
};
