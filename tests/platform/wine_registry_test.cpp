// The user's Wine registry: the keys Windows programs wrote there, read from
// files Wine wrote and from damaged ones, Windows paths mapped into the
// prefix, and the answers reaching readers through the registry store
// without the Wine files being written.
#include "platform/wine_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "platform/program_dir.h"
#include "platform/registry.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace platform::wine;
using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;

namespace {

const fs::path kFixtures = fs::path(DESKSEEK_FIXTURES) / "wine";

std::string ReadFile(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& Path, const std::string& Text) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

bool AnyKey(std::string_view) {
  return true;
}

// A prefix of the test's own ($WINEPREFIX), an empty registry store and
// $HOME, put back afterwards.
class WineRegistryTest : public ::testing::Test {
 protected:
  WineRegistryTest() : env_(tmp_.str() + "home", tmp_.str() + "registry") {
    prefix_ = tmp_.str() + "prefix";
    fs::create_directories(prefix_ + "/dosdevices");
    fs::create_directories(tmp_.str() + "home");
    fs::create_directories(tmp_.str() + "mnt/d");
    fs::create_symlink("../drive_c", prefix_ + "/dosdevices/c:");
    fs::create_symlink(tmp_.str() + "mnt/d", prefix_ + "/dosdevices/d:");
    fs::create_symlink("/", prefix_ + "/dosdevices/z:");
    env_.Set("WINEPREFIX", prefix_);
    env_.Set("USER", "tester");
  }
  void UseWineFiles(const std::string& User, const std::string& System) {
    WriteFile(prefix_ + "/user.reg", User);
    WriteFile(prefix_ + "/system.reg", System);
  }
  static std::optional<std::string> Read(const char* Key, const char* Name) {
    auto key = RegKey::Open(RegRoot::CurrentUser, Key, RegAccess::ReadOnly);
    return key ? key->ReadString(Name) : std::nullopt;
  }

