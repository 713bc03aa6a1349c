/*
 * Runs real TINDXThread jobs against a scripted engine and checks their calls, their pauses for
 * the user, how they stop and how slots admit them. A test scripts FakeHost, Start puts a job in
 * its slot and resumes it, and the job's thread calls back into the host, which records the steps
 * under one lock. Status texts and completion handlers return through a queue dispatcher to the
 * test thread, so they run while the test waits. Idle time moves when a test advances the fake
 * source and takes a sample.
 */
#include "pipeline/control/indx_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/control/indx_thread_slots.h"
#include "platform/idle_time.h"
#include "platform/log.h"
#include "platform/main_dispatcher.h"
#include "platform/named_event.h"

namespace {

using namespace std::chrono_literals;
using Mode = TIndxThreadMode;
using Clock = std::chrono::steady_clock;

// Guard against hangs only; nothing is asserted on it.
constexpr auto kGuard = 20s;

// The text the wait is expected to show. Thresholds are set in milliseconds but shown in seconds,
// so a threshold of 5000 is looked up as WaitMessage(5).
std::string WaitMessage(int seconds) {
  return "Indexing will resume after the computer has been idle for at least " +
         std::to_string(seconds) + " second(s).";
}

// The engine as the jobs see it: scripted answers, recorded calls. The idle
// clock is a fake source behind a monitor that only samples when told.
class FakeHost : public TIndxJobHost {
 public:
  FakeHost() : source(std::make_shared<platform::FakeIdleSource>()) { ResetMonitor(); }

  // Replaces the monitor; with false the new one has no source and so cannot give an idle time.
  // Call it before a job starts, because IdleMonitor() hands out a raw pointer to the object
  // destroyed here.
  void ResetMonitor(bool with_source = true) {
    monitor = std::make_unique<platform::IdleMonitor>(
        with_source ? platform::MakeSharedSource(source) : nullptr, 0ms);
  }

  // ---- script ----
  std::atomic<bool> start_ok{true};
  // FIRST_STEP and GO each take one off and succeed while the old value was above zero. With 3,
  // FIRST_STEP and two GO calls yield items and the third GO answers that nothing is left.
  std::atomic<int> docs{0};  // items the crawl yields
  std::atomic<int32_t> work_mode{1};
  std::atomic<bool> check_idle{true};
  // Thresholds in milliseconds. The active one applies while active_app is true, the passive one
  // otherwise.
  std::atomic<int32_t> idle_active{5000};
  std::atomic<int32_t> idle_passive{30000};
  std::atomic<bool> active_app{true};
  std::atomic<bool> docs_saved{true};
  std::atomic<bool> words_saved{true};
  std::atomic<bool> no_monitor{false};
  // Set by the fixture; Indx_Stop uses it to find the run it has to stop.
  TIndxThreadSlots* slots = nullptr;
  // Runs in StatusUpdate (main thread) with the phase message being shown.
  std::function<void(const std::string& phase)> on_status;
  // Runs in INDX_INSERT_DOC on the job's thread.
  std::function<void(TINDXThread*)> on_insert;
  // Runs in INDX_SPIDER_GO on the job's thread when it answers that nothing
  // is left.
  std::function<void(TINDXThread*)> on_empty;

