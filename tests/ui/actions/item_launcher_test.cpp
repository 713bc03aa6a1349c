#include "ui/actions/item_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusMessage>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/main_dispatcher.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "ui/actions/desktop_trash.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The real launcher hands each value to the program as one argument: a file
// name with blanks, quotes, a leading dash and shell characters is created
// exactly as given, and nothing of it runs as a command.
TEST(DesktopLauncherTest, EachValueReachesTheProgramAsOneArgument) {
  deskseek::test::QtApp();
  TempDir dir;
  const std::string odd = dir.str() + "-a \"b\" 'c' $(touch x); d";
  TDesktopLauncher launcher;
  ASSERT_TRUE(launcher.Start({"touch", "--", odd}));
  EXPECT_TRUE(platform::WaitServingMainThread([&] { return std::filesystem::exists(odd); },
                                              std::chrono::seconds(30)));
  EXPECT_FALSE(launcher.Start({}));
  EXPECT_FALSE(launcher.Start({"deskseek-no-such-program-here"}));
}

// A stored path is handed on as its own bytes: an opener found on PATH gets
// a name holding bytes that are not UTF-8 exactly as stored, never the name
// that a text conversion makes of it (which may be another existing file).
TEST(DesktopLauncherTest, AnOpenerGetsThePathsOwnBytes) {
  TempDir dir;
  const std::string bin = dir.str() + "bin/";
  fs::create_directories(bin);
  {
    std::ofstream script(bin + "xdg-open");
    script << "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/argv\"\n"
              "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$out.part\"\n"
              "mv \"$out.part\" \"$out\"\n";
  }
  chmod((bin + "xdg-open").c_str(), 0755);
  const char* path_var = std::getenv("PATH");
  ScopedEnv path("PATH", bin.substr(0, bin.size() - 1) + ":" + (path_var ? path_var : "/bin"));
  const std::vector<std::string> names = {"plain.txt", "bad\xff.txt", "half\xc3.txt",
                                          "caf\xc3\xa9 \xfe\xff.txt"};
  TDesktopLauncher launcher;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove(bin + "argv");
    const std::string file = dir.str() + name;
    ASSERT_TRUE(launcher.Start({"xdg-open", file}));
    ASSERT_TRUE(platform::WaitServingMainThread([&] { return fs::exists(bin + "argv"); },
                                                std::chrono::seconds(30)));
    EXPECT_EQ(ReadAll(bin + "argv"), file + std::string(1, '\0'));
  }
}

// The file manager is asked to show the file of the path's own bytes.
TEST(DesktopLauncherTest, TheFileManagersUrlCarriesEveryByteOfThePath) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/home/u/plain-file_1.~txt", "file:///home/u/plain-file_1.~txt"},
      {"/home/u/a b%#?.txt", "file:///home/u/a%20b%25%23%3F.txt"},
      {"/home/u/caf\xc3\xa9", "file:///home/u/caf%C3%A9"},
      {"/home/u/bad\xff\xfe", "file:///home/u/bad%FF%FE"},
  };
  for (const Case& c : cases) {
    const QDBusMessage call = ShowItemsMessage(c.path);
    ASSERT_EQ(call.arguments().size(), 2) << c.path;
    EXPECT_EQ(call.arguments()[0].toStringList(), QStringList{QString::fromStdString(c.url)})
        << c.path;
    EXPECT_EQ(call.member(), "ShowItems");
  }
}

// The Trash takes the file of the path's own bytes, under its own name,
// and records where it was: a neighbour whose name is what a text
// conversion of that name gives (U+FFFD for the stray byte) stays where it
// is. A second file of the same name gets a name of its own in the Trash.
TEST(DesktopTrashTest, TheFileOfThePathsOwnBytesGoesToTheTrashAndItsPlaceIsRecorded) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.str() + "data");
  const std::string trash = dir.str() + "data/Trash/";
  struct Case {
    std::string name;
    std::string recorded;   // the encoded name in the info file's Path
    std::string lookalike;  // another file that must stay, or ""
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt", ""},
      {"a b%.txt", "a%20b%25.txt", ""},
      {"caf\xc3\xa9.txt", "caf%C3%A9.txt", ""},
      {"bad\xff.txt", "bad%FF.txt", "bad\xef\xbf\xbd.txt"},
  };
  TDesktopLauncher launcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorded);
    const std::string file = dir.str() + c.name;
    std::ofstream(file) << "the one to trash";
    if (!c.lookalike.empty()) std::ofstream(dir.str() + c.lookalike) << "keep me";
    ASSERT_TRUE(launcher.MoveToTrash(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadAll(trash + "files/" + c.name), "the one to trash");
    const std::string info = ReadAll(trash + "info/" + c.name + ".trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + PercentEncodePath(dir.str()) + c.recorded +
                             "\nDeletionDate=",
                         0),
              0u)
        << info;
    if (!c.lookalike.empty()) {
      EXPECT_EQ(ReadAll(dir.str() + c.lookalike), "keep me");
    }
  }

  std::ofstream(dir.str() + "plain.txt") << "the second";
  ASSERT_TRUE(launcher.MoveToTrash(dir.str() + "plain.txt"));
  EXPECT_EQ(ReadAll(trash + "files/plain.txt"), "the one to trash");
  EXPECT_EQ(ReadAll(trash + "files/plain.txt.2"), "the second");
  EXPECT_TRUE(fs::exists(trash + "info/plain.txt.2.trashinfo"));
  struct stat st {};
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A path that is not there is not trashed, and leaves no info file.
  EXPECT_FALSE(launcher.MoveToTrash(dir.str() + "gone.txt"));
  EXPECT_FALSE(fs::exists(trash + "info/gone.txt.trashinfo"));
}

}  // namespace
