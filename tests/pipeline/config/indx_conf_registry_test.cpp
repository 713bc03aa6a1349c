/*
 * Checks what TINDXCONF leaves in the registry and in the autostart folder, and what it reads back
 * from there. Tests build a configuration, call its methods, then reopen the key or build a second
 * configuration, so that a value has to pass through the store and not through a member. The
 * constructor argument sets the amount of work: with false the instance fills the program key,
 * registers itself for MAPI and looks for optional libraries; with true it leaves the program key
 * alone.
 */
#include <gtest/gtest.h>

#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "platform/dyn_lib.h"

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;

class ConfRegistryTest : public ConfTestEnv {
 protected:
  // Open does not create the key: the result is empty until a full configuration has made it, so a
  // test builds one first.
  static std::optional<RegKey> ProgramKey() {
    return RegKey::Open(RegRoot::CurrentUser, TINDXCONF::kProgramKey, RegAccess::ReadWrite);
  }
  static std::optional<RegKey> RunKey() {
    return RegKey::Open(RegRoot::CurrentUser, platform::kRunKey, RegAccess::ReadWrite);
  }
};

TEST_F(ConfRegistryTest, FirstStartWritesTimersStoppedAndHasNoWindowPlacement) {
  TINDXCONF conf(false);
  EXPECT_FALSE(conf.TimersStopped);
  EXPECT_FALSE(conf.WindowPosValid);
  auto key = ProgramKey();
  ASSERT_TRUE(key);
  // Comparing with a filled optional tells a stored false from a value that was never written.
  EXPECT_EQ(key->ReadBool("timers_stopped"), std::optional<bool>(false));
}

TEST_F(ConfRegistryTest, WindowPlacementRoundTripAndOneMissingValue) {
  {
    TINDXCONF conf(false);
    // The negative x checks that the sign survives storage. The block ends this instance before
    // the next one reads.
    conf.SaveWindowPos(-10, 20, 800, 600, true, 333);
  }
  {
    TINDXCONF conf(false);
    EXPECT_TRUE(conf.WindowPosValid);
    EXPECT_EQ(conf.WinX, -10);
    EXPECT_EQ(conf.WinY, 20);
    EXPECT_EQ(conf.WinWidth, 800);
    EXPECT_EQ(conf.WinHeight, 600);
    EXPECT_TRUE(conf.PvRight);
    EXPECT_EQ(conf.PvMetric, 333);
  }
  ProgramKey()->DeleteValue("win_x");
  TINDXCONF conf(false);
  // The placement counts as valid only when it is complete, so one missing value clears the flag.
  EXPECT_FALSE(conf.WindowPosValid);
  EXPECT_EQ(conf.WinY, 20);  // the others are still read
  EXPECT_EQ(conf.PvMetric, 333);
}

TEST_F(ConfRegistryTest, TimersStoppedIsKeptAcrossStarts) {
  {
    TINDXCONF conf(false);
    conf.TimersStoppedChange(true);
    EXPECT_TRUE(conf.TimersStopped);
  }
  TINDXCONF conf(false);
  EXPECT_TRUE(conf.TimersStopped);
  conf.TimersStoppedChange(false);
  // Read while conf is still alive: TimersStoppedChange itself must write, not the destructor.
  EXPECT_EQ(ProgramKey()->ReadBool("timers_stopped"), std::optional<bool>(false));
}

TEST_F(ConfRegistryTest, AutoStartFollowsStartWithOsAndKeepsAnExistingEntry) {
  const std::string entry = home_ + "/.config/autostart/deskseek.desktop";
  TINDXCONF conf(true);
  // Set by hand, because the running test program yields an empty path and SetAutoStart would then
  // do nothing.
  conf.AutoStartProgram = "/opt/deskseek/deskseek";
  auto run = RunKey();
  ASSERT_TRUE(run);
  // An entry under another name, which the first SetAutoStart has to remove.
  ASSERT_TRUE(run->WriteString("ZELMAR Quarrix Beta", "\"/old/beta\" hide"));

  conf.StartWithOs = true;
  conf.SetAutoStart();
  EXPECT_EQ(RunKey()->ReadString(platform::kRunValue),
            std::optional<std::string>("\"/opt/deskseek/deskseek\" hide"));
  // The run value and this desktop file are two views of one entry: writing the value creates the
  // file.
  EXPECT_TRUE(Exists(entry));
  EXPECT_FALSE(RunKey()->ValueExists("ZELMAR Quarrix Beta"));

  // An existing entry stays as it is, whatever program path or arguments
  // it holds.
  for (const char* other : {"\"/elsewhere/deskseek\" hide", "\"/opt/deskseek/deskseek\"",
                            "\"/usr/local/bin/deskseek\" --later"}) {
    ASSERT_TRUE(RunKey()->WriteString(platform::kRunValue, other));
    conf.SetAutoStart();
    EXPECT_EQ(RunKey()->ReadString(platform::kRunValue), std::optional<std::string>(other))
        << other;
  }
  // An empty entry is written anew.
  WriteFile(entry, "[Desktop Entry]\nType=Application\nName=deskseek\nExec=\n");
  // An Exec line without a command reads as an empty string, not as a missing value.
  ASSERT_EQ(RunKey()->ReadString(platform::kRunValue), std::optional<std::string>(""));
  conf.SetAutoStart();
  EXPECT_EQ(RunKey()->ReadString(platform::kRunValue),
            std::optional<std::string>("\"/opt/deskseek/deskseek\" hide"));

  conf.StartWithOs = false;
  conf.SetAutoStart();
  EXPECT_FALSE(RunKey()->ValueExists(platform::kRunValue));
  EXPECT_FALSE(Exists(entry));
}