  // ---- records ----
  struct FinishCall {
    bool terminated = false;
    bool discard = false;
  };
  // The record getters return copies made under the lock, since a job's thread may be appending
  // while the test looks.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  std::vector<FinishCall> Finishes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finishes_;
  }
  std::vector<double> Waits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }
  std::vector<bool> WantedAtInsert() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wanted_;
  }

  // ---- TIndxJobHost ----
  bool New_Indx_Start(int32_t WorkMode) override {
    Record("New_Indx_Start " + std::to_string(WorkMode));
    // The mode changes on success only, so after a failed start CurrentWorkMode still answers the
    // mode that was there before.
    if (start_ok) work_mode = WorkMode;
    return start_ok;
  }
  bool INDX_SPIDER_FIRST_STEP(TINDXThread*) override {
    Record("FIRST_STEP");
    // fetch_sub returns the value before the subtraction, so a count of 1 still yields an item and
    // a count of 0 does not.
    return docs.fetch_sub(1) > 0;
  }
  bool INDX_SPIDER_GO(TINDXThread* Thread) override {
    Record("GO");
    if (docs.fetch_sub(1) > 0) return true;
    // The hook runs before the answer goes back, so a test can queue more work at the very moment
    // the job is about to see an empty queue. The count is already below zero here, so a hook has
    // to store a new value, not add to it.
    if (on_empty) on_empty(Thread);
    return false;
  }
  void INDX_INSERT_DOC(TINDXThread* Thread) override {
    Record("INSERT");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Whether the job wants to pause is recorded before IdleWait, so the wish and the time
      // really waited can be checked separately.
      wanted_.push_back(Thread->IdleWaitWanted());
    }
    // Called without the lock, so the hook may use the host's getters; mutex_ is not recursive.
    if (on_insert) on_insert(Thread);
    // The wait must not hold mutex_: its message is set and shown through host methods that take
    // the same lock, partly on the main thread, and both threads would hang.
    double waited = Thread->IdleWait();
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.push_back(waited);
  }
  void New_Indx_Finish(TINDXThread* Thread, bool Terminated, bool Discard,
                       const TIndxFinishProc& OnFinish) override {
    Record("New_Indx_Finish");
    {
      // The scope releases the lock before OnFinish runs, so the completion step is free to call
      // the host again.
      std::lock_guard<std::mutex> lock(mutex_);
      finishes_.push_back({Terminated, Discard});
    }
    if (OnFinish) OnFinish(Thread);
  }
  void MemorySizes(int32_t& WordRows, int64_t& PostingsSize) override {
    WordRows = 40000;
    PostingsSize = 0;
  }
  void FLash_Indx_Anal() override { Record("FLash_Indx_Anal"); }
  void FreeLiveWalkers() override { Record("FreeLiveWalkers"); }
  void Indx_Stop(bool Discard) override {
    Record("Indx_Stop");
    // The shared pointer keeps the run alive through the wait below, even when the slot lets go of
    // it meanwhile. An empty slot means there is nothing to stop.
    std::shared_ptr<TINDXThread> run = slots ? slots->Get(TIndxThreadSlot::Run) : nullptr;
    if (!run) return;
    // The request comes first and the wait second. The stop job calling this therefore ends after
    // the run has ended, or after the guard time. Discard is passed on and comes out again in the
    // run's New_Indx_Finish.
    run->RequestStop(Discard);
    run->WaitFor(kGuard);
  }
  void Indx_Uppars() override { Record("Indx_Uppars"); }
  bool IsDocsSaved() override { return docs_saved; }
  bool IsWordsSaved() override { return words_saved; }
  void StopMonitors() override { Record("StopMonitors"); }
  void FLash_Indx_Finish(int32_t NewMode, bool StopMonitors, bool Fast) override {
    // The flags become suffixes, so mode 0 with StopMonitors set and Fast clear is recorded as
    // "FLash_Indx_Finish 0 stop".
    Record("FLash_Indx_Finish " + std::to_string(NewMode) + (StopMonitors ? " stop" : "") +
           (Fast ? " fast" : ""));
  }
  void StatusSetMessage(std::string_view Text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    message_ = Text;
  }
  void StatusSetPhaseMessage(std::string_view Text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = Text;
  }
  void StatusUpdate() override {
    std::string phase;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A phase message wins over a plain one, and both are dropped once taken, so a text is shown
      // by one update. With neither set, an empty string is recorded, which still counts as an
      // update.
      phase = phase_.empty() ? message_ : phase_;
      shown_.push_back(phase);
      phase_.clear();
      message_.clear();
    }
    // Called after the lock is released and with a copy of the text, so the hook may stop a job or
    // read the records.
    if (on_status) on_status(phase);
  }
  TIndxIdleSettings IdleSettings() const override {
    // The values are read afresh on every call, so a threshold changed during a wait is seen the
    // next time the job asks.
    return {check_idle, idle_active, idle_passive};
  }
  bool IsActiveApplication() const override { return active_app; }
  int32_t CurrentWorkMode() const override { return work_mode; }
  platform::IdleMonitor* IdleMonitor() override { return no_monitor ? nullptr : monitor.get(); }
  TLogTo IndxLog() override { return TLogTo(&log_); }

  std::shared_ptr<platform::FakeIdleSource> source;
  std::unique_ptr<platform::IdleMonitor> monitor;

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  // Guards the record vectors and the two pending texts below. The script values above are atomics
  // and are read without it.
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> shown_;
  std::vector<FinishCall> finishes_;
  std::vector<double> waits_;
  std::vector<bool> wanted_;
  std::string message_;
  std::string phase_;
  TIndxLog log_;
};

// The test thread is the main thread: a queue dispatcher is installed, so
// status updates and completion steps run here while the test waits.
class IndxThreadTest : public ::testing::Test {
 protected:
  // The dispatcher has to be in place before a job starts, since jobs send their status updates
  // through it.
  void SetUp() override {
    dispatcher_ = std::make_shared<platform::QueueDispatcher>();
    platform::InstallMainDispatcher(dispatcher_);
    host_.slots = &slots_;
  }
  void TearDown() override {
    // A job still running (a stop job finishing, or a failed test) is asked
    // to stop, so that it lets go of the host before the host goes.
    for (auto& job : jobs_) {
      if (!job->Finished()) job->Terminate();
      // The wait also runs the completion steps queued for this thread, so the dispatcher is
      // removed only after this loop.
      EXPECT_TRUE(job->WaitFor(kGuard)) << "a job did not end";
    }
    jobs_.clear();
    platform::InstallMainDispatcher(nullptr);
  }

  // What a starter does: create suspended, fill the slot, set the fields,
  // resume. Null when the slot rule refused the job.
  std::shared_ptr<TINDXThread> Start(Mode mode, int32_t work_mode = 3, bool discard = false,
                                     TINDXThread::TOnTerminate done = nullptr) {
    auto job = TINDXThread::Create(host_, true, mode, std::move(done));
    // The slot is filled while the job is still suspended, because TryFill refuses a job that was
    // already resumed. A refused job is dropped here without having run.
    if (!slots_.TryFill(job)) return nullptr;
    // Plain fields are set before Resume, so the job's thread finds them complete from its first
    // step.
    job->WorkMode = work_mode;
    job->Discard = discard;
    EXPECT_TRUE(job->Resume());
    // Kept for TearDown, which stops and waits for jobs that a test left running.
    jobs_.push_back(job);
    return job;
  }

