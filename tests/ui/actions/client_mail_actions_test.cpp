// Reply, forward and open attachment of stored Thunderbird and The Bat!
// mail, run by the detail panel's actions: the message is found again in
// the client's files made here (an mbox file in a profile under $HOME, a
// messages.tbb in the working folder the registry names) by its folder, key
// and date, and every command reaches the recording launcher. When the
// message is not found as indexed, a message's reply or forward is composed
// from the stored fields and an attachment row does nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/doc_action_value.h"
#include "readers/my_message.h"
#include "readers/thebat/bat_mail_data.h"
#include "readers/thunderbird/moz_mail_data.h"
#include "test_support/log_capture.h"
#include "test_support/mail_store_builders.h"
#include "test_support/recording_launcher.h"
#include "test_support/temp_dir.h"
#include "ui/actions/item_actions.h"

namespace {

using Argv = std::vector<std::string>;

constexpr const char* kDate1 = "Tue, 15 Dec 2026 10:00:00 +0000";
constexpr const char* kDate2 = "Tue, 15 Dec 2026 11:00:00 +0000";

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The two messages of both stores: a plain one and one with an attachment
// whose name tries to leave the temporary folder, and one that names no
// file at all.
std::vector<std::string> SecondHeaders() {
  std::vector<std::string> h = TestMailHeaders("second mail", kDate2);
  for (const std::string& m : MultipartHeaders()) h.push_back(m);
  return h;
}
std::string SecondBody() {
  return MultipartBody("second body", {{"../../report.txt", "attached"}, {"..", "dots"}});
}

struct TSource {
  const char* Name;
  const char* Code;  // the two digits of the stored name
};
const TSource kSources[] = {{"Thunderbird", "17"}, {"The Bat!", "18"}};

class ClientMailActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<MailEnvGuard>(tmp_.str() + "home", tmp_.str() + "registry");
    temp_ = tmp_.str() + "TEMP/";

    const std::string profile = MakeMozProfile(tmp_.str() + "home");
    const std::string local = profile + "/Mail/Local Folders";
    WriteMozPrefs(profile, {{local, "Local Folders"}});
    WriteMozMailbox(local + "/Inbox",
                    Mailbox({MboxMessage(TestMailHeaders("first mail", kDate1), "first body", true),
                             MboxMessage(SecondHeaders(), SecondBody(), true)},
                            true));
    TMozMailData moz(nullptr, profile);
    TMyMessage msg;
    for (bool ok = moz.Start(msg); ok; ok = moz.GoNext(msg)) mails_["17"].push_back(msg);

    const std::string work = tmp_.str() + "bat";
    WriteBatRegistry(work, {"alice"});
    std::string first, second;
    for (const std::string& h : TestMailHeaders("first mail", kDate1)) first += h + "\n";
    for (const std::string& h : SecondHeaders()) second += h + "\n";
    WriteBatFolder(work + "/alice/Inbox",
                   {BatTestMessage(WithCrLf(first + "\nfirst body\n")),
                    BatTestMessage(WithCrLf(second + "\n" + SecondBody() + "\n"))});
    TBatMailData bat(nullptr, work);
    for (bool ok = bat.Start(msg); ok; ok = bat.GoNext(msg)) mails_["18"].push_back(msg);
  }

  TItemActions Make() {
    TItemActionConf conf;
    conf.TempDir = temp_;
    return TItemActions(
        conf,
        [](const TDocView& V, int K, std::string& T, double& N, double& E) {
          GetDocActionValue(V, K, T, N, E);
        },
        launcher_, {}, log_.To());
  }

  // The stored document of a walked mail item, as the index gives it back:
  // the name holds the mark, the source and the key; the cells the stored
  // fields. Text: the stored body.
  void Show(TItemActions& Actions, const TMyMessage& M, const std::string& Code,
            const std::string& Text = "stored text", TDateTime DateShift = 0) {
    TDocView v;
    v.DocRec.Category = icMail;
    v.DocRec.Name = std::string(1, M.IsAttachment ? '\x02' : '\x01') + Code + "\x01" + M.MsgKey;
    v.DocRec.Date = M.MsgDate + DateShift;
    v.Text = Text;
    CellRecStrArr cells{};
    cells[kColumnTitle - 1].Text = "stored " + M.Subject;
    cells[kColumnFrom - 1].Text = "Alice Example <alice@example.org>";
    cells[kColumnFolder - 1].Text = ShownFolderPath(M.FolderName);
    Actions.SetDoc(v, cells);
  }
  const TMyMessage& Mail(const std::string& Code, size_t Index) { return mails_[Code].at(Index); }
  // The commands and log lines since the last Reset.
  std::vector<Argv> Commands() {
    auto c = launcher_->Commands();
    return std::vector<Argv>(c.begin() + static_cast<std::ptrdiff_t>(seen_), c.end());
  }
  Argv Only() {
    const auto c = Commands();
    EXPECT_EQ(c.size(), 1u);
    return c.empty() ? Argv{} : c.back();
  }
  void Reset() {
    seen_ = launcher_->Commands().size();
    log_.Clear();
  }

  TempDir tmp_;
  std::unique_ptr<MailEnvGuard> env_;
  std::string temp_;
  std::map<std::string, std::vector<TMyMessage>> mails_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  LogCapture log_;
  size_t seen_ = 0;
};