  TempDir tmp_;
  MailEnvGuard env_;
  std::string prefix_;
};

TEST_F(WineRegistryTest, AnswersTheStoresOfWindowsProgramsFromTheFilesWineWrote) {
  const std::string user = ReadFile(kFixtures / "user.reg");
  const std::string system = ReadFile(kFixtures / "system.reg");
  ASSERT_FALSE(user.empty()) << kFixtures;
  UseWineFiles(user, system);
  const std::string c = prefix_ + "/drive_c";
  const WineAnswers a = CurrentWineAnswers();
  EXPECT_EQ(a.OEStoreRoot, tmp_.str() + "mnt/d/Mail/OE Store");
  EXPECT_EQ(a.DefaultUserId, "{1F2E3D4C-0000-4ABC-9DEF-123456789ABC}");
  EXPECT_EQ(a.IdentityStoreRoot, c + "/users/root/Local Settings/Application Data/Identities/"
                                     "{1F2E3D4C-0000-4ABC-9DEF-123456789ABC}/Microsoft/"
                                     "Outlook Express");
  EXPECT_EQ(a.BatWorkingDirectory, c + "/users/root/AppData/Roaming/The Bat!");
  EXPECT_EQ(a.BatUserCount, 1u);
  ASSERT_EQ(a.BatUsers.size(), 1u);
  EXPECT_EQ(a.BatUsers[0].first, "User #1");
  EXPECT_EQ(a.BatUsers[0].second, "Zoë \"Z\" Quux");
  EXPECT_EQ(a.Favorites, c + "/users/root/Favorites");
  const WineKeys keys = ParseWineRegistry(user, AnyKey);
  const auto escapes = keys.find("software\\deskseek test");
  ASSERT_NE(escapes, keys.end());
  ASSERT_EQ(escapes->second.size(), 1u);
  EXPECT_EQ(escapes->second[0].text, "tab\tback\\slash ünï 漢字");

  // Through the registry store, as the readers ask.
  EXPECT_EQ(Read("\\Software\\Microsoft\\Outlook Express", "Store Root"), a.OEStoreRoot);
  EXPECT_EQ(Read("\\Identities", "Default User ID"), a.DefaultUserId);
  EXPECT_EQ(Read("\\Identities\\{1f2e3d4c-0000-4abc-9def-123456789abc}\\Software\\Microsoft\\"
                 "Outlook Express\\5.0",
                 "Store Root"),
            a.IdentityStoreRoot);
  EXPECT_EQ(Read("Software\\RIT\\The Bat!", "Working Directory"), a.BatWorkingDirectory);
  auto depot = RegKey::Open(RegRoot::CurrentUser, "Software\\RIT\\The Bat!\\Users Depot",
                            RegAccess::ReadOnly);
  ASSERT_TRUE(depot);
  EXPECT_EQ(depot->ReadInteger("Count"), 1);
  EXPECT_EQ(depot->ReadString("User #1"), "Zoë \"Z\" Quux");
  EXPECT_EQ(
      Read("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Favorites"),
      a.Favorites);
  // Writes go to the store only: the answered key refuses them, and once
  // the store holds the key the answer is off.
  EXPECT_FALSE(depot->WriteString("User #2", "x"));
  ASSERT_TRUE(RegKey::Open(RegRoot::CurrentUser, "Software\\RIT\\The Bat!", RegAccess::Create));
  EXPECT_EQ(Read("Software\\RIT\\The Bat!", "Working Directory"), std::nullopt);
  EXPECT_EQ(ReadFile(prefix_ + "/user.reg"), user);
  EXPECT_EQ(ReadFile(prefix_ + "/system.reg"), system);
}

TEST_F(WineRegistryTest, DamagedFilesGiveWhatReadsAndNothingElse) {
  const std::string head =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1\n\n";
  const std::string section = "[Software\\\\RIT\\\\The Bat!] 1797485329\n#time=1dd8\n";
  const struct {
    std::string text;
    std::optional<std::string> working_dir;
  } cases[] = {
      // hex(2) over three lines, UTF-16LE "%SystemDrive%\B!" + NUL.
      {head + section +
           "\"Working Directory\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,\\\n"
           "  44,00,72,00,69,00,76,00,65,00,25,00,5c,00,42,00,\\\n  21,00,00,00\n",
       prefix_ + "/drive_c/B!"},
      // A bad escape, an unclosed quote and a cut hex value are passed
      // over; the next line still reads.
      {head + section + "\"Working Directory\"=\"C:\\\\a\\q\"\n\"Working Directory\"=\"C:\\\\b\n" +
           "\"Working Directory\"=hex(2):25,0\n\"Working Directory\"=\"Z:\\\\srv\\\\bat\"\n",
       "/srv/bat"},
      // A huge line is passed over whole.
      {head + section + "\"Working Directory\"=\"C:\\\\" + std::string(3u << 20, 'x') +
           "\"\n\"Working Directory\"=str(2):\"%USERPROFILE%\\\\bat\"\n",
       prefix_ + "/drive_c/users/tester/bat"},
      // Cut in the middle of the value: nothing of it.
      {head + section + "\"Working Directory\"=\"C:\\\\ba", std::nullopt},
      // Not a Wine registry, or no file at all.
      {"REGEDIT4\n" + section + "\"Working Directory\"=\"C:\\\\bat\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    UseWineFiles(c.text, "");
    if (c.text.empty()) fs::remove(prefix_ + "/user.reg");
    // The last good value of the key is the one a reader gets.
    EXPECT_EQ(CurrentWineAnswers().BatWorkingDirectory, c.working_dir) << c.text.substr(0, 300);
    EXPECT_EQ(Read("Software\\RIT\\The Bat!", "Working Directory"), c.working_dir);
  }
  // A user.reg that cannot be read, and no prefix: no answer.
  fs::create_directories(prefix_ + "/user.reg");
  EXPECT_FALSE(CurrentWineAnswers().BatWorkingDirectory);
  unsetenv("WINEPREFIX");
  EXPECT_FALSE(CurrentWineAnswers().BatWorkingDirectory);
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, "Software\\RIT\\The Bat!", RegAccess::ReadOnly));
}

