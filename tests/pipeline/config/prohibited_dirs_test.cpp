/*
 * Checks which folders and files are kept out of the index. The first tests use TProhibitedDirs
 * alone: folders are added, sorted and then compared with paths. The others let a TINDXCONF fill
 * the list from shell folder values, fixed system folders and the program's own folder. Registry
 * keys must be written before StartUp, because the list is built by the first load and a later
 * load leaves it as it is.
 */
#include "pipeline/config/prohibited_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "platform/mount_table.h"

namespace {

using platform::RegRoot;

// Keeps the list's own order, so a comparison with the result also checks what Sort did.
std::vector<std::string> DirsOf(const TProhibitedDirs& p) {
  std::vector<std::string> out;
  for (const auto& e : p.Dirs()) out.push_back(e.Dir);
  return out;
}

TEST(ProhibitedDirsTest, PrefixTestMatchesWholeFolderNamesOnly) {
  TProhibitedDirs p;
  // The empty entry is dropped, and "/usr/" repeats "/usr" once the closing slash has been added,
  // so six additions leave four folders.
  for (const char* d : {"/usr", "/etc/", "/home/u/.cache", "", "/usr/", "/home/u/Mail/"}) p.Add(d);
  p.Sort();
  // Sorted by length: 5, 5, 13 and 15 characters. The two of equal length stay in the order they
  // were added, not in alphabetical order.
  EXPECT_EQ(DirsOf(p),
            (std::vector<std::string>{"/usr/", "/etc/", "/home/u/Mail/", "/home/u/.cache/"}));
  for (size_t i = 0; i < p.Dirs().size(); ++i)
    EXPECT_EQ(p.Dirs()[i].Len, static_cast<int32_t>(p.Dirs()[i].Dir.size()));
  // The closing slash of a stored folder is part of the comparison, which keeps "/usr2" apart from
  // "/usr/". A path equal to the folder but lacking that slash, such as "/usr", still has to
  // match.
  struct Case {
    const char* path;
    bool prohibited;
  } cases[] = {
      {"/usr", true},
      {"/usr/", true},
      {"/usr/lib/x", true},
      {"/usr2", false},
      {"/usr2/lib", false},
      {"/us", false},
      {"/", false},
      {"", false},
      {"/home/u/.cache/f", true},
      {"/home/u/.cache2", false},
      {"/home/u/mail/", false},  // letter case counts
      {"/home/u/Mail", true},
  };
  for (const Case& c : cases) EXPECT_EQ(p.IsInProhibitedDir(c.path), c.prohibited) << c.path;
  EXPECT_FALSE(TProhibitedDirs().IsInProhibitedDir("/usr"));
}

TEST(ProhibitedDirsTest, EnvironmentReferencesAreExpanded) {
  setenv("DESKSEEK_TEST_DIR", "/opt/thing", 1);
  TProhibitedDirs p;
  p.Add("%DESKSEEK_TEST_DIR%/cache");
  p.Add("%DESKSEEK_UNSET_VARIABLE%/x");  // stays as written
  p.Sort();
  EXPECT_EQ(DirsOf(p),
            (std::vector<std::string>{"/opt/thing/cache/", "%DESKSEEK_UNSET_VARIABLE%/x/"}));
  unsetenv("DESKSEEK_TEST_DIR");
}

class ProhibitedConfTest : public ConfTestEnv {
 protected:
  // A full set of folders: the keys of the store plus the fixed ones.
  std::unique_ptr<TINDXCONF> StartUp() {
    auto conf = std::make_unique<TINDXCONF>(true);
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. The load
    // is what fills the list, so a test has to prepare its keys before it calls StartUp.
    EXPECT_TRUE(conf->LoadFromFile(1, true, false));
    return conf;
  }
};

TEST_F(ProhibitedConfTest, WithEmptyShellFolderKeysFixtureTreesUnderTmpAreAllowed) {
  auto conf = StartUp();
  const std::string uid = std::to_string(getuid());
  std::vector<std::string> expected = {"/usr/", "/etc/", home_ + "/.local/share/Trash/"};
  // Each drive root already ends in a slash and contributes two trash folders. For the root "/"
  // and user 1000 these are "/.Trash-1000/" and "/.Trash/".
  for (const std::string& root : platform::FixedDriveRoots()) {
    expected.push_back(root + ".Trash-" + uid + "/");
    expected.push_back(root + ".Trash/");
  }
  expected.push_back(program_);
  expected.push_back(program_ + "INDX/");
  std::vector<std::string> got = DirsOf(*conf->ProhibitedDirs());
  // The number of drive roots depends on the machine and folders of equal length have no order
  // worth fixing here, so both lists are sorted by name and the length order is checked
  // separately.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(conf->ProhibitedCount(), static_cast<int32_t>(expected.size()));
  // Shortest first.
  const auto& dirs = conf->ProhibitedDirs()->Dirs();
  for (size_t i = 1; i < dirs.size(); ++i) EXPECT_LE(dirs[i - 1].Len, dirs[i].Len);

  // Kind 1 is used for a file and kind 2 for a folder, and both are compared with the folder list.
  // Kind 3 looks at the extension: "a.tmp" is refused in a tree whose folder is allowed. Other
  // kinds prohibit nothing, not even below /usr, and neither does an empty path.
  struct Case {
    std::string path;
    int kind;
    bool prohibited;
  } cases[] = {
      {tmp_.str() + "tree/doc.txt", 1, false},
      {tmp_.str() + "tree/", 2, false},
      {"/usr/share/doc/x.txt", 1, true},
      {"/usr/share/doc", 2, true},
      {"/usr", 2, true},
      {"/usr.old/x", 2, false},
      {"/etc/passwd", 1, true},
      {program_ + "conf.txt", 1, true},  // the program folder never indexes itself
      {program_ + "INDX/1_d", 1, true},
      {program_ + "INDX", 2, true},
      {home_ + "/.local/share/Trash/files/a.txt", 1, true},
      {tmp_.str() + "tree/a.tmp", 3, true},
      {tmp_.str() + "tree/a.XML", 3, true},
      {tmp_.str() + "tree/a.txt", 3, false},
      {tmp_.str() + "tree/noext", 3, false},
      {"/usr/x", 0, false},
      {"/usr/x", 4, false},
      {"", 1, false},
      {"", 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(conf->IsProhibited(c.path, c.kind), c.prohibited) << c.path << " " << c.kind;
}

TEST_F(ProhibitedConfTest, ShellFolderValuesOfTheStoreAreTaken) {
  auto user = CreateKey(RegRoot::CurrentUser, kUserShellFolders);
  ASSERT_TRUE(user);
  setenv("DESKSEEK_TEST_PROFILE", "/home/someone", 1);
  user->WriteExpandString("AppData", "%DESKSEEK_TEST_PROFILE%/.config");
  user->WriteString("Cache", "/home/someone/.cache/");
  // An empty value must add nothing. If it became "/", every absolute path would be prohibited and
  // the two EXPECT_FALSE checks at the end would fail.
  user->WriteString("Recent", "");
  // A value that is not text sits among the folders and must not disturb the reading of the
  // others.
  user->WriteInteger("Odd", 5);
  auto machine = CreateKey(RegRoot::LocalMachine, kUserShellFolders);
  ASSERT_TRUE(machine);
  machine->WriteString("/var", "/var");
  // The profile variable is needed only until the load is done, since the list keeps the expanded
  // path.
  auto conf = StartUp();
  unsetenv("DESKSEEK_TEST_PROFILE");
  EXPECT_TRUE(conf->IsProhibited("/home/someone/.config/app/settings.ini", 1));
  EXPECT_TRUE(conf->IsProhibited("/home/someone/.cache", 2));
  EXPECT_TRUE(conf->IsProhibited("/var/log/syslog", 1));
  EXPECT_FALSE(conf->IsProhibited("/home/someone/Documents/a.txt", 1));
  EXPECT_FALSE(conf->IsProhibited("/tmp/a.txt", 1));
}

TEST_F(ProhibitedConfTest, OnlyTheSystemFolderValuesOfTheUsersKeyCount) {
  // The user's own folders (documents, desktop, music) sit in the same key
  // beside the settings and caches; they are what the user wants indexed.
  const std::string docs = home_ + "/Documents";
  auto user = CreateKey(RegRoot::CurrentUser, kUserShellFolders);
  ASSERT_TRUE(user);
  user->WriteString("Personal", docs);
  user->WriteString("Desktop", home_ + "/Desktop");
  user->WriteString("My Music", home_ + "/Music");
  user->WriteString("cookies", home_ + "/cookies");  // names compare without case
  user->WriteString("Local AppData", home_ + "/.local/share");
  user->WriteString(".mozilla", home_ + "/.mozilla/");  // a dot-folder answer
  user->WriteString(".evil", docs);                     // named like one, but not its folder
  auto conf = StartUp();
  // Two values point to the documents folder, "Personal" and ".evil". Taking either one would
  // prohibit report.txt, so its row covers both the choice by name and the rule that a dot name
  // must match its own folder.
  struct Case {
    std::string path;
    bool prohibited;
  } cases[] = {
      {docs + "/report.txt", false},         {home_ + "/Desktop/note.txt", false},
      {home_ + "/Music/a.mp3", false},       {home_ + "/cookies/c.txt", true},
      {home_ + "/.local/share/app/x", true}, {home_ + "/.mozilla/firefox/p.sqlite", true},
  };
  for (const Case& c : cases) EXPECT_EQ(conf->IsProhibited(c.path, 1), c.prohibited) << c.path;
}

// A value like this one in the machine's key is taken when it is present before the first load, as
// "/var" shows above. Its absence here therefore comes from the list being kept, not from the
// value being unsuitable.
TEST_F(ProhibitedConfTest, ReloadingDoesNotRebuildTheList) {
  auto conf = StartUp();
  const int32_t count = conf->ProhibitedCount();
  auto machine = CreateKey(RegRoot::LocalMachine, kUserShellFolders);
  machine->WriteString("/srv", "/srv");
  ASSERT_TRUE(conf->LoadFromFile(0, true, false));
  EXPECT_EQ(conf->ProhibitedCount(), count);
  EXPECT_FALSE(conf->IsProhibited("/srv/x", 2));
}

// Without the keys in the store, the machine's own folders answer.
class MachineAnswerTest : public ProhibitedConfTest {
 protected:
  // Returning false leaves the shell folder keys out of the store, so that StartUp has to use the
  // folders of the machine.
  bool HoldShellFolderKeys() const override { return false; }
};

TEST_F(MachineAnswerTest, TheUsersDotFoldersAndTheSystemFoldersAreProhibited) {
  // The folder has to exist before StartUp, which is when the dot-folders of the home folder are
  // gathered.
  platform::MakeFolders(home_ + "/.mozilla/firefox");
  auto conf = StartUp();
  EXPECT_TRUE(conf->IsProhibited(home_ + "/.mozilla/firefox/x.sqlite", 1));
  EXPECT_TRUE(conf->IsProhibited(home_ + "/.config/deskseek", 2));
  EXPECT_TRUE(conf->IsProhibited(home_ + "/.cache/a", 1));
  // (The test's $HOME lies under /tmp, itself a system folder here, so no
  // folder of it is allowed in this fixture.)
  for (const char* d : {"/proc/1", "/sys/kernel", "/dev/null", "/var/lib", "/boot", "/tmp/x"})
    EXPECT_TRUE(conf->IsProhibited(d, 2)) << d;
}

}  // namespace