TEST_F(ClientMailActionsTest, TheWalkGivesTwoMessagesAndTheirNamedAttachments) {
  for (const TSource& s : kSources) {
    ASSERT_GE(mails_[s.Code].size(), 3u) << s.Name;
    EXPECT_FALSE(Mail(s.Code, 0).IsAttachment) << s.Name;
    EXPECT_FALSE(Mail(s.Code, 1).IsAttachment) << s.Name;
    EXPECT_TRUE(Mail(s.Code, 2).IsAttachment) << s.Name;
    EXPECT_EQ(Mail(s.Code, 2).MsgKey, Mail(s.Code, 1).MsgKey + " 1") << s.Name;
  }
}

// The reply and the forward are made from the message in the client's
// files ("Re:" and the header's subject, its body quoted, its sender),
// not from the stored fields ("Re: stored ...").
TEST_F(ClientMailActionsTest, ReplyAndForwardComposeFromTheClientsCopyOfTheMessage) {
  for (const TSource& s : kSources) {
    Reset();
    TItemActions actions = Make();
    Show(actions, Mail(s.Code, 0), s.Code);
    EXPECT_TRUE(actions.DoAction(iaReply)) << s.Name;
    EXPECT_EQ(Only(), (Argv{"xdg-email", "--utf8", "--subject", "Re:first mail", "--body",
                            "\r\n> first body\r\n", "mailto:alice@example.org"}))
        << s.Name;

    Reset();
    Show(actions, Mail(s.Code, 1), s.Code);
    EXPECT_TRUE(actions.DoAction(iaForward)) << s.Name;
    const Argv forward = Only();
    ASSERT_EQ(forward.size(), 8u) << s.Name;
    EXPECT_EQ((Argv(forward.begin(), forward.begin() + 6)),
              (Argv{"xdg-email", "--utf8", "--subject", "Fw:second mail", "--body",
                    "\r\n> second body\r\n"}))
        << s.Name;
    // The named attachment is saved inside TEMP under a fresh name ending
    // in its last name component; the part named ".." cannot name a file
    // and is left out.
    EXPECT_EQ(forward[6], "--attach");
    EXPECT_EQ(std::filesystem::path(forward[7]).parent_path().string() + "/", temp_) << s.Name;
    EXPECT_TRUE(forward[7].ends_with("_report.txt")) << forward[7];
    EXPECT_EQ(ReadFile(forward[7]), "attached") << s.Name;
  }
}

