// TIndxJobHost: what an indexing job (TINDXThread) asks of the engine that
// owns it. The engine object implements it; tests use a double.
//
// Threads. The job steps (New_Indx_Start down to FLash_Indx_Finish) are
// called on the job's own thread, one job of the run slot at a time; they
// catch their own failures and report through the log. The status calls
// StatusSetMessage and StatusSetPhaseMessage come from the job's thread and
// are always followed by StatusUpdate, which the job runs on the main thread
// and waits for. The idle queries (IdleSettings, IsActiveApplication,
// CurrentWorkMode) are also asked from the idle monitor's helper thread while
// it holds its sampling lock: they must be cheap, lock-free reads (atomics)
// and must not call back into the monitor. IdleMonitor and IndxLog must stay
// valid for as long as any job of this host runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/log.h"

class TINDXThread;

namespace platform {
class IdleMonitor;
}

// The notification New_Indx_Finish gives before it ends the crawl (the job
// hands its FinishStatus).
using TIndxFinishProc = std::function<void(TINDXThread* Thread)>;

// The idle settings of the configuration (check_system_idle,
// indx_system_idle_active, indx_system_idle_passive), in milliseconds.
struct TIndxIdleSettings {
  bool CheckSystemIdle = true;
  int32_t IdleActive = 5000;    // while this program is the active application
  int32_t IdlePassive = 30000;  // otherwise
};

class TIndxJobHost {
 public:
  TIndxJobHost() = default;
  TIndxJobHost(const TIndxJobHost&) = delete;
  TIndxJobHost& operator=(const TIndxJobHost&) = delete;
  virtual ~TIndxJobHost() = default;

  // ---- job 1, indexing run (INDX_SPIDER_GO and INDX_INSERT_DOC also serve job 6) ----
  virtual bool New_Indx_Start(int32_t WorkMode) = 0;
  virtual bool INDX_SPIDER_FIRST_STEP(TINDXThread* Thread) = 0;
  virtual bool INDX_SPIDER_GO(TINDXThread* Thread) = 0;
  virtual void INDX_INSERT_DOC(TINDXThread* Thread) = 0;
  virtual void New_Indx_Finish(TINDXThread* Thread, bool Terminated, bool Discard,
                               const TIndxFinishProc& OnFinish) = 0;
  // The in-memory word-row count and posting-buffer size, for the log line at
  // the start of a run.
  virtual void MemorySizes(int32_t& WordRows, int64_t& PostingsSize) = 0;

  // ---- job 6, live queue ----
  virtual void FLash_Indx_Anal() = 0;
  // The crawler frees the folder walkers it made for changed folders.
  virtual void FreeLiveWalkers() = 0;

  // ---- job 4, stop; job 7, apply settings ----
  virtual void Indx_Stop(bool Discard) = 0;
  virtual void Indx_Uppars() = 0;

  // ---- job 8, save live changes ----
  virtual bool IsDocsSaved() = 0;
  virtual bool IsWordsSaved() = 0;
  virtual void StopMonitors() = 0;
  virtual void FLash_Indx_Finish(int32_t NewMode, bool StopMonitors, bool Fast) = 0;

  // ---- status line ----
  virtual void StatusSetMessage(std::string_view Text) = 0;
  virtual void StatusSetPhaseMessage(std::string_view Text) = 0;
  // Main thread only.
  virtual void StatusUpdate() = 0;

  // ---- idle wait (any thread, see the top of this file) ----
  virtual TIndxIdleSettings IdleSettings() const = 0;
  virtual bool IsActiveApplication() const = 0;
  // The engine's work mode: 1 live, 2 rebuild, 3 update.
  virtual int32_t CurrentWorkMode() const = 0;
  // The user-activity clock; nullptr when the desktop has no idle-time source
  // (then indexing never pauses).
  virtual platform::IdleMonitor* IdleMonitor() = 0;

  // How to write to the engine's debug log.
  virtual TLogTo IndxLog() = 0;
};
