/*
 * Checks how TINDXCONF reads, corrects, compares and writes conf.txt, and how it answers lookups
 * from the result. Tests write a text to ConfPath(), load it and look at the members; the saving
 * tests then load the file into a second instance or read it with IniFile. LoadFromFile takes a
 * start-up mark (1 at the program's start, 0 for other loads), a flag for the extension tables
 * that GetFileFormat and GetArchivePath need, and a flag for reading the global values only. The
 * last tests cover reloads under running readers, files that cannot be read, the log and damaged
 * files, where the configuration in force must outlive a failed reload.
 */
#include "pipeline/config/indx_conf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/crc_32.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_formats.h"
#include "platform/ini_file.h"
#include "test_support/file_access_checks.h"

namespace {

class IndxConfTest : public ConfTestEnv {
 protected:
  // A light configuration loaded from the given conf.txt text.
  std::unique_ptr<TINDXCONF> LoadText(const std::string& text, bool tables = true) {
    // The text has to end with a line break: a file that stops in the middle of a line counts as
    // damaged and the load would return false.
    WriteFile(ConfPath(), text);
    auto conf = std::make_unique<TINDXCONF>(true);
    EXPECT_TRUE(conf->LoadFromFile(0, tables, false));
    return conf;
  }
};

TEST_F(IndxConfTest, MissingFileGivesTheDefaultsAndWritesThem) {
  TINDXCONF conf(true);
  // With no file present the load still succeeds: it takes the defaults, creates the index folders
  // and writes conf.txt, which the second half of this test reads.
  ASSERT_TRUE(conf.LoadFromFile(0, true, false));
  EXPECT_EQ(conf.ConfFileName, program_ + "conf.txt");
  EXPECT_EQ(conf.ServerIp, "127.0.0.1");
  EXPECT_EQ(conf.ServerPort, "8080");
  // Intervals are held in milliseconds beside the unit they are shown in: 86400000 is 24 x 3600 x
  // 1000, one day, and 604800000 is seven days, both with unit 4 for days.
  EXPECT_EQ(conf.UpdateInterval, 86400000);
  EXPECT_EQ(conf.UpdateIntervalUnit, 4);
  EXPECT_EQ(conf.RebuildInterval, 604800000);
  EXPECT_EQ(conf.RebuildIntervalUnit, 4);
  EXPECT_EQ(conf.IdleActive, 5000);
  EXPECT_EQ(conf.IdlePassive, 30000);
  EXPECT_TRUE(conf.CheckSystemIdle);
  EXPECT_TRUE(conf.RebuildEnabled);
  EXPECT_TRUE(conf.StartWithOs);
  EXPECT_TRUE(conf.SaveSearchHistory);
  EXPECT_EQ(conf.UpdateCheckType, 1);
  EXPECT_EQ(conf.IndexDir, program_ + "INDX/");
  EXPECT_EQ(conf.TempDir, program_ + "INDX/TEMP/");
  EXPECT_TRUE(Exists(conf.TempDir));
  // The home folder, not every fixed drive: "/" would take in the files of
  // every other user and of the machine.
  EXPECT_EQ(conf.Dirs, std::vector<std::string>{home_ + "/"});
  EXPECT_EQ(conf.DirCount, static_cast<int32_t>(conf.Dirs.size()));
  // Every format of every category is enabled with its default list.
  ASSERT_EQ(conf.Categories.size(), 9u);
  // Category numbers start at 1 while the vector starts at 0, hence c - 1; the CategoryFormats
  // table is indexed by the number itself.
  for (int c = 1; c <= 9; ++c) {
    const TIndxCategoryEntry& e = conf.Categories[static_cast<size_t>(c - 1)];
    EXPECT_EQ(e.Category, c);
    size_t n = 0;
    for (int f : indx_formats::CategoryFormats[static_cast<size_t>(c)]) {
      // A 0 ends the formats of a category before the end of its row. Counting in n also fixes the
      // order: the formats must be enabled in table order, and the check after the loop rules out
      // extra ones.
      if (f == 0) break;
      ASSERT_LT(n, e.Formats.size());
      EXPECT_EQ(e.Formats[n].Format, f);
      std::string_view def = indx_formats::DefaultFormatExts(c, f);
      // Formats without extensions were written as "-".
      EXPECT_EQ(e.Formats[n].ExtList, def.empty() ? std::string("-") : std::string(def));
      ++n;
    }
    EXPECT_EQ(n, e.Formats.size());
  }
  // The file now holds the defaults.
  ASSERT_TRUE(Exists(ConfPath()));
  platform::IniFile ini;
  ASSERT_TRUE(ini.Load(ConfPath()));
  EXPECT_EQ(ini.ReadString("global", "indx_update_intr", ""), "86400000");
  EXPECT_EQ(ini.ReadString("global", "check_system_idle", ""), "yes");
  EXPECT_EQ(ini.ReadString("global", "indx_dir", ""), program_ + "INDX/");
  // A pending index folder is written only when there is one, so the defaults leave the key out.
  EXPECT_FALSE(ini.ValueExists("global", "new_indx_dir"));
  EXPECT_EQ(ini.ReadString("1", "14", ""), ".pdf");
  EXPECT_EQ(ini.ReadString("2", "6", ""), "-");
  // The global keys come in their fixed order.
  EXPECT_EQ(ini.ReadSection("global"),
            (std::vector<std::string>{
                "server_ip", "server_port", "indx_update_intr", "indx_rebuild_intr",
                "indx_update_intr_tu", "indx_rebuild_intr_tu", "indx_system_idle_active",
                "indx_system_idle_passive", "check_system_idle", "indx_rebuild", "start_with_os",
                "update_check_type", "save_search_history", "indx_dir"}));
  // A missing file with GlobalOnly changes nothing and writes nothing.
  ::unlink(ConfPath().c_str());
  // A value that is no default, so that a load which fell back to the defaults would show.
  conf.UpdateInterval = 12345;
  ASSERT_TRUE(conf.LoadFromFile(0, false, true));
  EXPECT_EQ(conf.UpdateInterval, 12345);
  EXPECT_FALSE(Exists(ConfPath()));
}

TEST_F(IndxConfTest, EmptyGlobalSectionGivesDefaultsWithIdleCheckOff) {
  // A file that exists but lacks keys is not the same as a missing file: sections that are absent
  // mean no categories and no folders, instead of the full default set.
  auto conf = LoadText("[global]\n");
  EXPECT_EQ(conf->UpdateInterval, 86400000);
  EXPECT_EQ(conf->UpdateIntervalUnit, 4);
  EXPECT_EQ(conf->RebuildInterval, 604800000);
  EXPECT_EQ(conf->IdleActive, 5000);
  EXPECT_EQ(conf->IdlePassive, 30000);
  // The idle check is on only when the file says yes, so a missing key turns it off, although the
  // defaults written for a missing file turn it on. The other switches are off only when the file
  // says no.
  EXPECT_FALSE(conf->CheckSystemIdle);
  EXPECT_TRUE(conf->RebuildEnabled);
  EXPECT_TRUE(conf->StartWithOs);
  EXPECT_TRUE(conf->SaveSearchHistory);
  EXPECT_EQ(conf->UpdateCheckType, 1);
  EXPECT_EQ(conf->IndexDir, program_ + "INDX/");
  EXPECT_TRUE(conf->Categories.empty());
  EXPECT_TRUE(conf->Dirs.empty());
  EXPECT_TRUE(conf->Loaded);
}

// Each row loads a file with a single key. Switches compare the exact lower-case word: Yes does
// not turn the idle check on, and No or maybe does not turn the other switches off. The update
// check type takes a number as it stands, even 17, and becomes 1 when the text is no number; the
// port is kept as plain text.
TEST_F(IndxConfTest, GlobalKeysFollowTheirReadingRules) {
  struct Case {
    const char* line;
    std::function<void(const TINDXCONF&)> check;
  } cases[] = {
      {"check_system_idle=yes", [](const TINDXCONF& c) { EXPECT_TRUE(c.CheckSystemIdle); }},
      {"check_system_idle=Yes", [](const TINDXCONF& c) { EXPECT_FALSE(c.CheckSystemIdle); }},
      {"indx_rebuild=No", [](const TINDXCONF& c) { EXPECT_TRUE(c.RebuildEnabled); }},
      {"indx_rebuild=no", [](const TINDXCONF& c) { EXPECT_FALSE(c.RebuildEnabled); }},
      {"start_with_os=no", [](const TINDXCONF& c) { EXPECT_FALSE(c.StartWithOs); }},
      {"start_with_os=maybe", [](const TINDXCONF& c) { EXPECT_TRUE(c.StartWithOs); }},
      {"save_search_history=no", [](const TINDXCONF& c) { EXPECT_FALSE(c.SaveSearchHistory); }},
      {"update_check_type=3", [](const TINDXCONF& c) { EXPECT_EQ(c.UpdateCheckType, 3); }},
      {"update_check_type=17", [](const TINDXCONF& c) { EXPECT_EQ(c.UpdateCheckType, 17); }},
      {"update_check_type=often", [](const TINDXCONF& c) { EXPECT_EQ(c.UpdateCheckType, 1); }},
      {"server_ip=10.1.2.3", [](const TINDXCONF& c) { EXPECT_EQ(c.ServerIp, "10.1.2.3"); }},
      {"server_ip=10.1.2.3",
       [](const TINDXCONF& c) {
         // Neither address is in the file, so both must be the built-in ones.
         EXPECT_EQ(c.UpdateVersionUrl, TINDXCONF::kDefaultUpdateVersionUrl);
         EXPECT_EQ(c.UpdateWhatsNewUrl, TINDXCONF::kDefaultUpdateWhatsNewUrl);
       }},
      {"update_version_url=http://127.0.0.1:8/v.txt",
       [](const TINDXCONF& c) { EXPECT_EQ(c.UpdateVersionUrl, "http://127.0.0.1:8/v.txt"); }},
      {"server_port=x", [](const TINDXCONF& c) { EXPECT_EQ(c.ServerPort, "x"); }},
      {"indx_dir=/data/index",
       [](const TINDXCONF& c) {
         EXPECT_EQ(c.IndexDir, "/data/index/");
         EXPECT_EQ(c.TempDir, "/data/index/TEMP/");
       }},
      {"new_indx_dir=/data/next",
       [](const TINDXCONF& c) { EXPECT_EQ(c.NewIndexDir, "/data/next/"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The test below for indx_dir= looks at position 0 only, so new_indx_dir, which holds the same
    // letters further on, still goes through its own check.
    std::string text = std::string("[global]\n") + c.line + "\n";
    // indx_dir must lie where the test may create TEMP.
    if (std::string(c.line).rfind("indx_dir=", 0) == 0) {
      text = "[global]\nindx_dir=" + tmp_.str() + "data/index\n";
      auto conf = LoadText(text);
      EXPECT_EQ(conf->IndexDir, tmp_.str() + "data/index/");
      EXPECT_EQ(conf->TempDir, tmp_.str() + "data/index/TEMP/");
      EXPECT_TRUE(Exists(conf->TempDir));
      continue;
    }
    // The loaded configuration is a temporary that lives until the end of this statement, long
    // enough for the check that gets it by reference.
    c.check(*LoadText(text));
  }
}

// The unit is settled first, then the value is measured against it: it must be at least one unit
// and at most 15 days, or value and unit both go back to the default. So 7200000 ms is refused
// with unit 4, being less than the 86400000 of a day, but kept with unit 3 as two hours. The upper
// limit is 15 x 86400000 = 1296000000, and one millisecond more is refused. The idle waits are in
// seconds, so 999 is too short.
TEST_F(IndxConfTest, IntervalRule) {
  struct Case {
    const char* text;
    // Each row names all six results, so a wrong value in one interval that spilled over into
    // another would be seen.
    int32_t update_ms, update_unit, rebuild_ms, rebuild_unit, active, passive;
  } cases[] = {
      {"indx_update_intr=500\nindx_update_intr_tu=4", 86400000, 4, 604800000, 4, 5000, 30000},
      {"indx_update_intr=7200000\nindx_update_intr_tu=4", 86400000, 4, 604800000, 4, 5000, 30000},
      {"indx_update_intr=7200000\nindx_update_intr_tu=3", 7200000, 3, 604800000, 4, 5000, 30000},
      {"indx_update_intr=7200000\nindx_update_intr_tu=1", 7200000, 1, 604800000, 4, 5000, 30000},
      // A unit outside 1-4, missing or not a number becomes hours.
      {"indx_rebuild_intr=7200000\nindx_rebuild_intr_tu=9", 86400000, 4, 7200000, 3, 5000, 30000},
      {"indx_rebuild_intr=7200000", 86400000, 4, 7200000, 3, 5000, 30000},
      {"indx_rebuild_intr=7200000\nindx_rebuild_intr_tu=h", 86400000, 4, 7200000, 3, 5000, 30000},
      // With the unit fallen back to hours, half an hour is less than a unit.
      {"indx_rebuild_intr=1800000\nindx_rebuild_intr_tu=9", 86400000, 4, 604800000, 4, 5000, 30000},
      {"indx_update_intr=1296000000\nindx_update_intr_tu=4", 1296000000, 4, 604800000, 4, 5000,
       30000},
      {"indx_update_intr=1296000001\nindx_update_intr_tu=4", 86400000, 4, 604800000, 4, 5000,
       30000},
      {"indx_update_intr=abc\nindx_update_intr_tu=2", 86400000, 4, 604800000, 4, 5000, 30000},
      {"indx_system_idle_active=2000\nindx_system_idle_passive=999", 86400000, 4, 604800000, 4,
       2000, 30000},
      {"indx_system_idle_active=0\nindx_system_idle_passive=60000", 86400000, 4, 604800000, 4, 5000,
       60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto conf = LoadText(std::string("[global]\n") + c.text + "\n");
    EXPECT_EQ(conf->UpdateInterval, c.update_ms);
    EXPECT_EQ(conf->UpdateIntervalUnit, c.update_unit);
    EXPECT_EQ(conf->RebuildInterval, c.rebuild_ms);
    EXPECT_EQ(conf->RebuildIntervalUnit, c.rebuild_unit);
    EXPECT_EQ(conf->IdleActive, c.active);
    EXPECT_EQ(conf->IdlePassive, c.passive);
  }
}

TEST_F(IndxConfTest, IntervalsInTheirUnits) {
  TINDXCONF conf(true);
  struct Case {
    // The interval is chosen by which: 1 is the update, 2 the rebuild, 3 the active and 4 the
    // passive idle wait. Units are 1 seconds, 2 minutes, 3 hours and 4 days. The value is
    // multiplied by its unit before the limits apply, and 2000000 days are 172800000000000 ms, far
    // beyond 32 bits, so the product must not wrap round into a value that looks valid.
    int32_t value, which, unit;
    double expected;
    int32_t expected_unit;
  } cases[] = {
      {90, 1, 2, 90.0, 2},      // 90 minutes
      {3, 2, 4, 3.0, 4},        // 3 days
      {15, 1, 4, 15.0, 4},      // 15 days, the longest
      {16, 1, 4, 1.0, 4},       // beyond 15 days: the default (1 day)
      {2000000, 2, 4, 7.0, 4},  // a product beyond the 32-bit range: the default
      {-5, 1, 3, 1.0, 4},       // negative: the default
      {10, 3, 1, 10.0, 1},      // idle wait in seconds
      {0, 4, 1, 30.0, 1},       // idle default 30 s
      {2, 1, 7, 2.0, 3},        // an unknown unit counts as hours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.which << " " << c.unit);
    conf.SetIntervalUnits(c.value, c.which, c.unit);
    // GetInterval returns the amount and hands its unit back through this argument, which shows
    // when a refused value changed the unit too: -5 hours comes back as 1 day.
    int32_t unit = 0;
    EXPECT_DOUBLE_EQ(conf.GetInterval(c.which, unit), c.expected);
    EXPECT_EQ(unit, c.expected_unit);
  }
  // Not rounded.
  conf.SetInterval(5400000, 3, 1);
  // SetInterval takes milliseconds, then the unit, then the interval; SetIntervalUnits has the
  // last two the other way round. Here 5400000 / 3600000 gives 1.5 hours.
  int32_t unit = 0;
  EXPECT_DOUBLE_EQ(conf.GetInterval(1, unit), 1.5);
  EXPECT_EQ(unit, 3);
}

TEST_F(IndxConfTest, CategorySectionsSkipWhatIsNotAFormatOfTheCategory) {
  // Sections 12 and abc name no category and are skipped whole. In section 1, format 19 is not
  // known there, 6 belongs to category 2 and x is no number, so only 14 and 3 remain; of the two
  // lines for 3 the first one counts.
  auto conf = LoadText(
      "[global]\n[12]\n11=.mp3\n[abc]\n1=.doc\n[1]\n19=.x\n6=.eml\nx=.y\n14=\n3=-\n3=.ignored\n"
      "[empty]\n[3]\n11=.mp3\n[2]\n6=\n[file_dirs]\n");
  ASSERT_EQ(conf->Categories.size(), 3u);
  EXPECT_EQ(
      conf->Categories[0],
      (TIndxCategoryEntry{1, {{14, ".pdf"}, {3, "-"}}}));  // empty value: default list; "-" stays
  // Entries keep the order of the file, 1, 3, 2, and are not sorted by number.
  EXPECT_EQ(conf->Categories[1], (TIndxCategoryEntry{3, {{11, ".mp3"}}}));
  // Format 6 has no default extensions, so the empty value stays empty instead of being filled in.
  EXPECT_EQ(conf->Categories[2], (TIndxCategoryEntry{2, {{6, ""}}}));
  std::string list;
  EXPECT_TRUE(conf->GetFormatExts(1, 3, list));
  EXPECT_EQ(list, "-");
  // Format 1 is not enabled in category 1. The call has to clear the list as well, which still
  // holds the dash from the query before.
  EXPECT_FALSE(conf->GetFormatExts(1, 1, list));
  EXPECT_EQ(list, "");
}

TEST_F(IndxConfTest, FoldersAreReadInOrderWithATrailingSlash) {
  // 301 characters, longer than the 255 that are kept of a folder name.
  std::string long_dir = "/" + std::string(300, 'a');
  auto conf =
      LoadText("[file_dirs]\n/home/u/Docs=\n/home/u/docs/=\n/mnt/share\n" + long_dir + "=\n");
  // The path is the key of the line and the value does not matter, so /mnt/share without an equals
  // sign counts too. Names that differ only in case are two folders.
  ASSERT_EQ(conf->DirCount, 4);
  EXPECT_EQ(conf->Dirs[0], "/home/u/Docs/");
  EXPECT_EQ(conf->Dirs[1], "/home/u/docs/");
  EXPECT_EQ(conf->Dirs[2], "/mnt/share/");
  // The cut comes before the slash is added, so the result is 256 characters long.
  EXPECT_EQ(conf->Dirs[3], long_dir.substr(0, 255) + "/");
}

TEST_F(IndxConfTest, SaveAndLoadGiveTheSameConfiguration) {
  TINDXCONF conf(true);
  // Fills in the index folder and writes a first conf.txt, which the steps below change. The
  // extension tables are left out because this instance looks up no files.
  ASSERT_TRUE(conf.LoadFromFile(0, false, false));  // defaults
  // From here the settings get values other than their defaults: one that is not saved or not read
  // would come back as its default and fail below.
  conf.ServerIp = "192.0.2.7";
  conf.ServerPort = "9000";
  conf.SetInterval(7200000, 3, 1);
  conf.SetInterval(120000, 2, 2);
  conf.SetInterval(3000, 1, 3);
  conf.SetInterval(45000, 1, 4);
  conf.CheckSystemIdle = false;
  conf.RebuildEnabled = false;
  conf.StartWithOs = false;
  conf.SaveSearchHistory = false;
  conf.UpdateCheckType = 2;
  conf.UpdateVersionUrl = "http://127.0.0.1:8080/version.txt";
  conf.NewIndexDir = "/data/new/";
  conf.Categories.clear();
  // Given without a dot or a comma at the end; SetFormatExts stores it as .pdf, with a comma
  // behind it, which is checked after the reload.
  ASSERT_TRUE(conf.SetFormatExts(1, 14, "pdf"));
  ASSERT_TRUE(conf.SetFormatExts(1, 3, ".txt;.md"));
  ASSERT_TRUE(conf.SetFormatExts(3, 11, ""));
  // This format has no default list to fall back on, so its option stays empty until the save.
  ASSERT_TRUE(conf.SetFormatExts(2, 17, ""));
  conf.Dirs = {"/home/u/Docs/", "/home/u/docs/", "/srv/data/"};
  // DirCount is a member of its own that does not follow Dirs, so code that replaces the folders
  // has to set it too.
  conf.DirCount = 3;
  // A section of someone else survives the rewrite.
  {
    platform::IniFile ini;
    ini.Load(ConfPath());
    ini.WriteString("extra", "note", "kept");
    ini.Save(ConfPath());
  }
  ASSERT_TRUE(conf.SaveToFile());

  TINDXCONF back(true);
  ASSERT_TRUE(back.LoadFromFile(0, true, false));
  EXPECT_EQ(back.ServerIp, "192.0.2.7");
  EXPECT_EQ(back.ServerPort, "9000");
  EXPECT_EQ(back.UpdateInterval, 7200000);
  EXPECT_EQ(back.UpdateIntervalUnit, 3);
  EXPECT_EQ(back.RebuildInterval, 120000);
  EXPECT_EQ(back.RebuildIntervalUnit, 2);
  EXPECT_EQ(back.IdleActive, 3000);
  EXPECT_EQ(back.IdlePassive, 45000);
  EXPECT_FALSE(back.CheckSystemIdle);
  EXPECT_FALSE(back.RebuildEnabled);
  EXPECT_FALSE(back.StartWithOs);
  EXPECT_FALSE(back.SaveSearchHistory);
  EXPECT_EQ(back.UpdateCheckType, 2);
  EXPECT_EQ(back.UpdateVersionUrl, "http://127.0.0.1:8080/version.txt");
  EXPECT_EQ(back.UpdateWhatsNewUrl, TINDXCONF::kDefaultUpdateWhatsNewUrl);
  EXPECT_EQ(back.IndexDir, conf.IndexDir);
  EXPECT_EQ(back.NewIndexDir, "/data/new/");
  // Holds only because SaveToFile also changes conf: it puts the dash for an empty list into the
  // option that it has just written.
  EXPECT_EQ(back.Categories, conf.Categories);
  EXPECT_EQ(back.Categories[0].Formats[0].ExtList, ".pdf,");
  EXPECT_EQ(back.Categories[2].Formats[0].ExtList, "-");  // saved as "-" in the option itself
  EXPECT_EQ(back.Dirs, conf.Dirs);
  platform::IniFile ini;
  ASSERT_TRUE(ini.Load(ConfPath()));
  EXPECT_EQ(ini.ReadString("extra", "note", ""), "kept");

  // All start as true, so the comparison has to clear each flag when nothing differs.
  bool server = true, timing = true, formats = true, dirs = true, autostart = true;
  back.CompareWithFile(server, timing, formats, dirs, autostart);
  EXPECT_FALSE(server);
  EXPECT_FALSE(timing);
  EXPECT_FALSE(formats);
  EXPECT_FALSE(dirs);
  EXPECT_FALSE(autostart);
}

TEST_F(IndxConfTest, CompareWithFileTellsEachGroup) {
  struct Case {
    const char* name;
    // Makes one change in memory and leaves the file as it was; the flags below name the group
    // that must then differ from the file. Intervals are compared by their milliseconds, so a
    // changed unit alone reports nothing, and switching a format off counts as a change of the
    // formats.
    std::function<void(TINDXCONF&)> change;
    bool server, timing, formats, dirs, autostart;
  } cases[] = {
      {"port", [](TINDXCONF& c) { c.ServerPort = "1"; }, true, false, false, false, false},
      {"update", [](TINDXCONF& c) { c.SetInterval(7200000, 3, 1); }, false, true, false, false,
       false},
      {"idle", [](TINDXCONF& c) { c.CheckSystemIdle = !c.CheckSystemIdle; }, false, true, false,
       false, false},
      {"unit only", [](TINDXCONF& c) { c.UpdateIntervalUnit = 3; }, false, false, false, false,
       false},
      {"list", [](TINDXCONF& c) { c.SetFormatExts(1, 1, ".doc,.dot"); }, false, false, true, false,
       false},
      {"format off", [](TINDXCONF& c) { c.DeleteFormat(1, 1); }, false, false, true, false, false},
      {"dirs", [](TINDXCONF& c) { c.Dirs.push_back("/x/"); }, false, false, false, true, false},
      {"autostart", [](TINDXCONF& c) { c.StartWithOs = false; }, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(ConfPath().c_str());
    // With conf.txt just removed, the load writes the defaults anew, so file and memory agree
    // before each change and no case sees the one before it.
    TINDXCONF conf(true);
    ASSERT_TRUE(conf.LoadFromFile(0, false, false));
    c.change(conf);
    // Pure outputs without a start value: CompareWithFile has to set all five, also those of
    // groups that did not change.
    bool server, timing, formats, dirs, autostart;
    conf.CompareWithFile(server, timing, formats, dirs, autostart);
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(timing, c.timing);
    EXPECT_EQ(formats, c.formats);
    EXPECT_EQ(dirs, c.dirs);
    EXPECT_EQ(autostart, c.autostart);
  }
}

TEST_F(IndxConfTest, FormatEditing) {
  TINDXCONF conf(true);
  EXPECT_TRUE(conf.SetFormatExts(5, 10, "png;jpg"));
  std::string list;
  ASSERT_TRUE(conf.GetFormatExts(5, 10, list));
  // Only the two ends are put right, a dot in front and a comma behind. The semicolon and the
  // missing dot of the second item stay as typed.
  EXPECT_EQ(list, ".png;jpg,");
  EXPECT_TRUE(conf.SetFormatExts(5, 10, ""));
  ASSERT_TRUE(conf.GetFormatExts(5, 10, list));
  // An empty list does not switch the format off: it brings back the default list. Switching off
  // is the work of DeleteFormat.
  EXPECT_EQ(list, indx_formats::DefaultFormatExts(5, 10));
  EXPECT_TRUE(conf.SetFormatExts(1, 1, ".doc,"));
  EXPECT_TRUE(conf.SetFormatExts(1, 3, ".txt"));
  ASSERT_EQ(conf.Categories.size(), 2u);
  // A second format goes into the entry that its category already has, behind the first. The new
  // category follows category 5, because entries are appended and not sorted.
  EXPECT_EQ(conf.Categories[1], (TIndxCategoryEntry{1, {{1, ".doc,"}, {3, ".txt,"}}}));
  conf.DeleteFormat(1, 1);
  EXPECT_EQ(conf.Categories[1], (TIndxCategoryEntry{1, {{3, ".txt,"}}}));
  conf.DeleteFormat(1, 3);  // the last option takes the entry with it
  ASSERT_EQ(conf.Categories.size(), 1u);
  EXPECT_EQ(conf.Categories[0].Category, 5);
}

TEST_F(IndxConfTest, ProseFormatsAreDefaultPlainTextUnlessConfTxtNamesItsOwnList) {
  const char* prose[] = {"notes.md",    "README.rst", "guide.markdown", "todo.org",
                         "manual.adoc", "paper.tex",  "NOTES.MD"};
  {
    TINDXCONF conf(true);
    ASSERT_TRUE(conf.LoadFromFile(0, true, false));
    for (const char* name : prose) {
      int32_t category = 0, format = 0;
      // The test creates none of these files, so the answer has to come from the name alone.
      // NOTES.MD shows that case does not matter.
      EXPECT_TRUE(conf.GetFileFormat(home_ + "/" + name, false, category, format)) << name;
      EXPECT_EQ(category, icDocuments) << name;
      EXPECT_EQ(format, ifPlainText) << name;
    }
  }
  // A list written before (the older default list, or the user's own) is
  // the one in force.
  auto conf =
      LoadText("[global]\n[1]\n3=.txt,.asp,.cs,.csv,.ini,.java,.pas,.c,.cpp,.h,.php,.pl,.js\n");
  std::string list;
  ASSERT_TRUE(conf->GetFormatExts(icDocuments, ifPlainText, list));
  // A list read from the file is kept as it stands, without the comma that SetFormatExts would put
  // at its end.
  EXPECT_EQ(list, ".txt,.asp,.cs,.csv,.ini,.java,.pas,.c,.cpp,.h,.php,.pl,.js");
  for (const char* name : prose) {
    int32_t category = 0, format = 0;
    EXPECT_FALSE(conf->GetFileFormat(home_ + "/" + name, false, category, format)) << name;
  }
  int32_t category = 0, format = 0;
  // Shows that the misses above come from the list and not from absent tables.
  EXPECT_TRUE(conf->GetFileFormat(home_ + "/a.txt", false, category, format));
}

TEST_F(IndxConfTest, HighlightColorsWrapAfterTen) {
  TINDXCONF conf(true);
  // Red holds the position counted from 1, so the colour itself tells which slot was used.
  conf.HighlightColors = {{{1, 0, 0},
                           {2, 0, 0},
                           {3, 0, 0},
                           {4, 0, 0},
                           {5, 0, 0},
                           {6, 0, 0},
                           {7, 0, 0},
                           {8, 0, 0},
                           {9, 0, 0},
                           {10, 0, 0}}};
  struct Case {
    // Numbers count from 1 and so does the index returned: it is (n - 1) % 10 + 1, which gives 10
    // for 10 and 20, not 0, and 3 for 23.
    int32_t n, index;
  } cases[] = {{1, 1}, {9, 9}, {10, 10}, {11, 1}, {20, 10}, {23, 3}};
  for (const Case& c : cases) {
    TIndxColor color;
    int32_t index = 0;
    conf.GetHighlightColor(c.n, color, index);
    EXPECT_EQ(index, c.index) << c.n;
    EXPECT_EQ(color.R, c.index) << c.n;
  }
}

TEST_F(IndxConfTest, ArchivePathIsTheInnermostEnclosingArchive) {
  // Enables only .zip and .tar as archives; the load also builds the tables that GetArchivePath
  // looks in.
  auto conf = LoadText("[9]\n13=.zip,.tar\n[1]\n3=.txt\n");
  // Only the folders above the last name can be the archive, and the deepest match wins: for
  // /a/b.zip/c.tar/d.txt that is c.tar with its whole path. The match ignores case, but the path
  // comes back as it was spelled. In /dir.zip.d the extension is .d, so it is no archive.
  struct Case {
    const char* path;
    const char* archive;
  } cases[] = {
      {"/a/b.zip/c/d.txt", "/a/b.zip"},
      {"/a/b.zip/c.tar/d.txt", "/a/b.zip/c.tar"},
      {"/a/B.ZIP/d.txt", "/a/B.ZIP"},
      {"/a/b.rar/d.txt", ""},  // .rar is a default of the archive format, not enabled
      {"/a.zip", ""},          // a file at the root has no enclosing archive
      {"/a.zip/x", "/a.zip"},
      {"/a/b.txt", ""},
      {"/dir.zip.d/x/y", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Starts with a text, so that a path without an archive must really empty the result.
    std::string archive = "junk";
    conf->GetArchivePath(c.path, archive);
    EXPECT_EQ(archive, c.archive) << c.path;
  }
}

TEST_F(IndxConfTest, TemporaryNamesFollowTheDateTime) {
  TINDXCONF conf(true);
  // Gives TempDir its value; the names built below start with it.
  ASSERT_TRUE(conf.LoadFromFile(0, false, false));
  // A day number whose fraction is the time of day. Its text has neither trailing zeros nor a
  // point for a whole day, and the file name depends on each digit of it.
  const double now = 46371.5432175926;
  EXPECT_EQ(DayNumberText(now), "46371.5432175926");
  EXPECT_EQ(DayNumberText(46371.0), "46371");
  EXPECT_EQ(DayNumberText(46371.25), "46371.25");
  std::string name;
  conf.GetTempFileNameAt(now, name);
  const std::string expected =
      conf.TempDir + "f" + std::to_string(StringCrc32Signed("46371.5432175926"));
  EXPECT_EQ(name, expected);
  // A name that is taken gets "_" and a number below 1,000,000.
  WriteFile(expected, "x");
  // The same time gives the same first choice, but a file of that name now exists, which forces
  // the second form.
  conf.GetTempFileNameAt(now, name);
  ASSERT_EQ(name.rfind(expected + "_", 0), 0u) << name;
  const std::string number = name.substr(expected.size() + 1);
  ASSERT_FALSE(number.empty());
  // A number below 1,000,000 has at most six digits.
  ASSERT_LE(number.size(), 6u);
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos);
  // The day number never takes the locale's decimal separator.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // A copy is needed: the text that setlocale returns may be overwritten by the next call.
  std::string saved = old ? old : "C";
  // Both locales write a decimal comma. If neither is installed, this part is passed over.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
    EXPECT_EQ(DayNumberText(46371.25), "46371.25");
    conf.SaveToFile();
    platform::IniFile ini;
    ASSERT_TRUE(ini.Load(ConfPath()));
    // Numbers in conf.txt must not take digit grouping from the locale either.
    EXPECT_EQ(ini.ReadString("global", "indx_update_intr", ""), "86400000");
  }
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(IndxConfTest, ReloadKeepsTablesThatReadersHold) {
  TINDXCONF conf(true);
  WriteFile(ConfPath(), "[1]\n3=.txt\n");
  ASSERT_TRUE(conf.LoadFromFile(0, true, false));
  // Readers work on the tables they got here. A reload puts new ones in place and does not alter
  // these, which stay alive as long as they are held.
  auto held = conf.ExtTables();
  int32_t cat = 0, fmt = 0;
  ASSERT_TRUE(held->GetFileFormat("/a/b.txt", false, cat, fmt));

  WriteFile(ConfPath(), "[1]\n1=.doc\n");
  ASSERT_TRUE(conf.LoadFromFile(0, true, false));
  // The reader's snapshot is intact and unchanged; the configuration answers anew.
  EXPECT_TRUE(held->GetFileFormat("/a/b.txt", false, cat, fmt));
  // The same question asked of conf goes to the new tables, where only .doc is left.
  EXPECT_FALSE(conf.GetFileFormat("/a/b.txt", false, cat, fmt));
  EXPECT_TRUE(conf.GetFileFormat("/a/b.doc", false, cat, fmt));

  // Readers on other threads while the configuration reloads again and again.
  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        // The answers are not checked: .doc is format 1 or format 3 depending on which of the two
        // texts is in force at that moment. What matters is that lookups go on while the tables
        // are exchanged.
        int32_t c = 0, f = 0;
        conf.GetFileFormat("/a/b.doc", true, c, f);
        conf.IsProhibited("/a/b.tmp", 3);
        ++lookups;
      }
    });
  // Odd rounds write .doc under format 1, even rounds under format 3, so each reload has different
  // tables to install.
  for (int i = 0; i < 50; ++i) {
    WriteFile(ConfPath(), i % 2 ? "[1]\n1=.doc\n" : "[1]\n3=.txt;.doc\n");
    conf.LoadFromFile(0, true, false);
  }
  // Has to be set before the joins, since the readers leave their loop only on this flag.
  stop = true;
  for (auto& r : readers) r.join();
  // If no reader had got a turn, the reloads would have run alone and shown nothing.
  EXPECT_GT(lookups.load(), 0);
}

TEST_F(IndxConfTest, AFailedReloadKeepsTheConfigurationInForceWhole) {
  WriteFile(ConfPath(),
            "[global]\nindx_update_intr=7200000\nindx_update_intr_tu=3\n"
            "[1]\n3=.txt\n[file_dirs]\n/docs/=\n");
  TINDXCONF conf(false);
  // The log goes to a folder that the test knows, so that the two messages can be looked for at
  // the end.
  conf.Log.SetFolder(tmp_.str());
  conf.Log.SetEnabled(true);
  ASSERT_TRUE(conf.LoadFromFile(0, true, false));
  // A copy of the categories, but a handle to the tables: the first is compared by content, the
  // second as the same object.
  const auto categories = conf.Categories;
  const auto tables = conf.ExtTables();

  // The settings dialog saved other folders and formats, and the file
  // cannot be read back.
  WriteFile(ConfPath(), "[1]\n1=.doc\n[file_dirs]\n/other/=\n");
  ASSERT_EQ(::chmod(ConfPath().c_str(), 0), 0);
  FileAccessChecks checks;
  // A user such as root can read a file whatever its mode says. The failure cannot be brought
  // about then, so the test is skipped instead of failing.
  if (!checks.Active()) GTEST_SKIP() << "file permissions cannot be made to bind this thread";
  // Both forms of reload must fail without a trace, the whole one and the one for global values.
  for (bool global_only : {false, true}) {
    SCOPED_TRACE(global_only);
    EXPECT_FALSE(conf.LoadFromFile(0, true, global_only));
    EXPECT_EQ(conf.Dirs, (std::vector<std::string>{"/docs/"}));
    EXPECT_EQ(conf.DirCount, 1);
    EXPECT_EQ(conf.Categories, categories);
    // The same tables, not equal ones built again: the failed load must stop before it replaces
    // anything.
    EXPECT_EQ(conf.ExtTables(), tables);
    int32_t cat = 0, fmt = 0;
    EXPECT_TRUE(conf.GetFileFormat("/docs/a.txt", false, cat, fmt));
    EXPECT_EQ(conf.UpdateInterval, 7200000);
    EXPECT_TRUE(conf.Loaded);
    EXPECT_EQ(conf.ConfFileName, ConfPath());
  }
  bool server = true, timing = true, formats = true, dirs = true, autostart = true;
  EXPECT_FALSE(conf.CompareWithFile(server, timing, formats, dirs, autostart));
  // A comparison that could not read the file reports no change in any group; only its return
  // value tells this from equal settings.
  EXPECT_FALSE(server || timing || formats || dirs || autostart);
  const std::string log = ReadFile(conf.Log.FileName());
  EXPECT_NE(log.find("Exception TIndxConf.LoadFromFile 1 " + ConfPath()), std::string::npos) << log;
  EXPECT_NE(log.find("Exception TIndxConf.CompareWithFile"), std::string::npos) << log;
}

TEST_F(IndxConfTest, UnreadableFileIsLoggedAndNotOverwritten) {
  platform::MakeFolders(ConfPath());  // a folder where the file should be
  TINDXCONF conf(true);
  EXPECT_TRUE(conf.LoadFromFile(0, true, false));  // not a file: the defaults, written nowhere
  // A folder cannot be replaced by the file, and the caller learns of it from the return value.
  EXPECT_FALSE(conf.SaveToFile());
}

// ---- the log and damaged files ----

TEST_F(IndxConfTest, TheProgramsLogIsOnInTheIndexFolderAsDebugLogSays) {
  struct Case {
    const char* line;
    bool main_steps;  // level 0 is written
    bool details;     // level 7 is written
  } cases[] = {
      {"", true, false},
      {"debug_log=yes", true, false},
      {"debug_log=no", false, false},
      {"debug_log=all", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string index = tmp_.str() + "index/";
    // Removes the log of the case before, whose lines would otherwise be found again.
    std::filesystem::remove_all(index);
    WriteFile(ConfPath(), std::string("[global]\nindx_dir=") + index + "\n" + c.line + "\n");
    TINDXCONF conf(false);
    // As a start-up load it points the log to the index folder named in the same file. The
    // argument 1 is not the number in the log's name, which is 0.
    conf.LoadFromFile(1, true, false);
    EXPECT_EQ(conf.Log.FileName(), index + "log_0.txt");
    conf.Log.Write("[TEST] main step", 0);
    conf.Log.Write("[TEST] detail", 7);
    // With debug_log=no there may be no file at all, which counts as an empty log.
    const std::string log = Exists(index + "log_0.txt") ? ReadFile(index + "log_0.txt") : "";
    EXPECT_EQ(log.find("[TEST] main step") != std::string::npos, c.main_steps) << log;
    EXPECT_EQ(log.find("[TEST] detail") != std::string::npos, c.details) << log;

    // The settings dialog's light instance carries the value through a save.
    TINDXCONF light(true);
    ASSERT_TRUE(light.LoadFromFile(0, false, false));
    ASSERT_TRUE(light.SaveToFile());
    platform::IniFile ini;
    ASSERT_TRUE(ini.Load(ConfPath()));
    // For the empty line find returns npos, and npos + 1 wraps to 0, so substr stays in range and
    // gives an empty text. The check below then expects yes, whether the save wrote that word or
    // left the key out.
    const std::string value = std::string(c.line).substr(std::string(c.line).find('=') + 1);
    EXPECT_EQ(ini.ReadString("global", "debug_log", "yes"), *c.line ? value : "yes");
  }
}

// Texts of a conf.txt that something else cut short or overwrote.
struct DamagedConf {
  const char* name;
  // A std::string and not a plain pointer, because one of the texts holds zero bytes that would
  // end a C string early.
  std::string text;
  // The exact words that Problem() gives in brackets.
  const char* why;
};

std::vector<DamagedConf> DamagedConfs() {
  // A valid file from which two of the damaged ones are cut. The first 20 characters end within
  // the first key, after indx_update. Without the last five the text ends in /do, which would pass
  // for a folder of its own, as a folder line needs no equals sign.
  const std::string sound =
      "[global]\nindx_update_intr=7200000\nindx_update_intr_tu=3\n[1]\n3=.txt\n"
      "[file_dirs]\n/docs/=\n";
  return {
      {"empty", "", "it is empty"},
      {"blank", "\n \r\n", "it is empty"},
      {"zeroed", sound.substr(0, 20) + std::string(64, '\0'), "it holds zero bytes"},
      {"garbage", "\x89PNG\r\n\x1a\nIHDR garbage", "it holds no settings"},
      {"cut short", sound.substr(0, sound.size() - 5), "it ends in the middle of a line"},
  };
}

TEST_F(IndxConfTest, ADamagedConfTxtIsKeptAndItsFoldersAreNotTrusted) {
  for (const DamagedConf& d : DamagedConfs()) {
    SCOPED_TRACE(d.name);
    WriteFile(ConfPath(), d.text);
    // Start-up: what its whole lines hold of the global values, no folders
    // and formats, no run.
    {
      TINDXCONF conf(false);
      // The load reports failure, yet it still takes what it can of the global values.
      EXPECT_FALSE(conf.LoadFromFile(1, true, false));
      EXPECT_NE(conf.Problem().find(std::string("conf.txt is damaged (") + d.why + ")"),
                std::string::npos)
          << conf.Problem();
      // Without a usable list of folders an indexing run would have nothing to work from, so it is
      // held back.
      EXPECT_TRUE(conf.RunsBlocked());
      EXPECT_TRUE(conf.Dirs.empty());
      EXPECT_TRUE(conf.Categories.empty());
      EXPECT_EQ(conf.IndexDir, program_ + "INDX/");
      if (std::string(d.name) == "cut short") {
        // The global section lies before the cut, so its two hours are still read.
        EXPECT_EQ(conf.UpdateInterval, 7200000);
      }
      // Loading only reads: the damaged text stays on the disk byte for byte.
      EXPECT_EQ(ReadFile(ConfPath()), d.text);
      // No indx_dir could be read, so the log lies in the default index folder checked above.
      const std::string log = ReadFile(conf.Log.FileName());
      EXPECT_NE(log.find("[CONF] " + conf.Problem()), std::string::npos) << log;
    }
    // A reload keeps the configuration in force and says what is wrong.
    {
      // A sound file first, so that there is a configuration in force when the damage comes.
      WriteFile(ConfPath(), "[global]\n[1]\n3=.txt\n[file_dirs]\n/docs/=\n");
      TINDXCONF conf(false);
      ASSERT_TRUE(conf.LoadFromFile(1, true, false));
      EXPECT_EQ(conf.Problem(), "");
      WriteFile(ConfPath(), d.text);
      EXPECT_FALSE(conf.LoadFromFile(0, true, false));
      EXPECT_EQ(conf.Dirs, (std::vector<std::string>{"/docs/"}));
      EXPECT_NE(conf.Problem().find(d.why), std::string::npos);
      // Unlike at start-up the folders of the earlier load are still there, so runs may go on
      // although Problem() is set.
      EXPECT_FALSE(conf.RunsBlocked());
      EXPECT_EQ(ReadFile(ConfPath()), d.text);
      // Mended: the problem is gone.
      WriteFile(ConfPath(), "[global]\n[file_dirs]\n/docs/=\n");
      EXPECT_TRUE(conf.LoadFromFile(0, true, false));
      EXPECT_EQ(conf.Problem(), "");
    }
    // Settings saved over it: the damaged file is kept aside whole.
    {
      WriteFile(ConfPath(), d.text);
      ::unlink((ConfPath() + ".damaged").c_str());
      TINDXCONF light(true);
      // LoadDefault does not read conf.txt, so this instance has not met the damage before.
      // SaveToFile has to look at the old file by itself before it writes.
      light.LoadDefault();
      ASSERT_TRUE(light.SaveToFile());
      // The whole text is compared, zero bytes included, since the copy is all that remains of the
      // user's settings.
      EXPECT_EQ(ReadFile(ConfPath() + ".damaged"), d.text);
      TINDXCONF back(true);
      EXPECT_TRUE(back.LoadFromFile(0, false, false));
      EXPECT_EQ(back.Problem(), "");
    }
  }
}

TEST_F(IndxConfTest, AStartUpProblemEndsOnlyWithAWholeReload) {
  WriteFile(ConfPath(), "");
  TINDXCONF conf(false);
  // The return value is left aside; what counts is the blocked state that this start-up load
  // leaves behind.
  conf.LoadFromFile(1, true, false);
  ASSERT_TRUE(conf.RunsBlocked());
  WriteFile(ConfPath(), "[global]\n[1]\n3=.txt\n[file_dirs]\n/docs/=\n");
  // The global values alone would leave the run with no folders.
  EXPECT_TRUE(conf.LoadFromFile(0, false, true));
  // The file is sound by now and the load succeeded, but it brought no folders or formats, so the
  // block has to stay.
  EXPECT_TRUE(conf.RunsBlocked());
  EXPECT_TRUE(conf.LoadFromFile(0, true, false));
  EXPECT_FALSE(conf.RunsBlocked());
  EXPECT_EQ(conf.Problem(), "");
  // The block was lifted together with the folders it had been waiting for.
  EXPECT_EQ(conf.Dirs, (std::vector<std::string>{"/docs/"}));
}

}  // namespace
