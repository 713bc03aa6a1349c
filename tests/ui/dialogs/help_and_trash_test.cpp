/*
 * Checks the help page lookup and the file operation that sends a list of paths to the Trash. Help
 * topics become file URLs, which a recording launcher captures instead of starting a program. The
 * file operation tests mostly replace the confirmation and trash hooks with lambdas that log into
 * the fixture, so both the questions asked and the paths passed can be compared. The last test
 * leaves the hooks alone and runs against a Trash inside a temporary folder.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_dir.h"
#include "test_support/qt_app.h"
#include "test_support/recording_launcher.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/help_page.h"
#include "ui/dialogs/shell_file_op.h"

namespace {

TEST(HelpPage, TopicsLeadToTheirPagesAndAnchors) {
  struct Case {
    int32_t topic;
    const char* url;
  };
  // Topics 2 to 5 share one page and differ by anchor, which is the topic plus 3: topic 2 gives
  // #5, topic 5 gives #8. Numbers outside 0 to 5, negative ones included, fall back to the start
  // page.
  const Case cases[] = {
      {0, "file:///opt/deskseek/help/help.html"},
      {1, "file:///opt/deskseek/help/features.html"},
      {2, "file:///opt/deskseek/help/features.html#5"},
      {3, "file:///opt/deskseek/help/features.html#6"},
      {4, "file:///opt/deskseek/help/features.html#7"},
      {5, "file:///opt/deskseek/help/features.html#8"},
      {6, "file:///opt/deskseek/help/help.html"},
      {9, "file:///opt/deskseek/help/help.html"},
      {-1, "file:///opt/deskseek/help/help.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpPageUrl(c.topic, "/opt/deskseek/"), c.url) << c.topic;
  // The install folder's bytes reach the opener escaped, never as words.
  EXPECT_EQ(HelpPageUrl(0, "/opt/my tools/"), "file:///opt/my%20tools/help/help.html");
}

TEST(HelpPage, OpenHelpPageStartsXdgOpenWithThePagesUrl) {
  RecordingLauncher launcher;
  ASSERT_TRUE(OpenHelpPage(3, launcher));
  // Fatal, because the next check indexes the first command.
  ASSERT_EQ(launcher.Commands().size(), 1u);
  EXPECT_EQ(launcher.Commands()[0],
            (std::vector<std::string>{"xdg-open", HelpPageUrl(3, platform::InstallFolder())}));
}

// The pages are installed with the program and hold the anchors the topics
// point at.
TEST(HelpPage, TheInstalledPagesHoldEveryAnchor) {
  const std::string help = std::string(DESKSEEK_BIN_DIR) + "/help/";
  // A file that cannot be opened reads as an empty string, so a missing page shows up as a failed
  // search.
  auto read = [](const std::string& Path) {
    std::ifstream in(Path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NE(read(help + "help.html").find("<html"), std::string::npos);
  const std::string features = read(help + "features.html");
  for (const char* anchor : {"id=\"5\"", "id=\"6\"", "id=\"7\"", "id=\"8\""})
    EXPECT_NE(features.find(anchor), std::string::npos) << anchor;
}

class ShellFileOpTest : public ::testing::Test {
 protected:
  void SetUp() override { deskseek::test::QtApp(); }
  // Creates a real file, since the trash hook in Op() reports success only when it removed
  // something.
  std::string File(const std::string& Name) {
    const std::string path = (dir_.path() / Name).string();
    std::ofstream(path) << "x";
    return path;
  }
  // The hooks capture this fixture, so the returned operation must not outlive it. answer_ is read
  // when the question is asked, not when Op() is called.
  TShellFileOp Op() {
    TShellFileOp op;
    op.Confirm = [this](const QString& Text) {
      questions_.push_back(Text);
      return answer_;
    };
    op.MoveToTrash = [this](const std::string& Path, std::string&) {
      trashed_.push_back(Path);
      return std::filesystem::remove(Path);
    };
    op.OnFailed = [](const std::string&, const std::string&) {};
    return op;
  }
  TempDir dir_;
  std::vector<QString> questions_;
  std::vector<std::string> trashed_;
  bool answer_ = true;
};

TEST_F(ShellFileOpTest, APathAddedTwiceIsPassedOnce) {
  const std::string a = File("a.txt");
  const std::string b = File("b.txt");
  TShellFileOp op = Op();
  op.AddFile(b);
  op.AddFile(a);
  op.AddFile(b);
  EXPECT_EQ(op.Sources().size(), 2u);
  // Delete() returns true when the user aborted, so false is the result for a completed run.
  EXPECT_FALSE(op.Delete());
  // Added as b, a, b but passed as a, b: duplicates are dropped and the paths arrive sorted. Two
  // files still cause just one question, and the list is empty afterwards.
  EXPECT_EQ(trashed_, (std::vector<std::string>{a, b}));
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_TRUE(op.Sources().empty());
}

TEST_F(ShellFileOpTest, NoToTheQuestionAbortsAndKeepsTheFiles) {
  const std::string a = File("a.txt");
  answer_ = false;
  TShellFileOp op = Op();
  op.AddFile(a);
  EXPECT_TRUE(op.Delete());
  EXPECT_TRUE(trashed_.empty());
  EXPECT_TRUE(std::filesystem::exists(a));
}

TEST_F(ShellFileOpTest, AnEmptyListDoesNothingAndFilesOnlySkipsFolders) {
  TShellFileOp empty = Op();
  // With nothing to delete, the result is false, as for a completed run, and no question is asked.
  EXPECT_FALSE(empty.Delete());
  EXPECT_TRUE(questions_.empty());

  std::filesystem::create_directory(dir_.path() / "folder");
  TShellFileOp op = Op();
  op.FilesOnly = true;
  op.NoConfirmation = true;
  op.AddFile((dir_.path() / "folder").string());
  const std::string a = File("a.txt");
  op.AddFile(a);
  EXPECT_FALSE(op.Delete());
  EXPECT_EQ(trashed_, (std::vector<std::string>{a}));
  EXPECT_TRUE(questions_.empty());
  // The hook's remove() would also delete an empty folder, so its survival shows that it was never
  // passed on.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "folder"));
}

// The real Trash: the file leaves its folder and lies in the home Trash with
// its info file; nothing is deleted for good.
TEST_F(ShellFileOpTest, DeleteMovesTheFileIntoTheTrash) {
  TempDir data;
  const std::string old_data = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
  // The home Trash lies under XDG_DATA_HOME, so pointing it at the temporary folder keeps the
  // user's own Trash untouched.
  qputenv("XDG_DATA_HOME", data.path().string().c_str());
  const std::string victim = (data.path() / "victim.txt").string();
  std::ofstream(victim) << "keep me";
  TShellFileOp op;
  // No Confirm hook is set on this operation, so the question is switched off to keep the test
  // from waiting for an answer.
  op.NoConfirmation = true;
  op.AddFile(victim);
  EXPECT_FALSE(op.Delete());
  // Restored before the checks, because a failing ASSERT returns at once and would leave the
  // changed variable to later tests. An empty old value is treated as unset.
  if (old_data.empty())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", old_data.c_str());
  EXPECT_FALSE(std::filesystem::exists(victim));
  const auto trashed = data.path() / "Trash" / "files" / "victim.txt";
  ASSERT_TRUE(std::filesystem::exists(trashed));
  std::ifstream in(trashed);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(std::filesystem::exists(data.path() / "Trash" / "info" / "victim.txt.trashinfo"));
}

}  // namespace