  bool WaitUntil(const std::function<bool()>& done) {
    // Polls done while running the work queued for this thread. A plain sleep would hold up the
    // status updates that done is often waiting for. Gives false once the guard time is over.
    return platform::WaitServingMainThread(done, kGuard);
  }

  // True once the status line showed text.
  bool WaitShown(const std::string& text) {
    return WaitUntil([&] {
      // Searches the whole history and not just the last text, so a message that was quickly
      // replaced still counts.
      for (const std::string& s : host_.Shown())
        if (s == text) return true;
      return false;
    });
  }

  std::shared_ptr<platform::QueueDispatcher> dispatcher_;
  FakeHost host_;
  TIndxThreadSlots slots_;
  // Declared after host_ and slots_, so it is destroyed before them and the jobs do not outlast
  // what they refer to.
  std::vector<std::shared_ptr<TINDXThread>> jobs_;
};

// ---- idle wait ----

struct IdleMessageCase {
  // With the default thresholds, an active application gives 5000 ms and so 5 seconds, a passive
  // one 30000 ms and so 30.
  bool active_app;
  int shown_seconds;
  bool discard;
};

class IdleWaitMessageTest : public IndxThreadTest,
                            public ::testing::WithParamInterface<IdleMessageCase> {};

// The run pauses inside its first INSERT, so five scripted documents still give a single insert.
// The stop must end that pause, reach New_Indx_Finish as terminated and carry the stop job's
// Discard with it.
TEST_P(IdleWaitMessageTest, WaitShowsTheThresholdOfTheApplicationStateAndAStopEndsTheRun) {
  const IdleMessageCase c = GetParam();
  host_.active_app = c.active_app;
  host_.docs = 5;
  auto run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  // Seeing the message proves that the run got as far as its pause before the stop job is started.
  ASSERT_TRUE(WaitShown(WaitMessage(c.shown_seconds)));

  auto stop = Start(Mode::Stop, 0, c.discard);
  ASSERT_TRUE(stop);
  ASSERT_TRUE(stop->WaitFor(kGuard));
  // The stop job waited for the run, completion step included.
  EXPECT_TRUE(run->Finished());
  // The stop job's own slot has to be free as well, not just that of the run.
  EXPECT_TRUE(slots_.Empty(TIndxThreadSlots::kAllSlots));

  auto finishes = host_.Finishes();
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_TRUE(finishes[0].terminated);
  EXPECT_EQ(finishes[0].discard, c.discard);
  std::vector<std::string> calls = host_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "INSERT"), 1) << "no document after the stop";
  EXPECT_EQ(host_.WantedAtInsert(), std::vector<bool>{true});
  EXPECT_EQ(host_.Shown().back(), "Finish Indexing...");
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, IdleWaitMessageTest,
                         ::testing::Values(IdleMessageCase{true, 5, false},
                                           IdleMessageCase{false, 30, true}));

TEST_F(IndxThreadTest, StopEndsALongIdleWaitAtOnce) {
  host_.idle_active = 60000;
  host_.docs = 5;
  auto run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  ASSERT_TRUE(WaitShown(WaitMessage(60)));
  // The threshold is 60 seconds, so a run that sat out its wait would exceed the 30 second limits
  // below.
  const auto stopped_at = Clock::now();
  ASSERT_TRUE(Start(Mode::Stop));
  ASSERT_TRUE(run->WaitFor(kGuard));
  EXPECT_LT(Clock::now() - stopped_at, 30s);
  ASSERT_EQ(host_.Waits().size(), 1u);
  // IdleWait reports seconds; a value under 30 shows that the wait was cut short and did not run
  // its full 60.
  EXPECT_LT(host_.Waits()[0], 30.0);
}

TEST_F(IndxThreadTest, StopRequestedJustBeforeTheWaitIsNotLost) {
  // The stop arrives while the wait message is being shown, after the wait
  // looked at the stop flag and before it starts waiting.
  host_.idle_active = 60000;
  host_.docs = 5;
  std::shared_ptr<TINDXThread> run;
  // The hook runs on the main thread, which serves updates only once it waits. By then Start has
  // returned and run is set; the test for null covers an update that comes earlier.
  host_.on_status = [&](const std::string& phase) {
    if (phase == WaitMessage(60) && run) run->Terminate();
  };
  // Start assigns to the variable the hook holds by reference, so no second variable may be used
  // for the job here.
  run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  const auto started = Clock::now();
  ASSERT_TRUE(run->WaitFor(kGuard));
  EXPECT_LT(Clock::now() - started, 30s);
  ASSERT_EQ(host_.Finishes().size(), 1u);
  EXPECT_TRUE(host_.Finishes()[0].terminated);
}

