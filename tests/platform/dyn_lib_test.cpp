// platform::DynLib: absolute paths only, errors as values, the "@" -> "$"
// rule for decorated exports (shown on libchmplain.so from the install
// folder), and the install-folder names of the program's libraries.
#include "platform/dyn_lib.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/program_dir.h"
#include "test_support/temp_dir.h"

namespace {

std::string ChmPlainPath() {
  return std::string(DESKSEEK_BIN_DIR) + "/libchmplain.so";
}

TEST(DynLibTest, RelativePathsAndBareNamesAreRefused) {
  // libc is on every search path, so a refusal here is the rule at work.
  const char* cases[] = {"libc.so.6", "./libchmplain.so", "bin/libchmplain.so", ""};
  for (const char* path : cases) {
    SCOPED_TRACE(path);
    platform::DynLib lib;
    // dlopen would resolve the names with a slash against the current folder and search the system
    // folders for the bare one. The refusal carries its own text about an absolute path, which
    // tells it apart from a loader error.
    EXPECT_FALSE(lib.Open(path));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_NE(lib.Error().find("absolute"), std::string::npos) << lib.Error();
  }
}

TEST(DynLibTest, RelativePathIsRefusedEvenInTheCurrentFolder) {
  char old_dir[4096];
  ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
  // With the install folder as current folder the bare name would be found, so the refusal cannot
  // come from a missing file.
  ASSERT_EQ(chdir(DESKSEEK_BIN_DIR), 0);
  platform::DynLib lib;
  EXPECT_FALSE(lib.Open("libchmplain.so"));
  EXPECT_FALSE(lib.OpenInstalled("../chmplain.dll"));
  // The current folder belongs to the whole process. The two checks before this are EXPECT, which
  // do not return, so the old folder is restored even when they fail.
  ASSERT_EQ(chdir(old_dir), 0);
}

TEST(DynLibTest, MissingLibraryGivesTheLoaderError) {
  TempDir temp;
  platform::DynLib lib;
  EXPECT_FALSE(lib.Open(temp.str() + "libmissing.so"));
  EXPECT_FALSE(lib.IsOpen());
  EXPECT_NE(lib.Error().find("libmissing.so"), std::string::npos) << lib.Error();
  // A lookup on a library that is not open gives null and leaves a reason in Error().
  EXPECT_EQ(lib.Symbol("_chm_finish@0"), nullptr);
  EXPECT_FALSE(lib.Error().empty());
}

TEST(DynLibTest, DecoratedNamesAreLookedUpWithDollar) {
  platform::DynLib lib;
  ASSERT_TRUE(lib.Open(ChmPlainPath())) << lib.Error();
  EXPECT_TRUE(lib.Error().empty());
  void* by_decorated = lib.Symbol("_chm_finish@0");
  ASSERT_NE(by_decorated, nullptr) << lib.Error();
  EXPECT_EQ(lib.Symbol("_chm_finish$0"), by_decorated);
  EXPECT_NE(lib.Symbol("_chm_start@16"), nullptr);
  // The template argument has to match the real signature of the export, since a symbol lookup
  // yields a bare address without type information.
  auto finish = lib.Function<int32_t (*)()>("_chm_finish@0");
  EXPECT_EQ(finish(), 1);
}

TEST(DynLibTest, MissingSymbolGivesNullAndTheReason) {
  platform::DynLib lib;
  ASSERT_TRUE(lib.Open(ChmPlainPath())) << lib.Error();
  EXPECT_EQ(lib.Symbol("_chm_nothing@4"), nullptr);
  // The reason names the translated symbol, _chm_nothing$4, since that is the spelling looked up.
  // The next successful lookup empties Error() again.
  EXPECT_NE(lib.Error().find("_chm_nothing$4"), std::string::npos) << lib.Error();
  EXPECT_NE(lib.Symbol("_chm_read@4"), nullptr) << "a failure does not close the library";
  EXPECT_TRUE(lib.Error().empty());
}

TEST(DynLibTest, CloseAndMoveHandOverTheLibrary) {
  platform::DynLib first;
  ASSERT_TRUE(first.Open(ChmPlainPath())) << first.Error();
  platform::DynLib second = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  EXPECT_NE(second.Symbol("_chm_gonext@4"), nullptr);
  second.Close();
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.Symbol("_chm_gonext@4"), nullptr);
}

TEST(DynLibTest, ElfSymbolNameReplacesEveryAt) {
  EXPECT_EQ(platform::ElfSymbolName("_convertrtftotext@8"), "_convertrtftotext$8");
  EXPECT_EQ(platform::ElfSymbolName("_chm_finish@0"), "_chm_finish$0");
  EXPECT_EQ(platform::ElfSymbolName("WABOpen"), "WABOpen");
}

TEST(DynLibTest, InstalledLibraryPathIsInTheInstallFolder) {
  const std::string folder = platform::InstallFolder();
  ASSERT_EQ(folder, std::string(DESKSEEK_BIN_DIR) + "/");
  struct Case {
    const char* windows_name;
    std::string path;
  };
  // A .dll ending is dropped in either letter case and the rest, its case kept, goes between lib
  // and .so: ZMOffPlug.dll becomes libZMOffPlug.so. An empty base name or one with a slash gives
  // an empty path, which Open refuses as not absolute.
  const Case cases[] = {
      {"chmplain.dll", folder + "libchmplain.so"},
      {"rtfplain.DLL", folder + "librtfplain.so"},
      {"ZMOffPlug.dll", folder + "libZMOffPlug.so"},
      {"addplain", folder + "libaddplain.so"},
      {"", ""},
      {".dll", ""},
      {"../chmplain.dll", ""},
      {"/usr/lib/chmplain.dll", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windows_name);
    EXPECT_EQ(platform::InstalledLibraryPath(c.windows_name), c.path);
  }
  platform::DynLib lib;
  EXPECT_TRUE(lib.OpenInstalled("chmplain.dll")) << lib.Error();
  // The same object had a library open; the failed open leaves it closed rather than still holding
  // the first one.
  EXPECT_FALSE(lib.OpenInstalled("nosuchlib.dll"));
  EXPECT_FALSE(lib.IsOpen());
}

}  // namespace
