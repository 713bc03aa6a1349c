// MozMailAction finds a stored Thunderbird mail again by its folder name
// and key, in a profile made here, and runs the action on it, its commands
// recorded by the start hook; a wrong key, folder or date finds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "readers/thunderbird/moz_mail_action.h"
#include "readers/thunderbird/moz_mail_data.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

// The fixture walks a small profile once with TMozMailData and keeps what the walk reports, so the
// tests pass MozMailAction the same folder names, keys and dates a real walk would give.
class MozMailActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run passes no profile path, so the action has to find the profile under this home; the guard
    // is therefore set up before the profile is made and stays for the whole test.
    env_ = std::make_unique<MailEnvGuard>(tmp_.str() + "home", tmp_.str() + "registry");
    const std::string profile = MakeMozProfile(tmp_.str() + "home");
    const std::string local = profile + "/Mail/Local Folders";
    WriteMozPrefs(profile, {{local, "Local Folders"}});
    std::vector<std::string> multi =
        TestMailHeaders("second mail", "Tue, 15 Dec 2026 11:00:00 +0000");
    for (const std::string& h : MultipartHeaders()) multi.push_back(h);
    WriteMozMailbox(
        local + "/Inbox.sbd/Sub",
        Mailbox({MboxMessage(TestMailHeaders("first mail", "Tue, 15 Dec 2026 10:00:00 +0000"),
                             "first body", true),
                 MboxMessage(multi, MultipartBody("second body", {{"a.txt", "attached"}}), true)},
                true));
    // Inbox has an index but no mailbox file, so it gives no mail itself and both mails come from
    // Sub.
    WriteTestFile(local + "/Inbox.msf", "");
    // The keys and dates as the walk gives them.
    TMozMailData reader(nullptr, profile);
    TMyMessage msg;
    // The item for a.txt is left out, which makes mails_[0] the first mail and mails_[1] the one
    // with the attachment.
    for (bool ok = reader.Start(msg); ok; ok = reader.GoNext(msg))
      if (!msg.IsAttachment) mails_.push_back(msg);
    temp_ = tmp_.str() + "TEMP/";
    std::filesystem::create_directories(temp_);
    // Returning true reports a successful start, so the action runs to its end while no program is
    // launched.
    hooks_.Start = [this](const std::vector<std::string>& Argv) {
      started_.push_back(Argv);
      return true;
    };
  }
  // An empty Folder stands for the mail's own folder; a test names one only to make the lookup
  // miss.
  bool Run(TMailAction Action, const TMyMessage& M, const std::string& Key, TDateTime Date,
           int32_t AttachNo = 0, const std::string& Folder = {}) {
    return MozMailAction(Action, Folder.empty() ? M.FolderName : Folder, Date, temp_, Key, AttachNo,
                         hooks_);
  }

  // Declared first and so destroyed last: the folder outlives the environment guard and everything
  // else that refers to it.
  TempDir tmp_;
  std::unique_ptr<MailEnvGuard> env_;
  std::vector<TMyMessage> mails_;
  std::string temp_;
  TMailActionHooks hooks_;
  std::vector<std::vector<std::string>> started_;
};

TEST_F(MozMailActionTest, ReplyAndForwardFindTheMailByFolderAndKey) {
  ASSERT_EQ(mails_.size(), 2u);
  ASSERT_EQ(mails_[1].FolderName, "Local Folders\\Inbox\\Sub");
  ASSERT_TRUE(Run(maReply, mails_[0], mails_[0].MsgKey, mails_[0].MsgDate));
  ASSERT_TRUE(Run(maForward, mails_[1], mails_[1].MsgKey, mails_[1].MsgDate));
  ASSERT_TRUE(Run(maOpenAttachment, mails_[1], mails_[1].MsgKey, mails_[1].MsgDate, 2));
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[0],
            (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Re:first mail", "--body",
                                      "\r\n> first body\r\n", "mailto:alice@example.org"}));
  EXPECT_EQ(started_[1], (std::vector<std::string>{
                             "xdg-email", "--utf8", "--subject", "Fw:second mail", "--body",
                             "\r\n> second body\r\n", "--attach", temp_ + "a.txt"}));
  // The forward above has already put a.txt into the same folder, and the opened copy gets a name
  // of its own beside it.
  EXPECT_EQ(started_[2], (std::vector<std::string>{"xdg-open", temp_ + "a (2).txt"}));
}

TEST_F(MozMailActionTest, AWrongKeyFolderOrDateFindsNothing) {
  ASSERT_EQ(mails_.size(), 2u);
  // Each call below changes one of key, folder and date and keeps the other two right, so a
  // refusal can only come from that one.
  const TMyMessage& m = mails_[1];
  EXPECT_FALSE(Run(maReply, m, "12x", m.MsgDate));
  EXPECT_FALSE(Run(maReply, m, "999999", m.MsgDate));
  EXPECT_FALSE(Run(maReply, m, m.MsgKey, m.MsgDate, 0, "Local Folders\\Nowhere"));
  EXPECT_FALSE(Run(maReply, m, m.MsgKey, m.MsgDate + 1));
  // The first mail's date does not match the second one.
  EXPECT_FALSE(Run(maReply, m, m.MsgKey, mails_[0].MsgDate));
  // A false result alone could also follow a started command; the empty record shows that none was
  // started.
  EXPECT_TRUE(started_.empty());
}

}  // namespace
