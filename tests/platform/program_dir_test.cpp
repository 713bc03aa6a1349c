/*
 * Checks where the program's data folder, install folder and XDG folders come from, and how
 * missing folders are made. The data folder is worked out once and then remembered, so ScopedEnv
 * resets that memory both when it sets a variable and when it restores it. Where a test also has a
 * TempDir, that is declared first: destruction runs backwards, so the environment is restored
 * before the folder object goes.
 */
#include "platform/program_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "test_support/temp_dir.h"

namespace {

// Points DESKSEEK_HOME somewhere for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
    platform::ResetProgramDirCache();
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
    platform::ResetProgramDirCache();
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives 0, so a missing folder cannot pass a comparison with 0700.
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

}  // namespace

TEST(ProgramFolder, ComesFromDeskseekHomeWithSlashAndIsCreatedPrivate) {
  TempDir dir;
  const std::string home = dir.str() + "a/b";  // neither exists yet
  ScopedEnv env("DESKSEEK_HOME", home);
  EXPECT_EQ(platform::ProgramFolder(), home + "/");
  EXPECT_EQ(ModeOf(home), 0700u);
}

TEST(ProgramFolder, IsCachedUntilReset) {
  TempDir dir;
  ScopedEnv env("DESKSEEK_HOME", dir.str() + "first/");
  EXPECT_EQ(platform::ProgramFolder(), dir.str() + "first/");
  // Plain setenv does not reset the cache, which is the point here; env still restores the value
  // from before the test.
  setenv("DESKSEEK_HOME", (dir.str() + "second").c_str(), 1);
  EXPECT_EQ(platform::ProgramFolder(), dir.str() + "first/");
  platform::ResetProgramDirCache();
  EXPECT_EQ(platform::ProgramFolder(), dir.str() + "second/");
}

TEST(ProgramFolder, FallsBackToXdgDataHome) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.str() + "data");
  ScopedEnv home("DESKSEEK_HOME", "");
  EXPECT_EQ(platform::ProgramFolder(), dir.str() + "data/deskseek/");
  EXPECT_EQ(ModeOf(dir.str() + "data/deskseek"), 0700u);
}

TEST(InstallFolder, IsTheExecutablesFolderWithSlash) {
  const std::string folder = platform::InstallFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.front(), '/');
  // The test executable is built into the install folder.
  char* real = realpath(DESKSEEK_BIN_DIR, nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(folder, std::string(real) + "/");
  // With a null buffer realpath allocates its result, which the caller must free.
  free(real);
}

TEST(XdgFolder, TakesAbsoluteValuesOnly) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv v("XDG_CONFIG_HOME", "/custom/config/");
    EXPECT_EQ(platform::XdgFolder("XDG_CONFIG_HOME", "/.config"), "/custom/config");
  }
  {
    ScopedEnv v("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(platform::XdgFolder("XDG_CONFIG_HOME", "/.config"), "/home/someone/.config");
  }
}

TEST(MakeFolders, CreatesParentsAndRefusesAFile) {
  TempDir dir;
  EXPECT_TRUE(platform::MakeFolders(dir.str() + "x/y/z", 0700));
  EXPECT_EQ(ModeOf(dir.str() + "x/y/z"), 0700u);
  // A folder that is already there counts as success, with or without the closing slash.
  EXPECT_TRUE(platform::MakeFolders(dir.str() + "x/y/z/", 0700));
  FILE* f = fopen((dir.str() + "file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_FALSE(platform::MakeFolders(dir.str() + "file", 0700));
  EXPECT_FALSE(platform::MakeFolders(dir.str() + "file/sub", 0700));
}