// A reader that finds no key says where it looked and why nothing came:
// each way of a prefix holding no usable key has its own account.
TEST_F(WineRegistryTest, WhereAKeyWasLookedForAndWhyItGaveNothingIsTold) {
  const std::string head =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1\n\n";
  const std::string bat = "[Software\\\\RIT\\\\The Bat!] 1797485329\n#time=1dd8\n";
  const std::string other = "[Software\\\\Other] 1797485329\n\"A\"=\"b\"\n\n";
  const std::string user_reg = prefix_ + "/user.reg";
  // A file larger than the read bound: Text, a hole up to 64 MB (a sparse
  // file, so nothing is written; its zeros read as one line too long to
  // keep), then Tail.
  const std::string key_line = bat + "\"Working Directory\"=\"C:\\\\bat\"\n";
  const auto write_large = [&](const std::string& Text, const std::string& Tail) {
    UseWineFiles(Text + "\n", "");
    fs::resize_file(user_reg, 64u << 20);
    std::ofstream(user_reg, std::ios::binary | std::ios::app) << "\n" << Tail;
  };
  const struct {
    const char* what;
    std::optional<std::string> text;  // none: no user.reg
    std::string told;
  } cases[] = {
      {"no user.reg", std::nullopt, "the Wine registry " + user_reg + " is not there"},
      {"not a registry", "REGEDIT4\n" + bat, user_reg + " is not a Wine registry file"},
      {"no key", head + other, user_reg + " holds no key Software\\RIT\\The Bat!"},
      {"cut inside the key", head + other + bat + "\"Working Directory\"=\"C:\\\\ba",
       user_reg + " holds the key Software\\RIT\\The Bat! but no \"Working Directory\" that can be "
                  "used (the file ends inside a line: it is cut short)"},
      {"cut before the key", head + other + "[Software\\\\RI",
       user_reg + " holds no key Software\\RIT\\The Bat! (the file ends inside a line: it is cut "
                  "short)"},
      {"past the bound", "large",
       user_reg +
           " holds no key Software\\RIT\\The Bat! (the file is larger than 64 MB: only that much "
           "of it is read)"},
  };
  for (const auto& c : cases) {
    fs::remove(user_reg);
    if (c.text == "large")
      write_large(head + other, key_line);
    else if (c.text)
      UseWineFiles(*c.text, "");
    const WineAnswers a = CurrentWineAnswers();
    EXPECT_FALSE(a.BatWorkingDirectory) << c.what;
    EXPECT_EQ(DescribeWineLookup(a.UserFile, "Software\\RIT\\The Bat!", "Working Directory"),
              c.told)
        << c.what;
  }
  // The same file with the key inside the bound is read.
  write_large(head + key_line, other);
  EXPECT_EQ(CurrentWineAnswers().BatWorkingDirectory, prefix_ + "/drive_c/bat");
  fs::remove(user_reg);
  unsetenv("WINEPREFIX");
  env_.Set("HOME", tmp_.str() + "nohome");
  EXPECT_EQ(DescribeWineLookup(CurrentWineAnswers().UserFile, "Software\\RIT\\The Bat!", "x"),
            "there is no Wine prefix " + tmp_.str() + "nohome/.wine");
}

TEST_F(WineRegistryTest, WindowsPathsMapIntoThePrefix) {
  const std::string d = tmp_.str() + "mnt/d";
  const struct {
    const char* windows;
    std::string mapped;
  } cases[] = {
      {"C:\\users\\root\\Favorites", prefix_ + "/drive_c/users/root/Favorites"},
      {"c:\\", prefix_ + "/drive_c"},
      {"C:", prefix_ + "/drive_c"},
      {"D:\\Mail\\\\OE\\", d + "/Mail/OE"},
      {"Z:\\home\\u", "/home/u"},
      {"z:\\", "/"},
      {"E:\\no link", ""},
      {"relative\\path", ""},
      {"\\\\server\\share", ""},
      {"C:relative", ""},
      {"C:\\a\\..\\..\\..\\etc", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MapWinePath(prefix_, c.windows), c.mapped) << c.windows;
  // A relative link goes from the dosdevices folder.
  fs::create_directories(prefix_ + "/drive_e");
  fs::create_symlink("../drive_e", prefix_ + "/dosdevices/e:");
  EXPECT_EQ(MapWinePath(prefix_, "E:\\x"), prefix_ + "/dosdevices/../drive_e/x");
  const std::map<std::string, std::string> env = {{"userprofile", "C:\\users\\u"}};
  EXPECT_EQ(ExpandWineText("%UserProfile%\\a %none% 100%", env), "C:\\users\\u\\a %none% 100%");
}

}  // namespace