TEST_F(IndxThreadTest, SettingsChangeEndsTheWaitAndNewThresholdsApply) {
  host_.idle_active = 60000;
  host_.docs = 1;
  // Created under the shared name before the run starts, so that Set below reaches the wait of the
  // run.
  platform::NamedEvent idle_event = platform::NamedEvent::Create(kIdleEventName, false, false);
  auto run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  ASSERT_TRUE(WaitShown(WaitMessage(60)));

  // The settings job stores the new values, then sets the event.
  host_.idle_active = 1000;
  idle_event.Set();
  ASSERT_TRUE(WaitShown(WaitMessage(1)));
  // The user leaves the keyboard: the next look finds the machine idle.
  host_.source->Advance(2000);
  host_.monitor->SampleNow();
  ASSERT_TRUE(run->WaitFor(kGuard));

  ASSERT_EQ(host_.Finishes().size(), 1u);
  EXPECT_FALSE(host_.Finishes()[0].terminated) << "the crawl ran to its end";
  ASSERT_EQ(host_.Waits().size(), 1u);
  EXPECT_LT(host_.Waits()[0], 30.0);
}

TEST_F(IndxThreadTest, TurningIdleCheckingOffEndsTheWait) {
  host_.idle_active = 60000;
  host_.docs = 1;
  platform::NamedEvent idle_event = platform::NamedEvent::Create(kIdleEventName, false, false);
  auto run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  ASSERT_TRUE(WaitShown(WaitMessage(60)));
  // As with a new threshold, the value is stored before the event is set; otherwise the woken wait
  // could read the old setting and go on waiting.
  host_.check_idle = false;
  idle_event.Set();
  ASSERT_TRUE(run->WaitFor(kGuard));
  ASSERT_EQ(host_.Finishes().size(), 1u);
  // Ending the pause is not a stop: the single document is finished and the crawl ends normally.
  EXPECT_FALSE(host_.Finishes()[0].terminated);
}

struct NoWaitCase {
  const char* name;
  Mode mode;
  int32_t work_mode;
  // Changes the host after the common set-up and before the job starts, so it may also replace the
  // monitor.
  std::function<void(FakeHost&)> arrange;
};

class NoIdleWaitTest : public IndxThreadTest, public ::testing::WithParamInterface<NoWaitCase> {};

// Three documents must give three answers of not wanting to wait and three waits of exactly 0.0.
// The thresholds are 60 seconds for both application states, so one message text is enough to look
// for.
TEST_P(NoIdleWaitTest, JobNeverPauses) {
  const NoWaitCase& c = GetParam();
  host_.idle_active = 60000;
  host_.idle_passive = 60000;
  host_.docs = 3;
  c.arrange(host_);
  auto job = Start(c.mode, c.work_mode);
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->WaitFor(kGuard));
  EXPECT_EQ(host_.WantedAtInsert(), std::vector<bool>(3, false));
  EXPECT_EQ(host_.Waits(), std::vector<double>(3, 0.0));
  for (const std::string& s : host_.Shown()) EXPECT_NE(s, WaitMessage(60));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoIdleWaitTest,
    ::testing::Values(
        NoWaitCase{"LiveChanges", Mode::LiveQueue, 0, [](FakeHost& h) { h.work_mode = 1; }},
        NoWaitCase{"IdleCheckingOff", Mode::IndexingRun, 3,
                   [](FakeHost& h) { h.check_idle = false; }},
        NoWaitCase{"UserIdleLongEnough", Mode::IndexingRun, 3,
                   [](FakeHost& h) {
                     // 61000 ms is past the threshold of 60000, so the user already counts as away
                     // at the first document.
                     h.source->Advance(61000);
                     h.monitor->SampleNow();
                   }},
        NoWaitCase{"SourceFails", Mode::IndexingRun, 3,
                   [](FakeHost& h) {
                     // Without an idle time to go by, the job carries on. Pausing would leave it
                     // waiting for an answer that may not come.
                     h.source->SetFailing(true);
                     h.monitor->SampleNow();
                   }},
        NoWaitCase{"NoSource", Mode::IndexingRun, 3, [](FakeHost& h) { h.ResetMonitor(false); }},
        NoWaitCase{"NoMonitor", Mode::IndexingRun, 3, [](FakeHost& h) { h.no_monitor = true; }}),
    [](const ::testing::TestParamInfo<NoWaitCase>& info) { return info.param.name; });

// The third argument of GetIdleTime is the value returned when there is no answer, and failed
// tells the two cases apart. Before most calls failed is preset to the opposite of what is
// expected, which shows that the call writes it.
TEST(GetIdleTimeTest, ReadsTheMonitorAndFailsWithoutAnAnswer) {
  auto source = std::make_shared<platform::FakeIdleSource>();
  platform::IdleMonitor monitor(platform::MakeSharedSource(source), 0ms);
  source->Advance(1234);
  monitor.SampleNow();
  bool failed = true;
  EXPECT_EQ(GetIdleTime(&monitor, failed, -7), 1234);
  EXPECT_FALSE(failed);

  source->SetFailing(true);
  monitor.SampleNow();
  // The good sample of 1234 must not linger: once the source fails, the fallback of -7 is
  // returned.
  EXPECT_EQ(GetIdleTime(&monitor, failed, -7), -7);
  EXPECT_TRUE(failed);

  failed = false;
  // A null monitor is accepted and treated like one that has no answer.
  EXPECT_EQ(GetIdleTime(nullptr, failed, 5), 5);
  EXPECT_TRUE(failed);
  platform::IdleMonitor no_source(nullptr, 0ms);
  failed = false;
  EXPECT_EQ(GetIdleTime(&no_source, failed, 5), 5);
  EXPECT_TRUE(failed);
}

// ---- job algorithms ----

