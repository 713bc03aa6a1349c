/*
 * Checks how mail client settings are read, from single command lines up to a whole configuration.
 * The first two tests hand strings straight to the parsing functions and need no registry. The
 * fixture tests write registry keys first and create a TINDXCONF afterwards, because its program,
 * store and favourites fields are filled from what the registry and the environment hold at that
 * moment. The default client is different: the desktop is asked for it only when DefaultMailClient
 * is called.
 */
#include "pipeline/config/mail_clients.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"

namespace {

using platform::RegRoot;

// The client number follows from the program named in the command, whatever its folder, quoting or
// arguments. A bare name and a .desktop entry count too, so "thunderbird.desktop" gives 17 just as
// "/usr/bin/thunderbird -compose %u" does. A program that is not recognised and an empty command
// both give 0.
TEST(MailClientsTest, DefaultClientOfTheMailtoCommand) {
  struct Case {
    const char* command;
    int32_t client;
  } cases[] = {
      {"\"C:\\PROGRA~1\\MICROS~1\\OFFICE11\\OUTLOOK.EXE\" -c IPM.Note /m \"%1\"", 6},
      {"\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mailurl:%1", 7},
      {"C:\\PROGRA~1\\THEBAT~1\\TheBat.exe /MAILTO=%1", 18},
      {"\"C:\\Program Files\\Mozilla Thunderbird\\thunderbird.exe\" -compose \"%1\"", 17},
      {"thunderbird %u", 17},
      {"/usr/bin/thunderbird -compose %u", 17},
      {"thunderbird.desktop", 17},
      {"evolution %U", 0},
      {"/usr/bin/mutt %u", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MailClientOfMailtoCommand(c.command), c.client) << c.command;
}

// Each client has its own way of cutting the program out of its command, so the four functions
// cannot replace one another.
TEST(MailClientsTest, ProgramPartsOfTheOpenCommands) {
  EXPECT_EQ(OEProgramOfCommand("\"/opt/oe/msimn\" /mailurl"), "/opt/oe/msimn");
  // Without quotes this function finds no program and returns an empty string, while the
  // Thunderbird one below accepts an unquoted path.
  EXPECT_EQ(OEProgramOfCommand("/opt/oe/msimn /mailurl"), "");
  EXPECT_EQ(OutlookProgramOfCommand("\"/opt/office/outlook\" /c ipm.note"), "/opt/office/outlook");
  // A missing closing quote is tolerated: the program then runs to the end of the text.
  EXPECT_EQ(OutlookProgramOfCommand("\"/opt/office/outlook"), "/opt/office/outlook");
  // Here only the quotes go and the argument stays, so the result is more than a bare path.
  EXPECT_EQ(TheBatProgramOfCommand("\"/opt/the bat/thebat\" \"/mail\""),
            "/opt/the bat/thebat /mail");
  EXPECT_EQ(ThunderbirdProgramOfCommand("/usr/bin/thunderbird -mail"), "/usr/bin/thunderbird");
  EXPECT_EQ(ThunderbirdProgramOfCommand("/usr/bin/thunderbird"), "/usr/bin/thunderbird");
  EXPECT_EQ(ExpandLimited("%DESKSEEK_NOT_SET%/x"), "%DESKSEEK_NOT_SET%/x");
  setenv("DESKSEEK_LONG", std::string(2000, 'a').c_str(), 1);
  EXPECT_EQ(ExpandLimited("%DESKSEEK_LONG%"), "%DESKSEEK_LONG%");  // too long: the raw text
  unsetenv("DESKSEEK_LONG");
}

class MailDetectionTest : public ConfTestEnv {};

TEST_F(MailDetectionTest, ClientsAndFavouritesFromTheRegistry) {
  // The empty value name addresses the key's default value, where the open commands are kept. A
  // failed ASSERT leaves only this lambda, so the test itself would carry on.
  auto set_default = [](RegRoot root, const std::string& path, const std::string& value) {
    auto key = CreateKey(root, path);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteExpandString("", value));
  };
  setenv("DESKSEEK_TEST_PROGRAMS", "/opt", 1);
  set_default(RegRoot::LocalMachine,
              "Software\\Clients\\Mail\\Outlook Express\\Shell\\Open\\Command",
              "\"%DESKSEEK_TEST_PROGRAMS%/oe/msimn\" /mailurl:%1");
  set_default(RegRoot::LocalMachine,
              "Software\\Clients\\Mail\\Microsoft Outlook\\Shell\\Open\\Command",
              "\"/opt/office/outlook\" -c IPM.Note");
  set_default(RegRoot::LocalMachine, "Software\\Clients\\Mail\\The Bat!\\Shell\\Open\\Command",
              "\"/opt/thebat/thebat\"");
  set_default(RegRoot::LocalMachine,
              "Software\\Clients\\Mail\\Mozilla Thunderbird\\Shell\\Open\\Command",
              "/usr/bin/thunderbird -mail");
  // Upper case in the program name must still give client 17 below, so the comparison ignores
  // letter case.
  set_default(RegRoot::ClassesRoot, "mailto\\Shell\\Open\\Command",
              "/usr/bin/THUNDERBIRD -compose %u");
  auto folders = CreateKey(RegRoot::CurrentUser,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  folders->WriteString("Favorites", "/home/u/Favorites");
  // The default user ID names the subkey of Identities that holds the store root. Outlook
  // Express's own key has no store root in this test, so this longer way supplies it.
  auto identities = CreateKey(RegRoot::CurrentUser, "Identities");
  identities->WriteString("Default User ID", "{1234}");
  CreateKey(RegRoot::CurrentUser, "Identities\\{1234}\\Software\\Microsoft\\Outlook Express\\5.0")
      ->WriteExpandString("Store Root", "%DESKSEEK_TEST_PROGRAMS%/oe/store");

  // The variable is removed right after creation, so the /opt paths expected below show that the
  // references were expanded while the object was being built.
  TINDXCONF conf(false);
  unsetenv("DESKSEEK_TEST_PROGRAMS");
  EXPECT_EQ(conf.OEProgram, "/opt/oe/msimn");
  EXPECT_EQ(conf.OutlookProgram, "/opt/office/outlook");
  EXPECT_EQ(conf.TheBatProgram, "/opt/thebat/thebat");
  EXPECT_EQ(conf.ThunderbirdProgram, "/usr/bin/thunderbird");
  EXPECT_EQ(conf.DefaultMailClient(), 17);
  EXPECT_EQ(conf.OEStoreRoot, "/opt/oe/store");
  // The folder gains a closing slash, and its parent is the same path without the last name:
  // "/home/u/Favorites/" gives "/home/u/".
  EXPECT_EQ(conf.FavoritesDir, "/home/u/Favorites/");
  EXPECT_EQ(conf.FavoritesParentDir, "/home/u/");
}

TEST_F(MailDetectionTest, NothingInstalledGivesEmptyFields) {
  CreateKey(RegRoot::CurrentUser, "Software\\Microsoft\\Outlook Express")
      ->WriteString("Store Root", "");
  TINDXCONF conf(false);
  EXPECT_EQ(conf.OEProgram, "");
  EXPECT_EQ(conf.OutlookProgram, "");
  EXPECT_EQ(conf.TheBatProgram, "");
  EXPECT_EQ(conf.ThunderbirdProgram, "");
  EXPECT_EQ(conf.DefaultMailClient(), 0);
  EXPECT_EQ(conf.OEStoreRoot, "");
  EXPECT_EQ(conf.FavoritesDir, "");
  EXPECT_EQ(conf.FavoritesParentDir, "");
}

TEST_F(MailDetectionTest, OutlookExpressStoreRootOfItsOwnKeyComesFirst) {
  CreateKey(RegRoot::CurrentUser, "Software\\Microsoft\\Outlook Express")
      ->WriteString("Store Root", "/a/store");
  // A complete second candidate, so that the result shows which key takes precedence and not
  // merely which one exists.
  CreateKey(RegRoot::CurrentUser, "Identities")->WriteString("Default User ID", "{1}");
  CreateKey(RegRoot::CurrentUser, "Identities\\{1}\\Software\\Microsoft\\Outlook Express\\5.0")
      ->WriteString("Store Root", "/b/store");
  EXPECT_EQ(GetOEStoreRoot(), "/a/store");
}

// The desktop's mailto handler is asked by starting xdg-mime: a
// configuration asks it only when the default mail client is wanted, once.
TEST_F(MailDetectionTest, TheDesktopsMailtoHandlerIsAskedOnlyWhenWantedAndOnce) {
  // With the mailto key gone the registry has no answer, which leaves the desktop to be asked.
  ASSERT_TRUE(platform::RegDeleteKey(RegRoot::ClassesRoot, "mailto"));
  const std::string bin = tmp_.str() + "bin";
  const std::string starts = tmp_.str() + "starts";
  platform::MakeFolders(bin);
  // The script appends its arguments to the starts file, one line for each start, and then names
  // Thunderbird as the handler.
  WriteFile(bin + "/xdg-mime",
            "#!/bin/sh\necho \"$*\" >> '" + starts + "'\necho thunderbird.desktop\n");
  ::chmod((bin + "/xdg-mime").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path ? old_path : "";
  // The script's folder goes first in PATH so that it is found ahead of an xdg-mime installed on
  // the machine.
  Set("PATH", bin + ":" + saved_path);
  {
    TINDXCONF conf(false);
    EXPECT_FALSE(Exists(starts)) << "the configuration asked the desktop on creation";
    EXPECT_EQ(conf.DefaultMailClient(), 17);
    EXPECT_EQ(conf.DefaultMailClient(), 17);
    // The comparison is exact: a second start would have appended a second line, so this proves
    // that the answer was kept after the first call.
    EXPECT_EQ(ReadFile(starts), "query default x-scheme-handler/mailto\n");
    // A configuration created with true answers 0, although the script would still name
    // Thunderbird.
    TINDXCONF light(true);
    EXPECT_EQ(light.DefaultMailClient(), 0);
  }
  Set("PATH", saved_path);
}

}  // namespace
