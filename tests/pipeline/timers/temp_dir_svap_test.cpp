// TempDirSvap: old files go; young files, files of ours in use, files
// another open file holds locked, folders and links stay.
#include "pipeline/timers/temp_dir_svap.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/common/temp_names_in_use.h"
#include "platform/date_time.h"
#include "platform/file_handle.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMinuteDays = 1.0 / (24.0 * 60.0);

// A file whose modification time is AgeMinutes before the returned moment
// (a TDateTime), so that the test does not depend on the clock.
double MakeFile(const std::string& Path, double AgeMinutes, double Now) {
  std::ofstream(Path) << "x";
  const int64_t when = platform::UnixFromDateTime(Now - AgeMinutes * kMinuteDays);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
  return Now;
}

TEST(TempDirSvap, DeletesOnlyOldFilesThatNothingUses) {
  TempDir temp;
  const std::string dir = temp.str();
  const double now = platform::NowDateTime();
  MakeFile(dir + "old", 30, now);
  MakeFile(dir + "young", 5, now);
  MakeFile(dir + "ours_in_use", 30, now);
  MakeFile(dir + "locked", 30, now);
  fs::create_directory(dir + "folder");
  MakeFile(dir + "folder/inner_old", 30, now);
  fs::create_symlink(dir + "old_target_elsewhere", dir + "link");

  const TTempNameInUse in_use(dir + "ours_in_use");
  platform::FileHandle holder(::open((dir + "locked").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(holder.Valid());
  ASSERT_EQ(::flock(holder.Fd(), LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(TempDirSvap(dir, now, TLogTo()), 1);
  EXPECT_FALSE(fs::exists(dir + "old"));
  for (const char* kept : {"young", "ours_in_use", "locked", "folder/inner_old"})
    EXPECT_TRUE(fs::exists(dir + kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(dir + "link"));
}

TEST(TempDirSvap, AFileGoesAtTheFirstRoundAfterItsUseEnds) {
  TempDir temp;
  const std::string dir = temp.str();
  const double now = platform::NowDateTime();
  MakeFile(dir + "f123", 30, now);
  {
    const TTempNameInUse in_use(dir + "f123");
    // Listed twice (two holders): still in use after one lets go.
    { const TTempNameInUse again(dir + "f123"); }
    EXPECT_EQ(TempDirSvap(dir, now, TLogTo()), 0);
  }
  EXPECT_EQ(TempDirSvap(dir, now, TLogTo()), 1);
  EXPECT_EQ(TempDirSvap(dir + "missing/", now, TLogTo()), 0);
}

}  // namespace