struct RunCase {
  const char* name;
  bool start_ok;
  int docs;
  std::vector<std::string> calls;
  // True when the start fails or the first step finds nothing, false when the crawl used up its
  // items.
  bool terminated;
};

class RunJobTest : public IndxThreadTest, public ::testing::WithParamInterface<RunCase> {};

// Whatever happens on the way, New_Indx_Finish has to come last and exactly once. With 3 documents
// FIRST_STEP fetches the first, so GO follows each INSERT and its third call ends the crawl. Work
// mode 2 appears in the recorded start call.
TEST_P(RunJobTest, RunAlwaysEndsThroughNewIndxFinish) {
  const RunCase& c = GetParam();
  host_.start_ok = c.start_ok;
  host_.docs = c.docs;
  host_.source->Advance(100000);  // the user is away: no pauses
  host_.monitor->SampleNow();
  auto run = Start(Mode::IndexingRun, 2);
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->WaitFor(kGuard));
  EXPECT_EQ(host_.Calls(), c.calls);
  ASSERT_EQ(host_.Finishes().size(), 1u);
  EXPECT_EQ(host_.Finishes()[0].terminated, c.terminated);
  EXPECT_FALSE(host_.Finishes()[0].discard);
  EXPECT_EQ(host_.Shown().back(), "Finish Indexing...");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunJobTest,
    ::testing::Values(
        RunCase{"StartFails", false, 3, {"New_Indx_Start 2", "New_Indx_Finish"}, true},
        RunCase{"CrawlFindsNothing",
                true,
                0,
                {"New_Indx_Start 2", "FIRST_STEP", "New_Indx_Finish"},
                true},
        RunCase{"CrawlRunsToItsEnd",
                true,
                3,
                {"New_Indx_Start 2", "FIRST_STEP", "INSERT", "GO", "INSERT", "GO", "INSERT", "GO",
                 "New_Indx_Finish"},
                false}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// A live job skips New_Indx_Start, FIRST_STEP and New_Indx_Finish. Two documents take three GO
// calls, the last one finding the queue empty, and the walkers are freed once at the end.
TEST_F(IndxThreadTest, LiveQueueJobServesTheQueueAndWritesNothing) {
  host_.work_mode = 1;
  host_.docs = 2;
  auto job = Start(Mode::LiveQueue, 0);
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->WaitFor(kGuard));
  EXPECT_EQ(host_.Calls(), (std::vector<std::string>{"FLash_Indx_Anal", "GO", "INSERT", "GO",
                                                     "INSERT", "GO", "FreeLiveWalkers"}));
  EXPECT_TRUE(host_.Finishes().empty());
}

// A record queued as the live job finds the queue empty (its report found
// the slot taken and woke the job): the same job serves it in a second pass,
// from the duplicate test on, and ends once; a stop that comes with the wake
// ends the job without that pass.
struct LiveWakeCase {
  const char* name;
  bool stop;
  std::vector<std::string> calls;
};

class LiveWakeTest : public IndxThreadTest, public ::testing::WithParamInterface<LiveWakeCase> {};

TEST_P(LiveWakeTest, RecordQueuedAsThePassEndsIsServedByTheSameJob) {
  const LiveWakeCase& c = GetParam();
  host_.work_mode = 1;
  host_.docs = 1;
  // Lets the hook queue a record once. Without it each empty answer would refill the queue and the
  // job would not end.
  bool queued = false;  // job thread only
  host_.on_empty = [&](TINDXThread* Thread) {
    if (queued) return;
    queued = true;
    host_.docs = 1;
    // The stop is requested before the wake, so the job finds both when its pass ends and the stop
    // has to win.
    if (c.stop) Thread->RequestStop(false);
    Thread->WakeLive();
  };
  // A plain int is enough, because the handler runs on this thread while WaitFor serves it.
  int completions = 0;
  auto job =
      Start(Mode::LiveQueue, 0, false, [&](const std::shared_ptr<TINDXThread>&) { ++completions; });
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->WaitFor(kGuard));
  EXPECT_EQ(host_.Calls(), c.calls);
  // Two passes are still one job, so its completion step runs once.
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(slots_.Busy(TIndxThreadSlot::Run));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveWakeTest,
    ::testing::Values(LiveWakeCase{"Woken",
                                   false,
                                   {"FLash_Indx_Anal", "GO", "INSERT", "GO", "FLash_Indx_Anal",
                                    "GO", "INSERT", "GO", "FreeLiveWalkers"}},
                      LiveWakeCase{"WokenAndStopped",
                                   true,
                                   {"FLash_Indx_Anal", "GO", "INSERT", "GO", "FreeLiveWalkers"}}),
    [](const ::testing::TestParamInfo<LiveWakeCase>& info) { return info.param.name; });

struct SaveCase {
  const char* name;
  int32_t work_mode;
  bool docs_saved;
  bool words_saved;
  bool saves;
};

class SaveJobTest : public IndxThreadTest, public ::testing::WithParamInterface<SaveCase> {};