TEST_F(ClientMailActionsTest, OpenAttachmentSavesThePartInTempAndOpensIt) {
  for (const TSource& s : kSources) {
    Reset();
    TItemActions actions = Make();
    Show(actions, Mail(s.Code, 2), s.Code);
    EXPECT_TRUE(actions.DoAction(iaOpenAttachment)) << s.Name;
    const Argv open = Only();
    ASSERT_EQ(open.size(), 2u) << s.Name;
    EXPECT_EQ(open[0], "xdg-open");
    EXPECT_EQ(std::filesystem::path(open[1]).parent_path().string() + "/", temp_) << s.Name;
    EXPECT_TRUE(open[1].ends_with("_report.txt")) << open[1];
    EXPECT_EQ(ReadFile(open[1]), "attached");
    // A message row has no attachment to open.
    Reset();
    Show(actions, Mail(s.Code, 1), s.Code);
    EXPECT_FALSE(actions.DoAction(iaOpenAttachment)) << s.Name;
    EXPECT_TRUE(Commands().empty()) << s.Name;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "report.txt"));
}

// The second attachment is named "..": it cannot name a file in TEMP, so
// it opens nothing, and the log says why.
TEST_F(ClientMailActionsTest, AnAttachmentThatCannotNameAFileOpensNothing) {
  for (const TSource& s : kSources) {
    Reset();
    TItemActions actions = Make();
    TMyMessage dots = Mail(s.Code, 2);
    dots.MsgKey = Mail(s.Code, 1).MsgKey + " 2";
    Show(actions, dots, s.Code);
    EXPECT_FALSE(actions.DoAction(iaOpenAttachment)) << s.Name;
    EXPECT_TRUE(Commands().empty()) << s.Name;
    const std::vector<std::string> lines = log_.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("cannot be saved"), std::string::npos) << lines.front();
  }
}

// A mail whose date no longer matches (the file changed since it was
// indexed) or whose folder is gone is not found: a message's reply is then
// composed from the stored fields, its body cut below the argument limit;
// an attachment row does nothing.
TEST_F(ClientMailActionsTest, AMailNotFoundAsIndexedFallsBackForMessagesOnly) {
  for (const TSource& s : kSources) {
    Reset();
    TItemActions actions = Make();
    const std::string long_text(200000, 'x');
    Show(actions, Mail(s.Code, 0), s.Code, long_text, 1.0);
    EXPECT_TRUE(actions.DoAction(iaReply)) << s.Name;
    const Argv reply = Only();
    ASSERT_EQ(reply.size(), 7u) << s.Name;
    EXPECT_EQ(reply[3], "Re: stored first mail");
    EXPECT_EQ(reply[5].substr(0, 5), "\r\n> x");
    EXPECT_LE(reply[5].size(), kMaxComposeBody);
    EXPECT_EQ(reply[6], "mailto:alice@example.org");
    const std::vector<std::string> lines = log_.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("was not found in the mail client's files"), std::string::npos)
        << lines.front();

    Reset();
    TMyMessage gone = Mail(s.Code, 1);
    gone.FolderName += "\\Gone";
    Show(actions, gone, s.Code);
    EXPECT_TRUE(actions.DoAction(iaForward)) << s.Name;
    const Argv forward = Only();
    ASSERT_EQ(forward.size(), 6u) << s.Name;
    EXPECT_EQ(forward[3], "Fw: stored second mail") << s.Name;

    Reset();
    Show(actions, Mail(s.Code, 2), s.Code, "t", 1.0);
    EXPECT_FALSE(actions.DoAction(iaReply)) << s.Name;
    EXPECT_FALSE(actions.DoAction(iaOpenAttachment)) << s.Name;
    EXPECT_TRUE(Commands().empty()) << s.Name;
  }
}

// The reply to an attachment row works on the message that holds it.
TEST_F(ClientMailActionsTest, ReplyToAnAttachmentRowRepliesToItsMessage) {
  for (const TSource& s : kSources) {
    Reset();
    TItemActions actions = Make();
    Show(actions, Mail(s.Code, 2), s.Code);
    EXPECT_TRUE(actions.DoAction(iaReply)) << s.Name;
    const Argv reply = Only();
    ASSERT_EQ(reply.size(), 7u) << s.Name;
    EXPECT_EQ(reply[3], "Re:second mail") << s.Name;
  }
}

}  // namespace
