/*
 * Checks how a monitor turns samples of the user's idle time into a published value and into
 * active or idle calls to watchers. Most tests drive a fake clock; with a period of 0 nothing is
 * sampled in the background, so a change shows up after SampleNow. A watcher supplies its own
 * threshold, is told its state when it registers and again when that state changes, and stays
 * registered while the returned Watch object lives. One test runs the real helper thread and the
 * last one tries to open an X11 source.
 */
#include "platform/idle_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::FakeIdleSource;
using platform::IdleMonitor;

// A monitor without a helper thread over a fake clock that the test drives.
struct SteppedMonitor {
  std::shared_ptr<FakeIdleSource> clock = std::make_shared<FakeIdleSource>();
  // Members are initialised in order of declaration, so clock must stay before monitor, whose
  // initialiser reads it.
  IdleMonitor monitor{platform::MakeSharedSource(clock), std::chrono::milliseconds(0)};
};

TEST(IdleMonitor, PublishesTheSampledIdleTime) {
  SteppedMonitor m;
  EXPECT_TRUE(m.monitor.IsAvailable());
  EXPECT_EQ(m.monitor.IdleMilliseconds(), 0);
  m.clock->Advance(1500);
  EXPECT_EQ(m.monitor.IdleMilliseconds(), 0);  // not sampled yet
  m.monitor.SampleNow();
  EXPECT_EQ(m.monitor.IdleMilliseconds(), 1500);
  m.clock->Input();
  m.clock->Advance(20);
  m.monitor.SampleNow();
  EXPECT_EQ(m.monitor.IdleMilliseconds(), 20);
  m.clock->SetFailing(true);
  m.monitor.SampleNow();
  EXPECT_EQ(m.monitor.IdleMilliseconds(), std::nullopt);
}

TEST(IdleMonitor, WithoutASourceItIsNotAvailableAndNobodyWaits) {
  IdleMonitor monitor(nullptr);
  EXPECT_FALSE(monitor.IsAvailable());
  EXPECT_EQ(monitor.IdleMilliseconds(), std::nullopt);
  std::vector<bool> told;
  auto watch =
      monitor.WatchActivity([] { return 5000; }, [&](bool active) { told.push_back(active); });
  monitor.SampleNow();
  // There is exactly one call over registration and sampling, and it says idle, so code that waits
  // for the user to stop is not held up without a source.
  EXPECT_EQ(told, (std::vector<bool>{false}));
}

TEST(IdleMonitor, WatchersAreToldWhenTheUserBecomesActiveOrIdleForTheirThreshold) {
  SteppedMonitor m;
  std::atomic<std::int64_t> required{5000};
  std::vector<bool> told;
  auto watch = m.monitor.WatchActivity([&] { return required.load(); },
                                       [&](bool active) { told.push_back(active); });
  EXPECT_EQ(told, (std::vector<bool>{true}));  // idle 0 < 5000: told at once

  struct Step {
    const char* what;
    std::int64_t advance;
    bool input;
    std::int64_t required;
    std::vector<bool> told_after;
  } steps[] = {
      {"still typing", 1000, true, 5000, {true}},
      {"idle 4999 ms", 4999, false, 5000, {true}},
      {"idle 5000 ms: idle enough", 1, false, 5000, {true, false}},
      {"another application is active: 30 s wanted", 0, false, 30000, {true, false, true}},
      {"idle checking turned off", 0, false, 0, {true, false, true, false}},
      {"a key while checking is off", 0, true, 0, {true, false, true, false}},
      {"checking on again", 0, false, 5000, {true, false, true, false, true}},
  };
  // The steps build on one another. Active means idle < required: 4999 < 5000 still counts, 5000
  // does not, and 5000 < 30000 does again. With 0 required no idle time is below it, so even a key
  // press reports nothing.
  for (const Step& s : steps) {
    m.clock->Advance(s.advance);
    if (s.input) m.clock->Input();
    required = s.required;
    m.monitor.SampleNow();
    EXPECT_EQ(told, s.told_after) << s.what;
  }
  // A failing source counts as idle (never wait).
  m.clock->SetFailing(true);
  m.monitor.SampleNow();
  EXPECT_EQ(told.back(), false);
}

TEST(IdleMonitor, AStoppedWatchIsNeverCalledAgain) {
  SteppedMonitor m;
  int calls = 0;
  {
    auto watch = m.monitor.WatchActivity([] { return 100; }, [&](bool) { ++calls; });
    IdleMonitor::Watch moved = std::move(watch);  // a moved watch stays one watch
    m.clock->Advance(200);
    m.monitor.SampleNow();
    // One call came at registration with idle 0, the other when 200 passed the threshold of 100.
    EXPECT_EQ(calls, 2);
  }
  // Input brings idle back to 0, which a live watch would report as active, a third call.
  m.clock->Input();
  m.monitor.SampleNow();
  EXPECT_EQ(calls, 2);
}

TEST(IdleMonitor, TheHelperThreadKeepsTheFlagUpToDate) {
  // The engine's use: the helper sets an "idle wait wanted" flag that the
  // per-character check reads with one atomic load.
  auto clock = std::make_shared<FakeIdleSource>();
  // Declared before monitor and watch so that it outlives them, as the helper thread writes to it.
  std::atomic<bool> wait_wanted{false};
  IdleMonitor monitor(platform::MakeSharedSource(clock), std::chrono::milliseconds(1));
  auto watch =
      monitor.WatchActivity([] { return 5000; }, [&](bool active) { wait_wanted = active; });
  EXPECT_TRUE(wait_wanted);
  clock->Advance(10000);
  while (wait_wanted) std::this_thread::yield();  // the helper notices by itself
  // Read right after the flag drops, so this counts on the sample being published before watchers
  // are told.
  EXPECT_EQ(monitor.IdleMilliseconds(), 10000);
}

TEST(X11IdleSource, NoDisplayMeansNoSource) {
  const char* saved = std::getenv("DISPLAY");
  std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  unsetenv("DISPLAY");
  EXPECT_EQ(platform::OpenX11IdleSource(), nullptr);
  setenv("DISPLAY", ":31999", 1);  // no server there
  EXPECT_EQ(platform::OpenX11IdleSource(), nullptr);
  if (keep)
    setenv("DISPLAY", keep->c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