// Saving needs live mode, here 1, and at least one of documents or words unsaved. Otherwise the
// job ends without an engine call or a status update, as in mode 3 with both unsaved.
TEST_P(SaveJobTest, SavesOnlyUnsavedLiveChanges) {
  const SaveCase& c = GetParam();
  host_.work_mode = c.work_mode;
  host_.docs_saved = c.docs_saved;
  host_.words_saved = c.words_saved;
  auto job = Start(Mode::SaveLiveChanges, 0);
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->WaitFor(kGuard));
  if (c.saves) {
    EXPECT_EQ(host_.Calls(),
              (std::vector<std::string>{"StopMonitors", "FLash_Indx_Finish 0 stop"}));
    // A save updates the status line twice; the case without work leaves it alone.
    EXPECT_EQ(host_.Shown().size(), 2u);
  } else {
    EXPECT_TRUE(host_.Calls().empty());
    EXPECT_TRUE(host_.Shown().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveJobTest,
                         ::testing::Values(SaveCase{"NothingChanged", 1, true, true, false},
                                           SaveCase{"NotInLiveMode", 3, false, false, false},
                                           SaveCase{"DocumentsUnsaved", 1, false, true, true},
                                           SaveCase{"WordsUnsaved", 1, true, false, true}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                           return info.param.name;
                         });

// ---- completion on the main thread ----

TEST_F(IndxThreadTest, CompletionHandlersRunOnTheMainThreadAfterTheirSlotWasCleared) {
  struct Seen {
    std::thread::id thread;
    // Starts as true, and the sender as null, so a handler that does not run cannot pass the
    // checks.
    bool slot_busy = true;
    TINDXThread* sender = nullptr;
    int calls = 0;
  };
  // One job for each slot. The save job shares the Run slot and finds nothing unsaved with the
  // host's defaults, so it ends without work.
  const std::pair<Mode, TIndxThreadSlot> jobs[] = {{Mode::ApplySettings, TIndxThreadSlot::Settings},
                                                   {Mode::SaveLiveChanges, TIndxThreadSlot::Run},
                                                   {Mode::Stop, TIndxThreadSlot::Stop}};
  for (auto [mode, slot] : jobs) {
    SCOPED_TRACE(static_cast<int>(mode));
    Seen seen;
    // The copy slot = slot is needed because C++17 does not let a lambda capture a structured
    // binding by name.
    auto job = Start(mode, 0, false, [&, slot = slot](const std::shared_ptr<TINDXThread>& sender) {
      seen.thread = std::this_thread::get_id();
      seen.slot_busy = slots_.Busy(slot);
      seen.sender = sender.get();
      ++seen.calls;
    });
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->WaitFor(kGuard));
    // Checked straight after WaitFor, so this also holds WaitFor to returning after the completion
    // handler has run and not merely after the thread has ended.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_FALSE(seen.slot_busy);
    EXPECT_EQ(seen.sender, job.get());
  }
}

TEST_F(IndxThreadTest, UnknownJobCodeEndsAtOnceWithoutASlot) {
  bool done = false;
  auto job =
      TINDXThread::Create(host_, true, static_cast<Mode>(3), [&](const auto&) { done = true; });
  EXPECT_FALSE(slots_.TryFill(job));
  ASSERT_TRUE(job->Resume());
  EXPECT_FALSE(job->Resume()) << "a job starts once";
  ASSERT_TRUE(job->WaitFor(kGuard));
  // Even a code that stands for no work gets its completion handler called.
  EXPECT_TRUE(done);
  EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(IndxThreadTest, JobObjectOutlivesItsThreadForEveryHolder) {
  // A stopper that took the job from its slot can still use it after the job
  // ended and the slot let go of it.
  host_.source->Advance(100000);
  host_.monitor->SampleNow();
  auto job = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(job);
  // Taken while the run is in its slot; after the two releases below this is the test's one
  // remaining hold on the job.
  std::shared_ptr<TINDXThread> held = slots_.Get(TIndxThreadSlot::Run);
  ASSERT_TRUE(job->WaitFor(kGuard));
  jobs_.clear();
  job.reset();
  EXPECT_FALSE(slots_.Busy(TIndxThreadSlot::Run));
  ASSERT_TRUE(held);
  // The thread is gone, but the object still records the request, and WaitFor(0ms) answers true
  // without any waiting.
  held->RequestStop(true);
  EXPECT_TRUE(held->IsTerminated());
  EXPECT_TRUE(held->WaitFor(0ms));
}

// ---- "zelmar_indx_thread_state" ----

class ThreadStateTest : public IndxThreadTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(ThreadStateTest, SignalledWhileTheJobRunsAndGoneAfterIt) {
  // Matches the engine's mode to the job: 1 for the live queue, 3 for a run.
  host_.work_mode = GetParam() == Mode::LiveQueue ? 1 : 3;
  host_.docs = 1;
  host_.source->Advance(100000);
  host_.monitor->SampleNow();
  std::atomic<bool> seen_signalled{false};
  host_.on_insert = [&](TINDXThread*) {
    // Looked at from the job's thread during an insert. The opened event is a temporary and is
    // gone at the end of the statement, so it does not add to the holders counted after the job.
    seen_signalled = platform::NamedEvent::Open(kThreadStateEventName).IsSignalled();
  };
  auto job = Start(GetParam(), 3);
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->WaitFor(kGuard));
  EXPECT_TRUE(seen_signalled);
  // With no other holder, the job has to give up its own hold on the event before WaitFor returns.
  EXPECT_EQ(platform::NamedEvent::HolderCount(kThreadStateEventName), 0);
}

