// The runtime folder: $XDG_RUNTIME_DIR/deskseek/ only when XDG_RUNTIME_DIR is
// the user's private folder; else a private folder in the user's cache,
// which another user cannot plant, refused (with a line saying why) when it
// is planted all the same.
#include "platform/runtime_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/named_memory.h"
#include "test_support/log_capture.h"
#include "test_support/runtime_dir_env.h"

namespace {

namespace fs = std::filesystem;

// The id of nobody, for folders that stand for another user's.
constexpr uid_t kOtherUser = 65534;

class RuntimeFolderTest : public RuntimeDirEnv {
 protected:
  void SetUp() override {
    RuntimeDirEnv::SetUp();
    if (const char* v = std::getenv("XDG_CACHE_HOME")) saved_cache_ = v;
    cache_ = tmp_.str() + "home/.cache";
    setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    platform::SetIpcLog(log_.To());
  }
  void TearDown() override {
    platform::SetIpcLog({});
    if (saved_cache_)
      setenv("XDG_CACHE_HOME", saved_cache_->c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
    RuntimeDirEnv::TearDown();
  }
  std::string CacheFolder() const { return cache_ + "/deskseek/run/"; }
  // A folder open to everyone, another user's when the test may say so.
  static void Plant(const std::string& path) {
    fs::create_directories(path);
    chmod(path.c_str(), 0777);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  static bool PrivateFolderOfThisUser(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 0777) == 0700;
  }
  bool Logged(const std::string& what) const {
    for (const std::string& line : log_.Lines())
      if (line.find(what) != std::string::npos) return true;
    return false;
  }

  std::string cache_;
  std::optional<std::string> saved_cache_;
  LogCapture log_;
};

TEST_F(RuntimeFolderTest, OnlyAPrivateRuntimeDirIsUsedElseThePrivateFolderInTheCache) {
  enum Value { kUnset, kTmp, kRelative, kPlanted, kPrivate };
  struct Case {
    const char* name;
    Value value;
  };
  const Case cases[] = {{"unset", kUnset},
                        {"/tmp", kTmp},
                        {"a relative path", kRelative},
                        {"a planted folder open to all", kPlanted},
                        {"a private folder", kPrivate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string planted = tmp_.str() + "planted";
    const std::string own = tmp_.str() + "own";
    switch (c.value) {
      case kUnset:
        unsetenv("XDG_RUNTIME_DIR");
        break;
      case kTmp:
        setenv("XDG_RUNTIME_DIR", "/tmp", 1);
        break;
      case kRelative:
        setenv("XDG_RUNTIME_DIR", "run", 1);
        break;
      case kPlanted:
        // Someone else made the folder and our name in it, both open to all.
        Plant(planted);
        Plant(planted + "/deskseek");
        setenv("XDG_RUNTIME_DIR", planted.c_str(), 1);
        break;
      case kPrivate:
        fs::create_directory(own);
        chmod(own.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
        break;
    }
    const std::string expected = c.value == kPrivate ? own + "/deskseek/" : CacheFolder();
    EXPECT_EQ(platform::RuntimeFolder(), expected);
    EXPECT_TRUE(PrivateFolderOfThisUser(expected));
    EXPECT_EQ(platform::MessageSocketFolder(), expected + "win/");
    // The shared objects work there.
    bool existed = true;
    auto memory = platform::NamedMemory::Create("block", 8, &existed);
    ASSERT_TRUE(memory);
    EXPECT_FALSE(existed);
    EXPECT_EQ(memory->path(), expected + "block");
    if (c.value != kPrivate) {
      EXPECT_TRUE(Logged("using " + cache_ + "/deskseek/run"));
    }
  }
}

TEST_F(RuntimeFolderTest, TheFolderInTheCacheIsRefusedWhenSomethingElseTookItsPlace) {
  enum Place { kOtherUsersFolder, kLink, kFile, kOpenCache };
  struct Case {
    const char* name;
    Place place;
    const char* logged;  // the part of the line that says why
  };
  const Case cases[] = {
      {"another user's folder", kOtherUsersFolder, "belongs to another user"},
      {"a link to another folder", kLink, "is not a folder"},
      {"a file", kFile, "is not a folder"},
      {"a cache folder others may write in", kOpenCache, "is not a folder of this user"}};
  unsetenv("XDG_RUNTIME_DIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_.str() + "home");
    fs::create_directories(cache_ + "/deskseek");
    log_.Clear();
    const std::string run = cache_ + "/deskseek/run";
    switch (c.place) {
      case kOtherUsersFolder:
        if (geteuid() != 0) continue;  // only root can give a folder away
        Plant(run);
        break;
      case kLink:
        fs::create_directory(tmp_.str() + "elsewhere");
        fs::create_directory_symlink(tmp_.str() + "elsewhere", run);
        break;
      case kFile:
        std::ofstream(run) << "x";
        break;
      case kOpenCache:
        if (geteuid() != 0) continue;
        Plant(cache_);
        break;
    }
    EXPECT_EQ(platform::RuntimeFolder(), "");
    EXPECT_FALSE(platform::NamedMemory::Create("block", 8));
    EXPECT_TRUE(Logged(c.logged));
  }
}

}  // namespace
