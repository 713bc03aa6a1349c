// MozMailAction finds a stored Thunderbird mail again by its folder name
// and key, in a profile made here, and runs the action on it with a fake
// Thunderbird; a wrong key, folder or date finds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "readers/thunderbird/moz_mail_action.h"
#include "readers/thunderbird/moz_mail_data.h"
#include "test_support/fake_compose.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

class MozMailActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<MailEnvGuard>(tmp_.str() + "home", tmp_.str() + "registry");
    const std::string profile = MakeMozProfile(tmp_.str() + "home");
    const std::string local = profile + "/Mail/Local Folders";
    WriteMozPrefs(profile, {{local, "Local Folders"}});
    std::vector<std::string> multi = TestMailHeaders("second mail", "Tue, 15 Dec 2026 11:00:00 +0000");
    for (const std::string& h : MultipartHeaders()) multi.push_back(h);
    WriteMozMailbox(local + "/Inbox.sbd/Sub",
                    Mailbox({MboxMessage(TestMailHeaders("first mail", "Tue, 15 Dec 2026 10:00:00 +0000"),
                                         "first body", true),
                             MboxMessage(multi, MultipartBody("second body", {{"a.txt", "attached"}}), true)},
                            true));
    WriteTestFile(local + "/Inbox.msf", "");
    // The keys and dates as the walk gives them.
    TMozMailData reader(nullptr, profile);
    TMyMessage msg;
    for (bool ok = reader.Start(msg); ok; ok = reader.GoNext(msg))
      if (!msg.IsAttachment) mails_.push_back(msg);
    temp_ = tmp_.str() + "TEMP/";
    std::filesystem::create_directories(temp_);
    client_ = tmp_.str() + "thunderbird";
    out_ = tmp_.str() + "args";
    WriteArgumentRecorder(client_, out_);
  }

  TempDir tmp_;
  std::unique_ptr<MailEnvGuard> env_;
  std::vector<TMyMessage> mails_;
  std::string temp_, client_, out_;
};

TEST_F(MozMailActionTest, ReplyAndForwardFindTheMailByFolderAndKey) {
  ASSERT_EQ(mails_.size(), 2u);
  ASSERT_EQ(mails_[1].FolderName, "Local Folders\\Inbox\\Sub");
  ASSERT_TRUE(MozMailAction(maReply, mails_[0].FolderName, client_, mails_[0].MsgDate, temp_, mails_[0].MsgKey, 0));
  std::vector<std::string> args = WaitForArguments(out_);
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[3], "Re:first mail");
  EXPECT_EQ(args[5], "\r\n> first body\r\n");
  EXPECT_EQ(args[7], "\"Alice Example\" <alice@example.org>");

  ASSERT_TRUE(MozMailAction(maForward, mails_[1].FolderName, client_, mails_[1].MsgDate, temp_, mails_[1].MsgKey, 0));
  args = WaitForArguments(out_);
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[3], "Fw:second mail");
  EXPECT_EQ(args[7], temp_ + "a.txt");
}

TEST_F(MozMailActionTest, AWrongKeyFolderOrDateFindsNothing) {
  ASSERT_EQ(mails_.size(), 2u);
  const TMyMessage& m = mails_[1];
  EXPECT_FALSE(MozMailAction(maReply, m.FolderName, client_, m.MsgDate, temp_, "12x", 0));
  EXPECT_FALSE(MozMailAction(maReply, m.FolderName, client_, m.MsgDate, temp_, "999999", 0));
  EXPECT_FALSE(MozMailAction(maReply, "Local Folders\\Nowhere", client_, m.MsgDate, temp_, m.MsgKey, 0));
  EXPECT_FALSE(MozMailAction(maReply, m.FolderName, client_, m.MsgDate + 1, temp_, m.MsgKey, 0));
  // The first mail's date does not match the second one.
  EXPECT_FALSE(MozMailAction(maReply, m.FolderName, client_, mails_[0].MsgDate, temp_, m.MsgKey, 0));
}

}  // namespace
