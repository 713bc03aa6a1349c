/*
 * Exercises an in-memory INI document through its public calls: text enters by Parse or Load, is
 * queried or edited in place, and leaves by Text or Save. The parsing and editing tests feed a
 * small literal and compare exact results, so a change in order, comments or blank lines shows up
 * as a byte difference. The last two tests use real files in a temporary folder, where mode, inode
 * and leftover files count as well.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "test_support/temp_dir.h"

namespace {

using platform::IniFile;

// Binary mode returns the bytes as stored, line endings included; a file that cannot be opened
// yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(IniFileTest, SectionsAndKeysIgnoreLetterCaseAndFirstMatchWins) {
  IniFile ini;
  // The value loses its trailing blank and the later server_ip does not override it. The second
  // header repeats the section, yet its key "extra" is not merged into the key list expected
  // below.
  ini.Parse("[Global]\nServer_IP = 10.0.0.1 \nserver_ip=second\n[global]\nextra=1\n");
  EXPECT_EQ(ini.ReadString("GLOBAL", "server_ip", "d"), "10.0.0.1");
  EXPECT_TRUE(ini.SectionExists("gLoBaL"));
  // A repeated header is listed once, in the spelling of its first appearance.
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Global"});
  // Keys of a section come in file order, repeats included.
  EXPECT_EQ(ini.ReadSection("global"), (std::vector<std::string>{"Server_IP", "server_ip"}));
  EXPECT_EQ(ini.ReadString("global", "missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("nosection", "server_ip", "d"), "d");
}

TEST(IniFileTest, IntegersAndBooleansFallBackToTheDefault) {
  IniFile ini;
  // A number must fill the whole value: "12ab" gives the default, not 12, and 99999999999 exceeds
  // the int32_t maximum of 2147483647.
  ini.Parse(
      "[s]\nplain=42\nneg=-7\nplus=+5\nblank=\nword=abc\nmixed=12ab\nbig=99999999999\n"
      "spaced= 8 \nhex=0x10\ntrue=1\nfalse=0\n");
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {{"plain", 42}, {"neg", -7}, {"plus", 5},   {"blank", -1}, {"word", -1},
               {"mixed", -1}, {"big", -1}, {"spaced", 8}, {"hex", -1},   {"missing", -1}};
  // No key here holds -1, so that result can only be the default.
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("s", c.key, -1), c.expected) << c.key;
  EXPECT_TRUE(ini.ReadBool("s", "true", false));
  EXPECT_FALSE(ini.ReadBool("s", "false", true));
  EXPECT_TRUE(ini.ReadBool("s", "word", true));
  EXPECT_FALSE(ini.ReadBool("s", "missing", false));
}

TEST(IniFileTest, WritingKeepsOrderCommentsAndOtherSections) {
  IniFile ini;
  ini.Parse("; my settings\n[a]\nx=1\ny=2\n\n[b]\nz=3\n");
  ini.WriteString("A", "X", "10");   // existing key keeps its place and name
  ini.WriteString("a", "new", "n");  // appended after the last entry, before the blank line
  ini.WriteInteger("c", "k", -3);    // new section at the end
  // [c] already follows [b], so flag=1 has to be inserted after z=3, not added at the end of the
  // text.
  ini.WriteBool("b", "flag", true);
  EXPECT_EQ(ini.Text(), "; my settings\n[a]\nx=10\ny=2\nnew=n\n\n[b]\nz=3\nflag=1\n[c]\nk=-3\n");
}

TEST(IniFileTest, EraseSectionDeleteKeyAndAppendEntry) {
  IniFile ini;
  ini.Parse("[keep]\na=1\n[drop]\nb=2\n[Drop]\nc=3\n[keep2]\nd=4\n");
  // One call removes both [drop] and [Drop] with their keys.
  ini.EraseSection("DROP");
  // Deleting the last key leaves the header [keep] in place.
  ini.DeleteKey("keep", "a");
  // The two paths differ only in letter case. WriteString would match the first and overwrite it;
  // AppendEntry adds a line without looking for an equal key.
  ini.AppendEntry("dirs", "/home/A/", "");
  ini.AppendEntry("dirs", "/home/a/", "");
  EXPECT_EQ(ini.Text(), "[keep]\n[keep2]\nd=4\n[dirs]\n/home/A/=\n/home/a/=\n");
  EXPECT_EQ(ini.ReadSection("dirs"), (std::vector<std::string>{"/home/A/", "/home/a/"}));
}

TEST(IniFileTest, ReadsByteOrderMarkCrLfLinesWithoutEqualsAndLinesBeforeAnySection) {
  IniFile ini;
  // "/data/" has no equals sign but still counts as a key, while the stray line before any header
  // creates no nameless section.
  ini.Parse("\xEF\xBB\xBFstray=1\r\n[file_dirs]\r\n/data/\r\n/srv/x=\r\n;comment\r\n");
  EXPECT_EQ(ini.ReadSection("file_dirs"), (std::vector<std::string>{"/data/", "/srv/x"}));
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"file_dirs"});
  // UTF-8 values are kept byte for byte.
  ini.WriteString("t", "name",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e");
  EXPECT_EQ(ini.ReadString("T", "NAME", ""),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
}

TEST(IniFileTest, SaveReplacesTheFileAtomicallyAndLoadReadsItBack) {
  TempDir dir;
  const std::string path = dir.str() + "conf.txt";
  IniFile ini;
  ini.WriteString("global", "server_port", "8080");
  ASSERT_TRUE(ini.Save(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(path), "[global]\nserver_port=8080\n");

  // Rewriting the file in place would keep this inode number, so a different one proves a
  // replacement.
  ino_t before = st.st_ino;
  ini.WriteString("global", "server_port", "9090");
  ASSERT_TRUE(ini.Save(path));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_ino, before);  // a new file took the old one's place

  IniFile back;
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.ReadInteger("GLOBAL", "SERVER_PORT", 0), 9090);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST(IniFileTest, FailuresAreReported) {
  TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir.str() + "missing.txt"));
  EXPECT_FALSE(IniFile::Exists(dir.str() + "missing.txt"));
  EXPECT_FALSE(IniFile::Exists(dir.str()));  // a folder is not a file
  ini.WriteString("a", "b", "c");
  // Save does not create missing parent folders.
  EXPECT_FALSE(ini.Save(dir.str() + "no/such/folder/conf.txt"));
}

}  // namespace
