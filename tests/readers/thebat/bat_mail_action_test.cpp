// BatMailAction finds a stored The Bat! mail again in its folder's
// messages.tbb by its key and runs the action, started for real through
// fake xdg-email and xdg-open on PATH; the
// X-Content-File fallback serves the action only from below the working
// folder; deleted texts, and lengths that are empty, too long or beyond the
// file, are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/memory_stream.h"
#include "readers/thebat/bat_mail_action.h"
#include "readers/thebat/bat_mail_data.h"
#include "test_support/fake_compose.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

// Each test starts from a folder of three records: a mail with two empty parts that name content
// files, a deleted copy of the same text, and a mail that claims a false length. SetUp reads the
// first one through TBatMailData, so the tests hand BatMailAction the folder name, date and key
// that the reader itself reports.
class BatMailActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<MailEnvGuard>(tmp_.str() + "home", tmp_.str() + "registry");
    work_ = tmp_.str() + "bat";
    WriteBatRegistry(work_, {"alice"});
    WriteTestFile(work_ + "/alice/Inbox/kept.bin", "kept content");
    WriteTestFile(tmp_.str() + "outside.bin", "outside content");
    std::string body = MultipartBody("the body", {});
    // The closing boundary, nine characters long, gives way to two more parts and a new closing
    // boundary. Counted from 1 with the body first, kept.bin is part 2 and outside.bin part 3.
    body.replace(
        body.rfind("--BOUND--"), 9,
        "--BOUND\nContent-Type: application/octet-stream; name=\"kept.bin\"\nX-Content-File: " +
            work_ +
            "/alice/Inbox/kept.bin\n\n\n--BOUND\nContent-Type: application/octet-stream; "
            "name=\"outside.bin\"\nX-Content-File: " +
            tmp_.str() + "outside.bin\n\n\n--BOUND--");
    std::string text;
    std::vector<std::string> headers =
        TestMailHeaders("bat files", "Tue, 15 Dec 2026 10:00:00 +0000");
    for (const std::string& h : MultipartHeaders()) headers.push_back(h);
    for (const std::string& h : headers) text += h + "\n";
    text = WithCrLf(text + "\n" + body + "\n");
    BatTestMessage too_long("Subject: x\r\n\r\nshort\r\n");
    // The text is only 21 bytes long, so this length runs far past the end of messages.tbb.
    too_long.ClaimedLength = 1000000;
    keys_ = WriteBatFolder(work_ + "/alice/Inbox", {{text}, {text, true}, too_long});
    TBatMailData reader(nullptr, work_);
    TMyMessage msg;
    ASSERT_TRUE(reader.Start(msg));
    mail_ = msg;
    temp_ = tmp_.str() + "TEMP/";
    std::filesystem::create_directories(temp_);
    out_ = tmp_.str() + "args";
    std::filesystem::create_directories(tmp_.str() + "bin");
    WriteArgumentRecorder(tmp_.str() + "bin/xdg-email", out_);
    WriteArgumentRecorder(tmp_.str() + "bin/xdg-open", out_);
    const char* path = std::getenv("PATH");
    // The recorders' folder goes first, so a lookup by name finds them before an installed
    // xdg-email or xdg-open.
    env_->Set("PATH", tmp_.str() + "bin:" + (path ? path : "/usr/bin:/bin"));
  }

  // Members are destroyed in reverse order, so this folder outlives env_, which is set up with
  // paths inside it.
  TempDir tmp_;
  std::unique_ptr<MailEnvGuard> env_;
  std::string work_, temp_, out_;
  std::vector<int64_t> keys_;
  TMyMessage mail_;
};

TEST_F(BatMailActionTest, ForwardTakesContentFilesOnlyFromBelowTheWorkingFolder) {
  ASSERT_EQ(mail_.MsgKey, std::to_string(keys_[0]));
  ASSERT_TRUE(BatMailAction(maForward, mail_.FolderName, mail_.MsgDate, temp_, mail_.MsgKey, 0));
  const std::vector<std::string> args = WaitForArguments(out_);
  // Eight arguments hold one attachment, its path last; attaching outside.bin as well would make
  // the list longer.
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[0], tmp_.str() + "bin/xdg-email");
  EXPECT_EQ(args[3], "Fw:bat files");
  EXPECT_EQ(args[7], temp_ + "kept.bin");
  TMemoryStream s;
  ASSERT_TRUE(s.LoadFromFile(args[7]));
  EXPECT_EQ(s.Bytes(), "kept content");
  EXPECT_FALSE(std::filesystem::exists(temp_ + "outside.bin"));
}

TEST_F(BatMailActionTest, OpenAttachmentOpensTheSavedContentFile) {
  ASSERT_TRUE(
      BatMailAction(maOpenAttachment, mail_.FolderName, mail_.MsgDate, temp_, mail_.MsgKey, 2));
  const std::vector<std::string> args = WaitForArguments(out_);
  ASSERT_EQ(args.size(), 2u);
  TMemoryStream s;
  ASSERT_TRUE(s.LoadFromFile(args[1]));
  EXPECT_EQ(s.Bytes(), "kept content");
  // The part naming a file outside opens an empty file, never that file's
  // content.
  ASSERT_TRUE(
      BatMailAction(maOpenAttachment, mail_.FolderName, mail_.MsgDate, temp_, mail_.MsgKey, 3));
  const std::vector<std::string> outside = WaitForArguments(out_);
  ASSERT_EQ(outside.size(), 2u);
  // The load has to succeed too: the refused part still yields a file, only with nothing in it.
  ASSERT_TRUE(s.LoadFromFile(outside[1]));
  EXPECT_EQ(s.Bytes(), "");
}

TEST_F(BatMailActionTest, DeletedDamagedOrMisplacedMessagesAreRefused) {
  std::string text;
  const std::string tbb = work_ + "/alice/Inbox/messages.tbb";
  // The intact record is read first, to show that the path and the kind of key are right and that
  // the refusals below come from the records.
  EXPECT_TRUE(ReadBatMessage(tbb, keys_[0], text));
  EXPECT_FALSE(ReadBatMessage(tbb, keys_[1], text));  // deleted
  EXPECT_FALSE(ReadBatMessage(tbb, keys_[2], text));  // length beyond the file
  EXPECT_FALSE(ReadBatMessage(tbb, int64_t{1} << 40, text));
  const auto run = [&](const std::string& folder, const std::string& key) {
    return BatMailAction(maReply, folder, mail_.MsgDate, temp_, key, 0);
  };
  EXPECT_FALSE(run(mail_.FolderName, std::to_string(keys_[1])));
  EXPECT_FALSE(run(mail_.FolderName, "-5"));
  // This path leads back to the very folder that holds the message, and the key is valid, so only
  // the ".." can be the reason for the refusal.
  EXPECT_FALSE(run("alice\\..\\alice\\Inbox", mail_.MsgKey));
  EXPECT_FALSE(run("alice\\Missing", mail_.MsgKey));
}

}  // namespace