INSTANTIATE_TEST_SUITE_P(RunAndLive, ThreadStateTest,
                         ::testing::Values(Mode::IndexingRun, Mode::LiveQueue));

TEST_F(IndxThreadTest, ThreadStateOfAnExistingEventIsSetByTheRunAndResetByTheStop) {
  // The converter library holds the event, left reset by an earlier stop.
  platform::NamedEvent converter = platform::NamedEvent::Create(kThreadStateEventName, true, false);
  host_.idle_active = 60000;
  host_.docs = 5;
  std::atomic<bool> seen_signalled{false};
  host_.on_insert = [&](TINDXThread*) { seen_signalled = converter.IsSignalled(); };
  auto run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  ASSERT_TRUE(WaitShown(WaitMessage(60)));
  EXPECT_TRUE(seen_signalled);
  EXPECT_TRUE(converter.IsSignalled());

  ASSERT_TRUE(Start(Mode::Stop));
  ASSERT_TRUE(run->WaitFor(kGuard));
  EXPECT_FALSE(converter.IsSignalled()) << "the converter is asked to give up";
  // The one holder left is converter in this test; the run has let go of its own.
  EXPECT_EQ(platform::NamedEvent::HolderCount(kThreadStateEventName), 1);
}

// ---- slots ----

struct SlotCase {
  const char* name;
  std::vector<Mode> occupied;
  Mode offered;
  // Passed to TryFill as its second argument. When true, a busy settings slot no longer refuses a
  // run.
  bool ignore_up_pars;
  bool accepted;
};

class SlotRuleTest : public IndxThreadTest, public ::testing::WithParamInterface<SlotCase> {};

// The jobs here are created but not resumed, so the occupied slots cannot empty themselves while
// the rule is tested.
TEST_P(SlotRuleTest, BusySlotsRefuseTheJob) {
  const SlotCase& c = GetParam();
  for (Mode m : c.occupied)
    ASSERT_TRUE(slots_.TryFill(TINDXThread::Create(host_, true, m, nullptr)));
  auto job = TINDXThread::Create(host_, true, c.offered, nullptr);
  EXPECT_EQ(slots_.TryFill(job, c.ignore_up_pars), c.accepted);
  TIndxThreadSlot slot;
  ASSERT_TRUE(TIndxThreadSlots::SlotOf(c.offered, slot));
  // Checks both outcomes: an accepted job is in its slot, and a refused one has not displaced what
  // was there.
  EXPECT_EQ(slots_.Get(slot) == job, c.accepted);
}

// A run or live job is refused while any slot is busy, and a save job by the run and stop slots
// but not by settings. Stop and settings jobs are refused by their own kind and may start beside a
// run. Live, save and run jobs share one slot, which is why a live job can stand for a busy run.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotRuleTest,
    ::testing::Values(
        SlotCase{"RunFree", {}, Mode::IndexingRun, false, true},
        SlotCase{"RunWhileRun", {Mode::LiveQueue}, Mode::IndexingRun, false, false},
        SlotCase{"RunWhileStop", {Mode::Stop}, Mode::IndexingRun, false, false},
        SlotCase{"RunWhileSettings", {Mode::ApplySettings}, Mode::IndexingRun, false, false},
        SlotCase{"RebuildOfTheSettingsJob", {Mode::ApplySettings}, Mode::IndexingRun, true, true},
        SlotCase{"LiveWhileRun", {Mode::IndexingRun}, Mode::LiveQueue, false, false},
        SlotCase{"LiveWhileStop", {Mode::Stop}, Mode::LiveQueue, false, false},
        SlotCase{"LiveWhileSettings", {Mode::ApplySettings}, Mode::LiveQueue, false, false},
        SlotCase{"SaveWhileRun", {Mode::LiveQueue}, Mode::SaveLiveChanges, false, false},
        SlotCase{"SaveWhileStop", {Mode::Stop}, Mode::SaveLiveChanges, false, false},
        SlotCase{"SaveWhileSettings", {Mode::ApplySettings}, Mode::SaveLiveChanges, false, true},
        SlotCase{"StopWhileRun", {Mode::IndexingRun}, Mode::Stop, false, true},
        SlotCase{"StopWhileStop", {Mode::Stop}, Mode::Stop, false, false},
        SlotCase{"SettingsWhileRunAndStop",
                 {Mode::IndexingRun, Mode::Stop},
                 Mode::ApplySettings,
                 false,
                 true},
        SlotCase{
            "SettingsWhileSettings", {Mode::ApplySettings}, Mode::ApplySettings, false, false}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

// RunBusy takes a job code that is not to count. With 6 a live job in the slot is overlooked while
// a run or a save is still reported; with 0 all three count as busy.
TEST_F(IndxThreadTest, RunBusyLooksAtTheRunSlotsJob) {
  EXPECT_FALSE(slots_.RunBusy(0));
  const struct {
    Mode running;
    int32_t except;
    bool busy;
  } cases[] = {{Mode::LiveQueue, 6, false},
               {Mode::LiveQueue, 0, true},
               {Mode::IndexingRun, 6, true},
               {Mode::SaveLiveChanges, 6, true}};
  for (const auto& c : cases) {
    TIndxThreadSlots slots;
    auto job = TINDXThread::Create(host_, true, c.running, nullptr);
    ASSERT_TRUE(slots.TryFill(job));
    EXPECT_EQ(slots.RunBusy(c.except), c.busy)
        << static_cast<int>(c.running) << " except " << c.except;
    // Clear needs the job as well as the slot and succeeds because this job is the one held there.
    EXPECT_TRUE(slots.Clear(TIndxThreadSlot::Run, job.get()));
    EXPECT_FALSE(slots.RunBusy(0));
  }
}

TEST_F(IndxThreadTest, ResumedJobAndAForeignClearAreRefused) {
  auto other = TINDXThread::Create(host_, true, Mode::IndexingRun, nullptr);
  auto job = TINDXThread::Create(host_, true, Mode::IndexingRun, nullptr);
  ASSERT_TRUE(slots_.TryFill(job));
  // A job that is not in the slot cannot clear it. Otherwise a late finisher could throw out its
  // successor.
  EXPECT_FALSE(slots_.Clear(TIndxThreadSlot::Run, other.get()));
  EXPECT_TRUE(slots_.Busy(TIndxThreadSlot::Run));
  EXPECT_TRUE(slots_.Clear(TIndxThreadSlot::Run, job.get()));

  auto started = TINDXThread::Create(host_, true, static_cast<Mode>(3), nullptr);
  ASSERT_TRUE(started->Resume());
  ASSERT_TRUE(started->WaitFor(kGuard));
  auto late = TINDXThread::Create(host_, true, Mode::Stop, nullptr);
  // The stop job really runs, although it has no slot. Indx_Stop finds no run in the slots and
  // returns at once, so the job ends quickly.
  ASSERT_TRUE(late->Resume());
  EXPECT_FALSE(slots_.TryFill(late)) << "a resumed job would never leave its slot";
  ASSERT_TRUE(late->WaitFor(kGuard));
}

TEST_F(IndxThreadTest, ConcurrentStartersFillASlotOnce) {
  constexpr int kStarters = 8;
  for (int round = 0; round < 50; ++round) {
    TIndxThreadSlots slots;
    std::atomic<int> accepted{0};
    // Holds the threads back until all are created, so that their TryFill calls overlap as much as
    // possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i) {
      starters.emplace_back([&, i] {
        // Odd threads offer a run and even ones a live job. Both kinds want the Run slot, so one
        // winner is expected among all eight.
        auto job =
            TINDXThread::Create(host_, true, i % 2 ? Mode::IndexingRun : Mode::LiveQueue, nullptr);
        while (!go) std::this_thread::yield();
        if (slots.TryFill(job)) ++accepted;
      });
    }
    go = true;
    // All threads are joined before accepted is read and before slots, which they use by
    // reference, is destroyed at the end of the round.
    for (auto& t : starters) t.join();
    ASSERT_EQ(accepted, 1) << "round " << round;
  }
}