TEST_F(ConfRegistryTest, OnlyTheProgramItselfTouchesTheAutoStartEntry) {
  // This test's own executable is not deskseek.
  const std::string entry = home_ + "/.config/autostart/deskseek.desktop";
  EXPECT_EQ(TINDXCONF::RunningProgramForAutoStart(), "");
  {
    TINDXCONF conf(false);
    EXPECT_EQ(conf.AutoStartProgram, "");
    conf.StartWithOs = true;
    conf.SetAutoStart();
  }
  EXPECT_FALSE(Exists(entry));
  EXPECT_FALSE(RunKey()->ValueExists(platform::kRunValue));

  // The user's entry is neither rewritten nor deleted.
  ASSERT_TRUE(RunKey()->WriteString(platform::kRunValue, "\"/usr/bin/deskseek\" hide"));
  TINDXCONF conf(false);
  // True could rewrite the entry and false could delete it; an empty AutoStartProgram has to stop
  // both.
  for (bool start : {true, false}) {
    conf.StartWithOs = start;
    conf.SetAutoStart();
    EXPECT_EQ(RunKey()->ReadString(platform::kRunValue),
              std::optional<std::string>("\"/usr/bin/deskseek\" hide"));
  }
}

TEST_F(ConfRegistryTest, MapiRegistrationNeverOverwrites) {
  auto apps = CreateKey(RegRoot::LocalMachine,
                        "Software\\Microsoft\\Windows Messaging Subsystem\\MSMapiApps");
  ASSERT_TRUE(apps);
  { TINDXCONF conf(false); }
  // The constructor fills in the missing value; the second run below finds one and must leave it.
  EXPECT_EQ(apps->ReadString("deskseek"), std::optional<std::string>("Microsoft Outlook"));
  apps->WriteString("deskseek", "Something Else");
  { TINDXCONF conf(false); }
  EXPECT_EQ(apps->ReadString("deskseek"), std::optional<std::string>("Something Else"));
}

TEST_F(ConfRegistryTest, LightInstancesDoNotTouchTheRegistry) {
  TINDXCONF conf(true);
  // Must come before the full instance below, which creates this key.
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, TINDXCONF::kProgramKey, RegAccess::ReadOnly));
  EXPECT_EQ(conf.HighlightColors[0], (TIndxColor{0, 0, 0}));
  TINDXCONF full(false);
  EXPECT_EQ(full.HighlightColors[0], (TIndxColor{255, 255, 176}));
  EXPECT_EQ(full.HighlightColors[9], (TIndxColor{229, 255, 181}));
}

TEST_F(ConfRegistryTest, AbsentLibrariesTurnTheirFeaturesOff) {
  TINDXCONF conf(false);
  // No display in tests: no idle source.
  EXPECT_FALSE(conf.GetLastInputInfoProc);
  // The expectation follows the install folder, so the test holds with or without the library.
  const bool addplain = Exists(platform::InstalledLibraryPath("addplain.dll"));
  EXPECT_EQ(conf.AddplainConvert != nullptr, addplain);
  const bool chm = Exists(platform::InstalledLibraryPath("chmplain.dll"));
  EXPECT_EQ(conf.ChmModule, chm);
  // All four functions or none.
  const bool all = conf.ChmStart && conf.ChmGoNext && conf.ChmRead && conf.ChmFinish;
  const bool none = !conf.ChmStart && !conf.ChmGoNext && !conf.ChmRead && !conf.ChmFinish;
  // A mixture of found and missing functions makes both all and none false, and so fails in either
  // case.
  EXPECT_TRUE(conf.ChmModule ? all : none);
  // Extended MAPI is the platform's own provider: there whatever the
  // install folder holds.
  EXPECT_TRUE(conf.MapiAvailable);
}

}  // namespace
