/*
 * Tests a registry kept in text files: keys opened through RegKey, the file format itself, and the
 * answers drawn from the desktop's settings for keys that the store does not hold. The fixture
 * sends the store and the XDG folders to a temporary folder, so its tests start with an empty
 * store, and it resets the caches before and after. A write goes through a handle into the file of
 * its root; tests that want the file's content rather than remembered state call
 * ResetRegistryCaches before reading again. Tests that fork check that processes sharing one file
 * neither miss nor lose changes.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_dir.h"
#include "platform/registry_file.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

constexpr const char* kProgramKey = "\\Software\\ZELMAR\\ZELMAR Quarrix";
// Written without the leading backslash that kProgramKey has; paths are accepted in both forms.
constexpr const char* kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The unnamed stream is closed at the end of its statement, so the text is on its way to the file
// before chmod runs. The chmod sets the mode whatever the umask is, and also on a file that
// existed before.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

// Points the registry, the XDG folders, $HOME and $PATH at a fresh folder for
// one test and puts them back afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      // An unset variable is saved as nullopt, which TearDown must tell apart from one that was
      // set to an empty string.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    home_ = tmp_.str() + "home";
    platform::MakeFolders(home_);
    platform::MakeFolders(tmp_.str() + "bin");
    Set("HOME", home_);
    // Only the name is set here. The store makes the folder on its first write, and a test that
    // plants a file in it has to make the folder first.
    Set("DESKSEEK_REGISTRY", tmp_.str() + "registry");
    Set("XDG_CONFIG_HOME", home_ + "/.config");
    Set("XDG_DATA_HOME", home_ + "/.local/share");
    Set("XDG_CACHE_HOME", home_ + "/.cache");
    Set("XDG_STATE_HOME", home_ + "/.local/state");
    Set("XDG_DATA_DIRS", tmp_.str() + "share");
    // PATH holds this one folder, so a program looked up by name is found only if the test put it
    // there. The scripts planted in it must therefore keep to shell builtins such as echo and
    // exit.
    Set("PATH", tmp_.str() + "bin");
    // The answers from a Wine registry come from the test's $HOME only.
    unsetenv("WINEPREFIX");
    // Reset after the variables are set, so that nothing worked out from the earlier environment
    // is carried into the test.
    platform::ResetRegistryCaches();
    platform::SetRegistryLog(log_.To());
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The log is detached here, while log_ still exists.
    platform::SetRegistryLog({});
    platform::ResetRegistryCaches();
  }
  static void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  // Makes the missing keys along the path too, so a test can ask for a deep key in an empty store.
  // A key that already exists is simply opened.
  RegKey Create(RegRoot root, const char* path) {
    auto key = RegKey::Open(root, path, RegAccess::Create);
    EXPECT_TRUE(key.has_value()) << path;
    return *key;
  }
  // Each root has a file of its own, such as current_user.reg for RegRoot::CurrentUser.
  std::string HiveFile(const char* name) { return tmp_.str() + "registry/" + name + ".reg"; }

  // A variable that SetUp changes must be listed here, or its test value leaks into the tests that
  // run later in this process.
  static constexpr const char* kVars[] = {
      "HOME",           "DESKSEEK_REGISTRY", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
      "XDG_CACHE_HOME", "XDG_STATE_HOME",    "XDG_DATA_DIRS",   "PATH",
      "WINEPREFIX"};
  TempDir tmp_;
  std::string home_;
  std::map<std::string, std::optional<std::string>> saved_;
  LogCapture log_;
};

TEST_F(RegistryTest, KeyPathsAndNamesMatchWhateverTheirCaseAndSeparators) {
  RegKey key = Create(RegRoot::CurrentUser, kProgramKey);
  ASSERT_TRUE(key.WriteInteger("Win_X", 17));
  ASSERT_TRUE(key.WriteString("Äpfel Дом", "fruit"));
  // The paths differ in letter case, in a leading or closing backslash and in doubled ones. Empty
  // parts between backslashes are skipped, so all four lead to the same key.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"\\Software\\ZELMAR\\ZELMAR Quarrix", "win_x"},
      {"Software\\ZELMAR\\ZELMAR Quarrix", "WIN_X"},
      {"software\\zelmar\\zelmar quarrix\\", "Win_x"},
      {"\\\\SOFTWARE\\\\Zelmar\\ZELMAR QUARRIX", "wIN_x"},
  };
  for (const Case& c : cases) {
    auto opened = RegKey::Open(RegRoot::CurrentUser, c.path, RegAccess::ReadOnly);
    ASSERT_TRUE(opened) << c.path;
    EXPECT_EQ(opened->ReadInteger(c.name), 17) << c.path << " " << c.name;
  }
  // Unicode letters fold too; the name keeps the case it was created with.
  EXPECT_EQ(key.ReadString("äPFEL дОМ"), "fruit");
  // Finds the existing value despite the other case and overwrites it, so the list below still has
  // two names and shows the old spelling.
  ASSERT_TRUE(key.WriteString("ÄPFEL ДОМ", "again"));
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"Win_X", "Äpfel Дом"}));
  EXPECT_EQ(key.ReadString("äpfel дом"), "again");
  // The keys keep their case as well.
  auto software = RegKey::Open(RegRoot::CurrentUser, "SOFTWARE", RegAccess::ReadOnly);
  ASSERT_TRUE(software);
  EXPECT_EQ(software->SubkeyNames(),
            (std::vector<std::string>{"ZELMAR", "Microsoft"}));  // the Run key is always there
  // The roots are separate.
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, kProgramKey));
  // ReadWrite does not make a missing key; that takes Create.
  EXPECT_FALSE(RegKey::Open(RegRoot::LocalMachine, kProgramKey, RegAccess::ReadWrite));
}

TEST_F(RegistryTest, ValuesAndSubkeysKeepTheirOrderOfCreation) {
  RegKey key = Create(RegRoot::CurrentUser, "Software\\Order");
  for (const char* name : {"zeta", "alpha", "mid", "Beta"})
    ASSERT_TRUE(key.WriteString(name, name));
  ASSERT_TRUE(key.WriteString("ALPHA", "rewritten"));  // keeps its place
  // The list goes from zeta, alpha, mid, Beta to zeta, alpha, Beta. Writing mid again appends it,
  // as a deleted value leaves no place behind.
  ASSERT_TRUE(key.DeleteValue("mid"));
  ASSERT_TRUE(key.WriteInteger("mid", 3));  // comes back last
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"zeta", "alpha", "Beta", "mid"}));
  EXPECT_FALSE(key.DeleteValue("absent"));
  for (const char* sub : {"Software\\Order\\b", "Software\\Order\\a", "Software\\Order\\c"})
    Create(RegRoot::CurrentUser, sub);
  EXPECT_EQ(key.SubkeyNames(), (std::vector<std::string>{"b", "a", "c"}));
  // The order survives the file: another process (here a fresh read) sees it.
  platform::ResetRegistryCaches();
  auto again = RegKey::Open(RegRoot::CurrentUser, "software\\order", RegAccess::ReadOnly);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ValueNames(), (std::vector<std::string>{"zeta", "alpha", "Beta", "mid"}));
  EXPECT_EQ(again->ReadString("alpha"), "rewritten");
  EXPECT_EQ(again->SubkeyNames(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(RegistryTest, ValuesAreTyped) {
  RegKey key = Create(RegRoot::CurrentUser, kProgramKey);
  ASSERT_TRUE(key.WriteString("s", "text"));
  ASSERT_TRUE(key.WriteExpandString("e", "%HOME%/x"));
  // The smallest 32-bit integer. It is written as a subtraction because 2147483648 does not fit an
  // int, so its negation would not be an int constant.
  ASSERT_TRUE(key.WriteInteger("i", -2147483647 - 1));
  ASSERT_TRUE(key.WriteBool("b", true));
  ASSERT_TRUE(key.WriteBool("f", false));
  // The handle stays usable across the reset; the reads below go back to the file.
  platform::ResetRegistryCaches();
  EXPECT_EQ(key.Read("s"), RegValue::String("s", "text"));
  EXPECT_EQ(key.Read("e"), RegValue::ExpandString("e", "%HOME%/x"));
  EXPECT_EQ(key.ReadString("e"), "%HOME%/x");  // not expanded by reading
  EXPECT_EQ(key.ReadInteger("i"), -2147483647 - 1);
  EXPECT_EQ(key.ReadBool("b"), true);
  EXPECT_EQ(key.ReadBool("f"), false);
  EXPECT_EQ(key.ReadInteger("s"), std::nullopt);  // a string is no integer
  EXPECT_EQ(key.ReadString("i"), std::nullopt);   // and the other way round
  EXPECT_EQ(key.ReadBool("s"), std::nullopt);
  EXPECT_EQ(key.ReadString("missing"), std::nullopt);
  // Writing again changes the type in place.
  ASSERT_TRUE(key.WriteInteger("s", 5));
  EXPECT_EQ(key.ReadInteger("s"), 5);
  // The value changed from string to integer but kept the first place, since a new type does not
  // count as a new value.
  EXPECT_EQ(key.ValueNames().front(), "s");
}

TEST_F(RegistryTest, AnyNameAndTextSurviveTheFile) {
  // These are the names and texts that could break a line-based, quoted format: quotes, line
  // breaks, control bytes, invalid UTF-8 and empty strings. One name looks like a line of the file
  // itself. The strings with a NUL inside are given a length, 8 and 3, because a plain literal
  // would end at the NUL. The text "%41" must come back as it is and not as "A", so escapes are
  // decoded exactly once.
  const std::vector<RegValue> values = {
      RegValue::String("", "the default value"),
      RegValue::String("quote \" percent % back\\slash", "line\nbreak\ttab\r\x01\x7f end"),
      RegValue::String("key \"x\" 1", "%41 is not decoded twice"),
      RegValue::String("  blanks  ", ""),
      RegValue::String(std::string("nul\0byte", 8), std::string("a\0b", 3)),
      RegValue::String("\xff\xfe invalid utf-8", "\xc3"),
      RegValue::Integer("max", 2147483647),
  };
  RegKey key = Create(RegRoot::CurrentUser, "Software\\Odd \"names\" %20\\end\x01");
  ASSERT_TRUE(key.ReplaceValues(values));
  platform::ResetRegistryCaches();
  auto again = RegKey::Open(RegRoot::CurrentUser, "Software\\Odd \"names\" %20\\end\x01",
                            RegAccess::ReadOnly);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Values(), values);
  // The file keeps one item a line.
  std::string text = ReadFile(HiveFile("current_user"));
  // rfind from position 0 can match only at the start, so this checks that the header is the first
  // line.
  EXPECT_EQ(text.rfind("deskseek-registry 1\n", 0), 0u);
  // A quote becomes %22 and a percent sign %25, which turns the key's own "%20" into "%2520". The
  // byte 1 becomes %01, while blanks and backslashes stay as they are.
  EXPECT_NE(text.find("key \"Software\\Odd %22names%22 %2520\\end%01\"\n"), std::string::npos)
      << text;
  // The closing line marks a complete file. Without it the reader takes the file as cut short and
  // ignores it all.
  EXPECT_EQ(text.substr(text.size() - 4), "end\n");
}

TEST_F(RegistryTest, FilesArePrivate) {
  // SetUp only named the registry folder, so this write makes both the folder and the file, and
  // both modes are the store's own choice.
  Create(RegRoot::CurrentUser, kProgramKey).WriteInteger("x", 1);
  struct stat st {};
  ASSERT_EQ(stat(HiveFile("current_user").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((tmp_.str() + "registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, ReplaceValuesAndDeleteKey) {
  RegKey history = Create(RegRoot::CurrentUser,
                          "Software\\ZELMAR\\ZELMAR Quarrix\\Search History\\cb_search_main");
  ASSERT_TRUE(history.WriteString("old", ""));
  // The new list takes the place of the old one instead of being merged into it: "old" is gone,
  // and the order is the order given.
  ASSERT_TRUE(
      history.ReplaceValues({RegValue::String("newest", ""), RegValue::String("older", "")}));
  EXPECT_EQ(history.ValueNames(), (std::vector<std::string>{"newest", "older"}));
  // A second key below Search History, to show that deleting a key takes its subkeys along.
  Create(RegRoot::CurrentUser, "Software\\ZELMAR\\ZELMAR Quarrix\\Search History\\cb_file_name");

  EXPECT_TRUE(platform::RegDeleteKey(RegRoot::CurrentUser,
                                     "\\software\\zelmar\\zelmar quarrix\\search history"));
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::CurrentUser,
                                      "Software\\ZELMAR\\ZELMAR Quarrix\\Search History"));
  EXPECT_FALSE(platform::RegKeyExists(
      RegRoot::CurrentUser, "Software\\ZELMAR\\ZELMAR Quarrix\\Search History\\cb_file_name"));
  EXPECT_TRUE(platform::RegKeyExists(RegRoot::CurrentUser, kProgramKey));
  // A handle on a deleted key reads as empty and refuses writes.
  EXPECT_TRUE(history.Values().empty());
  EXPECT_FALSE(history.WriteString("x", ""));
  // Missing keys and the root are not deleted.
  EXPECT_FALSE(platform::RegDeleteKey(RegRoot::CurrentUser, "Software\\Nothing"));
  EXPECT_FALSE(platform::RegDeleteKey(RegRoot::CurrentUser, "\\"));
  // A read-only key refuses writes.
  auto ro = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::ReadOnly);
  ASSERT_TRUE(ro);
  EXPECT_FALSE(ro->WriteInteger("x", 1));
  // The refused write must not have left a value behind, not even in memory.
  EXPECT_FALSE(ro->ValueExists("x"));
}

TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeen) {
  RegKey key = Create(RegRoot::CurrentUser, kProgramKey);
  ASSERT_TRUE(key.WriteInteger("n", 1));
  EXPECT_EQ(key.ReadInteger("n"), 1);  // now cached in this process
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto child_key = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::ReadWrite);
    // _exit skips the destructors and the test framework's ending, which belong to the parent;
    // otherwise the child could clean up the temporary folder that the parent still uses.
    _exit(child_key && child_key->WriteInteger("n", 2) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // No reset here: the read itself has to notice that the file has changed since the value 1 was
  // cached.
  EXPECT_EQ(key.ReadInteger("n"), 2);
}

TEST_F(RegistryTest, TwoProcessesChangingTheSameKeyLoseNothing) {
  Create(RegRoot::CurrentUser, kProgramKey);
  // Each child writes 80 names of its own, a0 to a79 and b0 to b79, so 160 must be there at the
  // end. A writer that saved its own older picture of the file would wipe out the other's latest
  // values and leave fewer.
  constexpr int kWrites = 80;
  std::vector<pid_t> children;
  for (char prefix : {'a', 'b'}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto key = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::ReadWrite);
      bool ok = key.has_value();
      // Stops at the first write that fails, which the parent then sees as exit code 1.
      for (int i = 0; ok && i < kWrites; ++i)
        ok = key->WriteInteger(std::string(1, prefix) + std::to_string(i), i);
      _exit(ok ? 0 : 1);
    }
    // The waiting starts only after both children have been forked, so that their writes can
    // overlap.
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto key = RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  std::vector<RegValue> values = key->Values();
  EXPECT_EQ(values.size(), 2u * kWrites);
  for (char prefix : {'a', 'b'})
    for (int i = 0; i < kWrites; ++i)
      EXPECT_EQ(key->ReadInteger(std::string(1, prefix) + std::to_string(i)), i) << prefix << i;
}

TEST_F(RegistryTest, AReaderNeverSeesAPartlyWrittenFile) {
  RegKey key = Create(RegRoot::CurrentUser, kProgramKey);
  // Written before the fork, so the file and the key exist at the child's first read. The long
  // text makes each rewrite bigger, which gives a read more chance to fall into the middle of one.
  ASSERT_TRUE(key.WriteString("seed", std::string(8000, 'x')));
  const std::string path = HiveFile("current_user");
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    // Reads the raw file over and over while the parent rewrites it; every
    // read must be one complete file.
    for (int i = 0; i < 1000; ++i) {
      platform::registry_detail::Hive hive;
      std::vector<std::string> problems;
      std::string text = ReadFile(path);
      // A file that parses but reports problems counts as torn too, since the parser can drop bad
      // lines and still succeed.
      if (!platform::registry_detail::ParseHive(text, hive, problems) || !problems.empty())
        _exit(1);
      if (!platform::registry_detail::FindKey(hive.root, {"Software", "ZELMAR", "ZELMAR Quarrix"}))
        _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child runs, so the writing lasts exactly as long as
  // the reading. The names repeat after 50, which keeps the file from growing without end, and the
  // lengths run from 100 to 1099, which keeps changing its size. For i = 1050 it writes v0 with
  // 150 letters.
  for (int i = 0; waitpid(reader, &status, WNOHANG) == 0; ++i)
    ASSERT_TRUE(key.WriteString("v" + std::to_string(i % 50), std::string(100 + i % 1000, 'y')));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: torn or bad file, 2: key missing";
}

TEST_F(RegistryTest, ACorruptFileIsLoggedIgnoredAndKeptAside) {
  platform::MakeFolders(tmp_.str() + "registry");
  const std::string path = HiveFile("current_user");
  const std::string good_head = "deskseek-registry 1\ngeneration 3\n";
  // Damage comes in two degrees. A wrong header or a missing closing line condemns the whole file,
  // and an "end" without its line break does not count as the closing line. Bad lines between a
  // good header and a good end are dropped one by one, and the rest is used.
  struct Case {
    const char* what;
    std::string text;
    bool whole_file_ignored;
  } cases[] = {
      {"empty", "", true},
      {"binary junk", std::string("\x00\xff\x13junk\n\n", 8), true},
      {"no end line (truncated)", good_head + "key \"Software\\K\"\ninteger \"n\" 1\n", true},
      {"cut inside a line", good_head + "key \"Software\\K\"\ninteger \"n\" 1\nend", true},
      {"other version", "deskseek-registry 99\nend\n", true},
      {"bad lines inside",
       good_head + "key \"Software\\K\"\n"
                   "integer \"n\" 1\n"
                   "integer \"big\" 99999999999\n"
                   "string \"unclosed\n"
                   "string \"bad%zzescape\" \"x\"\n"
                   "frobnicate \"x\"\n"
                   "expand \"e\" \"%25PATH%25\"\n"
                   "end\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    // A file set aside in the case before would otherwise answer the check further down.
    unlink((path + ".corrupt").c_str());
    WriteFile(path, c.text, 0600);
    // The file was changed directly, so the reset forces a new read, which must report the damage
    // again.
    platform::ResetRegistryCaches();
    platform::SetRegistryLog(log_.To());
    auto key = RegKey::Open(RegRoot::CurrentUser, "Software\\K", RegAccess::ReadOnly);
    // Damage is reported in both degrees, also when only single lines were dropped.
    EXPECT_FALSE(log_.Lines().empty());
    if (c.whole_file_ignored) {
      EXPECT_FALSE(key.has_value());
    } else {
      ASSERT_TRUE(key.has_value());
      // Of the six item lines two survive. 99999999999 is beyond 32 bits, one string is not
      // closed, %zz is no hex escape and frobnicate is no known type. "%25PATH%25" decodes to
      // "%PATH%".
      EXPECT_EQ(key->Values(), (std::vector<RegValue>{RegValue::Integer("n", 1),
                                                      RegValue::ExpandString("e", "%PATH%")}));
    }
    // The next change writes a good file; an unreadable one is kept aside.
    EXPECT_TRUE(Create(RegRoot::CurrentUser, "Software\\K").WriteInteger("after", 1));
    // Only a file that was ignored as a whole is set aside; one with some bad lines is just
    // rewritten.
    EXPECT_EQ(access((path + ".corrupt").c_str(), F_OK) == 0, c.whole_file_ignored);
    platform::ResetRegistryCaches();
    auto reread = RegKey::Open(RegRoot::CurrentUser, "Software\\K", RegAccess::ReadOnly);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->ReadInteger("after"), 1);
  }
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder in the hive file's place: opening works, reading fails.
  platform::MakeFolders(HiveFile("current_user"));
  // Even Create must fail. A file that cannot be read may still hold keys, and starting an empty
  // store in its place would lose them.
  EXPECT_FALSE(RegKey::Open(RegRoot::CurrentUser, kProgramKey, RegAccess::Create));
  EXPECT_FALSE(log_.Lines().empty());
  struct stat st {};
  ASSERT_EQ(stat(HiveFile("current_user").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The other hives are not affected.
  EXPECT_TRUE(RegKey::Open(RegRoot::LocalMachine, kProgramKey, RegAccess::Create));
}

// The answers for other programs' keys.

TEST_F(RegistryTest, UserShellFoldersAreAnsweredFromTheXdgFoldersAndHomeDotFolders) {
  for (const char* dir : {"/.mozilla", "/.thunderbird", "/.config", "/Documents", "/Templates"})
    platform::MakeFolders(home_ + dir);
  // A plain file and a link to a folder, both with dot names. Neither may show up among the dot
  // folders expected below.
  WriteFile(home_ + "/.profile", "not a folder");
  symlink((home_ + "/Documents").c_str(), (home_ + "/.link").c_str());

  auto key = RegKey::Open(RegRoot::CurrentUser, kUserShellFolders, RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  // The fixed names come first, listed even where the folder does not exist, as with .cache here.
  // Then come the real dot folders of the home folder, sorted by name and not by when they were
  // made. That is why .config appears twice, once as AppData and once under its own name.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"AppData", home_ + "/.config"},
      {"Local AppData", home_ + "/.local/share"},
      {"Cache", home_ + "/.cache"},
      {"Local Settings", home_ + "/.local/state"},
      {"Startup", home_ + "/.config/autostart"},
      {"Templates", home_ + "/Templates"},
      {".config", home_ + "/.config"},
      {".mozilla", home_ + "/.mozilla"},
      {".thunderbird", home_ + "/.thunderbird"},
  };
  std::vector<RegValue> values = key->Values();
  ASSERT_EQ(values.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(values[i].name, expected[i].first);
    EXPECT_EQ(values[i].text, expected[i].second);
    EXPECT_EQ(values[i].type, RegType::ExpandString);
  }
  auto shell = RegKey::Open(RegRoot::CurrentUser,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            RegAccess::ReadOnly);
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->ReadString("AppData"), home_ + "/.config");
  // The same folders as under User Shell Folders, but typed as plain strings instead of expandable
  // ones.
  EXPECT_EQ(shell->Read("AppData")->type, RegType::String);
  EXPECT_FALSE(shell->ValueExists("Favorites"));
  // Answered keys are read-only, and the keys above them exist.
  auto writable = RegKey::Open(RegRoot::CurrentUser, kUserShellFolders, RegAccess::ReadWrite);
  // Opening for writing succeeds; it is the write and the delete that are refused.
  ASSERT_TRUE(writable);
  EXPECT_FALSE(writable->WriteString("AppData", "/elsewhere"));
  EXPECT_FALSE(platform::RegDeleteKey(RegRoot::CurrentUser, kUserShellFolders));
  auto explorer =
      RegKey::Open(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer",
                   RegAccess::ReadOnly);
  ASSERT_TRUE(explorer);
  EXPECT_EQ(explorer->SubkeyNames(),
            (std::vector<std::string>{"User Shell Folders", "Shell Folders"}));
}

TEST_F(RegistryTest, TemplatesFolderComesFromUserDirsAndIsNeverHome) {
  platform::MakeFolders(home_ + "/.config");
  // $HOME is replaced by the home folder and a closing slash is dropped. In user-dirs.dirs an
  // entry that points at the home folder itself means that the folder is disabled, so "$HOME/"
  // gives no value at all.
  struct Case {
    const char* line;
    std::optional<std::string> templates;
  } cases[] = {
      {"XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n", home_ + "/Vorlagen"},
      {"XDG_TEMPLATES_DIR=\"/srv/templates/\"\n", "/srv/templates"},
      {"XDG_TEMPLATES_DIR=\"$HOME/\"\n", std::nullopt},
      {"# nothing\n", std::nullopt},  // and no ~/Templates folder
  };
  for (const Case& c : cases) {
    // No reset between the cases: unlike the mailto answer, this one follows the file as it
    // changes.
    WriteFile(home_ + "/.config/user-dirs.dirs", c.line);
    auto key = RegKey::Open(RegRoot::CurrentUser, kUserShellFolders, RegAccess::ReadOnly);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("Templates"), c.templates) << c.line;
  }
}

TEST_F(RegistryTest, MachineShellFoldersAreTheSystemFolders) {
  auto key = RegKey::Open(RegRoot::LocalMachine, kUserShellFolders, RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  std::vector<std::string> texts;
  for (const RegValue& v : key->Values()) {
    EXPECT_EQ(v.name, v.text);
    texts.push_back(v.text);
  }
  // The list is compared whole and in order, so it must not depend on which of these folders the
  // test machine has.
  EXPECT_EQ(texts, (std::vector<std::string>{"/proc", "/sys", "/dev", "/run", "/boot", "/var",
                                             "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin",
                                             "/snap", "/tmp", "/lost+found", "/opt"}));
}

TEST_F(RegistryTest, AKeyWrittenIntoTheStoreStandsForTheMachine) {
  platform::MakeFolders(home_ + "/.mozilla");
  // An empty key: no prohibited folders at all.
  Create(RegRoot::LocalMachine, kUserShellFolders);
  auto machine = RegKey::Open(RegRoot::LocalMachine, kUserShellFolders, RegAccess::ReadOnly);
  ASSERT_TRUE(machine);
  // An empty stored key is not the same as a missing one: it replaces the system folders with
  // nothing.
  EXPECT_TRUE(machine->Values().empty());
  // A key with its own values: exactly those; the other root is not touched.
  RegKey user = Create(RegRoot::CurrentUser, kUserShellFolders);
  ASSERT_TRUE(user.WriteExpandString("AppData", "%HOME%/appdata"));
  // Stored values are not mixed with answered ones, so .mozilla is absent although the folder
  // exists.
  EXPECT_EQ(user.Values(),
            (std::vector<RegValue>{RegValue::ExpandString("AppData", "%HOME%/appdata")}));
  auto shell = RegKey::Open(RegRoot::CurrentUser,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                            RegAccess::ReadOnly);
  ASSERT_TRUE(shell);
  // The replacement holds for one key only; its neighbour Shell Folders is still answered from the
  // home folder.
  EXPECT_TRUE(shell->ValueExists(".mozilla"));
  // Deleting the store's key brings the answer back.
  ASSERT_TRUE(platform::RegDeleteKey(RegRoot::CurrentUser, kUserShellFolders));
  EXPECT_TRUE(RegKey::Open(RegRoot::CurrentUser, kUserShellFolders, RegAccess::ReadOnly)
                  ->ValueExists(".mozilla"));
}

TEST_F(RegistryTest, ThunderbirdIsAnsweredWhenInstalled) {
  const char* kCommand = "Software\\Clients\\Mail\\Mozilla Thunderbird\\Shell\\Open\\Command";
  // The outcome depends on the machine: an installed /usr/bin/thunderbird is found whatever PATH
  // says and is preferred to the one planted below. The check for a missing key makes sense only
  // without it.
  const bool system_thunderbird = access("/usr/bin/thunderbird", X_OK) == 0;
  if (!system_thunderbird) {
    EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, kCommand));
  }
  WriteFile(tmp_.str() + "bin/thunderbird", "#!/bin/sh\n", 0755);
  const std::string program =
      system_thunderbird ? "/usr/bin/thunderbird" : tmp_.str() + "bin/thunderbird";
  auto key = RegKey::Open(RegRoot::LocalMachine, kCommand, RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString(""), program + " -mail");
  auto clients =
      RegKey::Open(RegRoot::LocalMachine, "\\Software\\Clients\\Mail", RegAccess::ReadOnly);
  ASSERT_TRUE(clients);
  EXPECT_EQ(clients->SubkeyNames(), (std::vector<std::string>{"Mozilla Thunderbird"}));
  // A machine of the store's with The Bat! only.
  RegKey bat =
      Create(RegRoot::LocalMachine, "Software\\Clients\\Mail\\The Bat!\\Shell\\Open\\Command");
  ASSERT_TRUE(bat.WriteString("", "\"C:\\thebat.exe\""));
  // One mail client in the store is enough to withdraw the Thunderbird answer, although the
  // program is still found on the machine.
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, kCommand));
  // The handle was opened before the change and still shows the new list, so handles look up their
  // key again on each call.
  EXPECT_EQ(clients->SubkeyNames(), (std::vector<std::string>{"The Bat!"}));
}

TEST_F(RegistryTest, MailtoCommandComesFromTheDesktopsDefaultHandler) {
  const char* kMailto = "mailto\\Shell\\Open\\Command";
  // No xdg-mime on PATH: no key.
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::ClassesRoot, kMailto));
  WriteFile(
      tmp_.str() + "bin/xdg-mime",
      "#!/bin/sh\n[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo mailer.desktop\n",
      0755);
  platform::MakeFolders(tmp_.str() + "share/applications");
  // The Exec line of the other group comes first and must be passed over; only the one under
  // [Desktop Entry] counts. The blanks around its equals sign are allowed and are not part of the
  // command.
  WriteFile(tmp_.str() + "share/applications/mailer.desktop",
            "[Desktop Action x]\nExec=wrong\n[Desktop Entry]\nName=Mailer\nExec = "
            "/opt/mailer/mailer -compose %u\n");
  // Drops whatever was remembered from the question above, asked while there was no xdg-mime.
  platform::ResetRegistryCaches();
  auto key = RegKey::Open(RegRoot::ClassesRoot, kMailto, RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString(""), "/opt/mailer/mailer -compose %u");
  // The answer is cached: a changed handler is seen after a reset only.
  WriteFile(tmp_.str() + "bin/xdg-mime", "#!/bin/sh\necho other.desktop\n", 0755);
  EXPECT_EQ(key->ReadString(""), "/opt/mailer/mailer -compose %u");
  platform::ResetRegistryCaches();
  EXPECT_EQ(key->ReadString(""), "other.desktop");  // no entry found: the handler's name
  // A handler name that would leave the applications folder is not taken.
  WriteFile(tmp_.str() + "bin/xdg-mime", "#!/bin/sh\necho ../../etc/passwd\n", 0755);
  platform::ResetRegistryCaches();
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::ClassesRoot, kMailto));
  // A failing tool: no key.
  WriteFile(tmp_.str() + "bin/xdg-mime", "#!/bin/sh\nexit 3\n", 0755);
  platform::ResetRegistryCaches();
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::ClassesRoot, kMailto));
  // The store's own mailto key wins.
  WriteFile(tmp_.str() + "bin/xdg-mime", "#!/bin/sh\necho other.desktop\n", 0755);
  platform::ResetRegistryCaches();
  ASSERT_TRUE(Create(RegRoot::ClassesRoot, kMailto).WriteString("", "OUTLOOK.EXE /c ipm.note"));
  // Read back under another spelling, so the stored key is matched without regard to case here as
  // well.
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "MAILTO\\shell\\open\\command", RegAccess::ReadOnly)
                ->ReadString(""),
            "OUTLOOK.EXE /c ipm.note");
}

// The Run value and the autostart entry.

TEST_F(RegistryTest, TheRunValueIsTheAutostartEntry) {
  const std::string entry = home_ + "/.config/autostart/deskseek.desktop";
  auto run = RegKey::Open(RegRoot::CurrentUser, platform::kRunKey, RegAccess::ReadWrite);
  ASSERT_TRUE(run);  // exists without anything in the store
  EXPECT_FALSE(run->ValueExists(platform::kRunValue));

  // The second command holds the characters that need escaping in a desktop entry. Its one
  // backslash becomes two inside the quotes and then four in the file, while the dollar sign and
  // the backquotes get one backslash first and two in the end.
  const std::string commands[] = {
      "\"/opt/deskseek/deskseek\" hide",
      R"("/home/a b/$dir `x` 100%\deskseek" hide)",
  };
  for (const std::string& command : commands) {
    ASSERT_TRUE(run->WriteString(platform::kRunValue, command));
    // Reading undoes the escaping and must give back the very text that was written, here under a
    // name in lower case.
    EXPECT_EQ(run->ReadString("zelmar quarrix"), command);
    std::string text = ReadFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=deskseek\n"), std::string::npos);
  }
  // Quoted and escaped as desktop entries want it: \$ \` \\ inside quotes, %%,
  // then every backslash doubled by the string escape.
  EXPECT_NE(ReadFile(entry).find("\n"
                                 R"(Exec="/home/a b/\\$dir \\`x\\` 100%%\\\\deskseek" hide)"
                                 "\n"),
            std::string::npos)
      << ReadFile(entry);
  // The entry is not a value of the store.
  EXPECT_EQ(ReadFile(HiveFile("current_user")).find("ZELMAR Quarrix\""), std::string::npos);
  // Other values of the Run key are ordinary ones; the entry comes first.
  ASSERT_TRUE(run->WriteString("Other Program", "/usr/bin/other"));
  // The entry leads the list although it is not in the store, where "Other Program" is the only
  // value.
  EXPECT_EQ(run->ValueNames(), (std::vector<std::string>{"ZELMAR Quarrix", "Other Program"}));
  // Names are compared whole, so a longer name that begins like the Run value does not delete the
  // entry.
  EXPECT_FALSE(run->DeleteValue("ZELMAR Quarrix Beta"));
  EXPECT_FALSE(run->WriteInteger(platform::kRunValue, 1));  // a command is text
  // Deleting the value deletes the entry.
  EXPECT_TRUE(run->DeleteValue(platform::kRunValue));
  EXPECT_NE(access(entry.c_str(), F_OK), 0);
  EXPECT_FALSE(run->ValueExists(platform::kRunValue));
  // The second delete reports false, as with an ordinary value that is not there.
  EXPECT_FALSE(run->DeleteValue(platform::kRunValue));
  EXPECT_EQ(run->ValueNames(), (std::vector<std::string>{"Other Program"}));
}

TEST_F(RegistryTest, AnAutostartEntryWrittenByHandIsRead) {
  platform::MakeFolders(home_ + "/.config/autostart");
  WriteFile(home_ + "/.config/autostart/deskseek.desktop",
            "[Desktop Entry]\nType=Application\nName=deskseek\nExec=/usr/local/bin/deskseek "
            "hide\nHidden=false\n");
  auto run = RegKey::Open(RegRoot::CurrentUser, platform::kRunKey, RegAccess::ReadOnly);
  ASSERT_TRUE(run);
  // The program path had no quotes in the file and is given back with them, in the same form as
  // the commands that the test above writes. Hidden=false leaves the entry in force.
  EXPECT_EQ(run->ReadString(platform::kRunValue), "\"/usr/local/bin/deskseek\" hide");
  EXPECT_FALSE(run->DeleteValue(platform::kRunValue));  // read-only handle
}

TEST(ExpandEnvironmentStrings, ReplacesSetVariablesOnly) {
  setenv("DESKSEEK_TEST_A", "alpha", 1);
  unsetenv("DESKSEEK_TEST_UNSET");
  // A name that is not set is copied as it stands, and its closing percent sign may then open the
  // next name. In "%DESKSEEK_TEST_UNSET%DESKSEEK_TEST_A%" the first name stays, the second percent
  // sign starts DESKSEEK_TEST_A, and the result ends in "alpha" without a percent sign before it.
  // A percent sign without a partner is kept, and so is an empty pair.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%DESKSEEK_TEST_A%\\x", "alpha\\x"},
      {"a%DESKSEEK_TEST_A%%DESKSEEK_TEST_A%b", "aalphaalphab"},
      {"%DESKSEEK_TEST_UNSET%", "%DESKSEEK_TEST_UNSET%"},
      {"100% of %DESKSEEK_TEST_A%",
       "100% of alpha"},  // " of " is not set, so its closing "%" opens the next
      {"%DESKSEEK_TEST_UNSET%DESKSEEK_TEST_A%", "%DESKSEEK_TEST_UNSETalpha"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ExpandEnvironmentStrings(c.in), c.out) << c.in;
  // This test runs without the fixture, so it has to remove its variable itself.
  unsetenv("DESKSEEK_TEST_A");
}

}  // namespace