TEST_F(IndxThreadTest, FillWhenFreeWaitsForTheRunningSettingsJob) {
  auto first = TINDXThread::Create(host_, true, Mode::ApplySettings, nullptr);
  ASSERT_TRUE(slots_.TryFill(first));
  auto second = TINDXThread::Create(host_, true, Mode::ApplySettings, nullptr);
  // A timeout of zero makes this a single try, which the first job in the slot turns down.
  EXPECT_FALSE(slots_.FillWhenFree(second, false, 0ms));

  std::atomic<bool> filled{false};
  std::thread starter([&] { filled = slots_.FillWhenFree(second, false, kGuard); });
  // Gives the starter time to reach its wait. If it is slower than that, the check below still
  // holds, because the first job keeps the slot until Clear.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(filled);
  EXPECT_TRUE(slots_.Clear(TIndxThreadSlot::Settings, first.get()));
  // The join comes before the check, so filled holds the final result of FillWhenFree.
  starter.join();
  EXPECT_TRUE(filled);
  EXPECT_EQ(slots_.Get(TIndxThreadSlot::Settings), second);
}

TEST_F(IndxThreadTest, WaitUntilEmptyReturnsWhenTheJobsHaveEnded) {
  host_.idle_active = 60000;
  host_.docs = 5;
  auto run = Start(Mode::IndexingRun, 3);
  ASSERT_TRUE(run);
  ASSERT_TRUE(WaitShown(WaitMessage(60)));
  // The run is still pausing, so a check without waiting must answer false.
  EXPECT_FALSE(slots_.WaitUntilEmpty(TIndxThreadSlots::kAllSlots, 0ms));
  // An apply-settings job waits for the run and stop slots, not its own.
  auto settings = TINDXThread::Create(host_, true, Mode::ApplySettings, nullptr);
  // This job is not resumed, so its slot stays busy for the rest of the test and shows whether the
  // wait below looks at the slots it was given.
  ASSERT_TRUE(slots_.TryFill(settings));
  ASSERT_TRUE(Start(Mode::Stop));
  EXPECT_TRUE(
      slots_.WaitUntilEmpty(TIndxThreadSlots::kRunSlot | TIndxThreadSlots::kStopSlot, kGuard));
  EXPECT_TRUE(slots_.Busy(TIndxThreadSlot::Settings));
  // The suspended job will not end by itself, so the test empties its slot by hand.
  EXPECT_TRUE(slots_.Clear(TIndxThreadSlot::Settings, settings.get()));
}

}  // namespace
