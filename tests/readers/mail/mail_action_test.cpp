// The item-action steps shared by the Thunderbird and The Bat! actions, on
// raw message texts: the date check (to the second, in the readers' own
// conversion, across a change of daylight-saving time), the reply and
// forward compose commands (xdg-email) with every value its own argument,
// saving an attachment under a fresh name, the hooks through which the UI
// saves and starts, and the cases that compose nothing.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/memory_stream.h"
#include "readers/mail/client_command.h"
#include "readers/mail/mail_action.h"
#include "readers/mail/mime_mail_item.h"
#include "test_support/fake_compose.h"
#include "test_support/log_capture.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

const char kDate[] = "Tue, 15 Dec 2026 10:00:00 +0000";

std::string Message(const std::vector<std::string>& Headers, const std::string& Body) {
  std::string t;
  for (const std::string& h : Headers) t += h + "\n";
  return t + "\n" + Body + "\n";
}

TDateTime DateOf(const std::string& Raw) {
  TMimeMessage m;
  EXPECT_TRUE(m.Parse(Raw));
  return m.Header.Date;
}

class MailActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = tmp_.str() + "TEMP/";
    std::filesystem::create_directories(temp_);
    out_ = tmp_.str() + "args";
    env_ = std::make_unique<MailEnvGuard>(tmp_.str() + "home", tmp_.str() + "registry");
    // The desktop's opener is found on PATH.
    std::filesystem::create_directories(tmp_.str() + "bin");
    WriteArgumentRecorder(tmp_.str() + "bin/xdg-open", out_);
    const char* path = std::getenv("PATH");
    env_->Set("PATH", tmp_.str() + "bin:" + (path ? path : "/usr/bin:/bin"));
  }
  // Commands go to the recording hook; Spawn: started for real instead.
  TMailActionContext Context(TMailAction Action, TDateTime Date, int32_t AttachNo = 0,
                             bool Spawn = false) {
    TMailActionContext c;
    c.Action = Action;
    c.MsgDate = Date;
    c.TempDir = temp_;
    c.AttachNo = AttachNo;
    if (!Spawn)
      c.Hooks.Start = [this](const std::vector<std::string>& Argv) {
        started_.push_back(Argv);
        return true;
      };
    return c;
  }
  // The one command started since the last call.
  std::vector<std::string> Started() {
    EXPECT_EQ(started_.size(), 1u);
    std::vector<std::string> last = started_.empty() ? std::vector<std::string>{} : started_.back();
    started_.clear();
    return last;
  }

  TempDir tmp_;
  std::string temp_, out_;
  std::vector<std::vector<std::string>> started_;
  std::unique_ptr<MailEnvGuard> env_;
};

TEST_F(MailActionTest, ReplyComposesWithTheSenderAndTheQuotedBodyEachValueItsOwnArgument) {
  // Values that a shell would take apart: quotes, a semicolon, $( ).
  const std::string raw =
      Message({"From: \"O'Brien; $(touch pwned)\" <ob@example.org>", "To: me@example.org",
               "Subject: it's `ok`", "Date: " + std::string(kDate)},
              "line one\nline two");
  ASSERT_TRUE(RunMailAction(raw, Context(maReply, DateOf(raw))));
  EXPECT_EQ(Started(), (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Re:it's `ok`",
                                                 "--body", "\r\n> line one\r\n> line two\r\n",
                                                 "mailto:ob@example.org"}));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(MailActionTest, ForwardSavesEveryNamedAttachmentUnderAFreshNameAndAttachesIt) {
  std::vector<std::string> headers{"From: a@example.org", "Subject: files",
                                   "Date: " + std::string(kDate)};
  for (const std::string& h : MultipartHeaders()) headers.push_back(h);
  // Two attachments of one name, and a name that tries to leave TEMP.
  const std::string raw =
      Message(headers, MultipartBody("the body", {{"same.txt", "first content"},
                                                  {"same.txt", "second content"},
                                                  {"../../escape.txt", "third"}}));
  WriteTestFile(temp_ + "same.txt", "a file saved by an earlier action");
  ASSERT_TRUE(RunMailAction(raw, Context(maForward, DateOf(raw))));
  const std::vector<std::string> args = Started();
  ASSERT_EQ(args.size(), 12u);
  EXPECT_EQ(args[3], "Fw:files");
  EXPECT_EQ(args[5], "\r\n> the body\r\n");
  const std::vector<std::string> paths{args[7], args[9], args[11]};
  EXPECT_EQ(paths, (std::vector<std::string>{temp_ + "same (2).txt", temp_ + "same (3).txt",
                                             temp_ + "escape.txt"}));
  EXPECT_EQ(args[6], "--attach");
  TMemoryStream s;
  ASSERT_TRUE(s.LoadFromFile(temp_ + "same.txt"));
  EXPECT_EQ(s.Bytes(), "a file saved by an earlier action");
  ASSERT_TRUE(s.LoadFromFile(paths[0]));
  EXPECT_EQ(s.Bytes(), "first content");
  ASSERT_TRUE(s.LoadFromFile(paths[1]));
  EXPECT_EQ(s.Bytes(), "second content");
  EXPECT_FALSE(std::filesystem::exists(tmp_.str() + "escape.txt"));
}

TEST_F(MailActionTest, OpenAttachmentSavesThePartAndOpensItThroughTheDesktop) {
  std::vector<std::string> headers{"From: a@example.org", "Subject: files",
                                   "Date: " + std::string(kDate)};
  for (const std::string& h : MultipartHeaders()) headers.push_back(h);
  const std::string raw =
      Message(headers, MultipartBody("the body", {{"report.txt", "report content"}}));
  // Without a start hook, xdg-open is started from PATH.
  ASSERT_TRUE(RunMailAction(raw, Context(maOpenAttachment, DateOf(raw), 2, true)));
  const std::vector<std::string> args = WaitForArguments(out_);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], temp_ + "report.txt");
  TMemoryStream s;
  ASSERT_TRUE(s.LoadFromFile(args[1]));
  EXPECT_EQ(s.Bytes(), "report content");
  // A part beyond the message's parts fails; a message without parts has
  // nothing to open.
  EXPECT_FALSE(RunMailAction(raw, Context(maOpenAttachment, DateOf(raw), 5)));
  const std::string plain = Message({"Subject: plain", "Date: " + std::string(kDate)}, "text");
  EXPECT_TRUE(RunMailAction(plain, Context(maOpenAttachment, DateOf(plain), 1)));
}

TEST_F(MailActionTest, ADifferentDateMeansTheMailChangedAndNothingRuns) {
  const std::string raw =
      Message({"From: a@example.org", "Subject: s", "Date: " + std::string(kDate)}, "b");
  const TDateTime date = DateOf(raw);
  EXPECT_FALSE(RunMailAction(raw, Context(maReply, date + 1.0 / 24)));
  EXPECT_FALSE(RunMailAction(raw, Context(maReply, date + 2.0 / 86400)));
  EXPECT_FALSE(RunMailAction("", Context(maReply, date)));
  // The last bits of a double that went through the index do not count.
  EXPECT_TRUE(RunMailAction(raw, Context(maReply, date + 1e-9)));
  EXPECT_EQ(Started().size(), 7u);
}

TEST_F(MailActionTest, TheDateOfTheRepeatedHourOfADaylightSavingChangeStillMatches) {
  env_->Set("TZ", "Europe/Berlin");
  tzset();
  // 02:30 standard time, the second 02:30 of that night in Berlin.
  const std::string raw =
      Message({"From: a@example.org", "Subject: s", "Date: Sun, 27 Oct 2024 02:30:00 +0100"}, "b");
  const TDateTime indexed = DateOf(raw);
  EXPECT_DOUBLE_EQ(indexed, platform::DateTimeFromUnix(1729992600));
  EXPECT_TRUE(MailDatesMatch(indexed, DateOf(raw)));
  EXPECT_TRUE(RunMailAction(raw, Context(maReply, indexed)));
  EXPECT_EQ(Started().size(), 7u);
  unsetenv("TZ");
  tzset();
}

TEST_F(MailActionTest,
       AReplyToABodyWithoutTextComposesNothingAndForwardWithoutNamesAttachesNothing) {
  const std::string no_text =
      Message({"From: a@example.org", "Subject: pics", "Date: " + std::string(kDate),
               "MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"OUT\""},
              "--OUT\nContent-Type: multipart/related; boundary=\"IN\"\n\n--IN\nContent-Type: "
              "image/png\n\npng\n--IN--\n"
              "--OUT--");
  ASSERT_TRUE(RunMailAction(no_text, Context(maReply, DateOf(no_text))));
  std::vector<std::string> headers{"From: a@example.org", "Subject: nameless",
                                   "Date: " + std::string(kDate)};
  for (const std::string& h : MultipartHeaders()) headers.push_back(h);
  const std::string nameless =
      Message(headers,
              "--BOUND\nContent-Type: text/plain\n\nbody\n--BOUND\nContent-Type: "
              "application/octet-stream\n\nxx\n--BOUND--");
  ASSERT_TRUE(RunMailAction(nameless, Context(maForward, DateOf(nameless))));
  // Only the forward ran: no recipient and no attachment.
  const std::vector<std::string> args = Started();
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[3], "Fw:nameless");
}

// An attachment name longer than a file name holds (300 bytes of two-byte
// characters and ".pdf"): the saved name is shortened at a character
// boundary, keeps the extension, and the log says so; open and forward both
// save it, a second copy as " (2)". The UI's writer, which shortens names
// its own way, is logged the same.
TEST_F(MailActionTest, ALongAttachmentNameIsShortenedKeepingItsExtensionAndLogged) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "\xC3\x84";  // Ä
  name += ".pdf";
  std::vector<std::string> headers{"From: a@example.org", "Subject: files",
                                   "Date: " + std::string(kDate)};
  for (const std::string& h : MultipartHeaders()) headers.push_back(h);
  const std::string raw =
      Message(headers, MultipartBody("b", {{name, "pdf one"}, {name, "pdf two"}}));
  LogCapture capture;
  auto checked = [&](TMailActionContext c) {
    c.Hooks.Log = capture.To();
    return c;
  };
  auto shortened = [&](const std::string& path, const std::string& content) {
    const std::string file = std::filesystem::path(path).filename().string();
    EXPECT_LE(file.size(), 255u) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ".pdf") << file;
    EXPECT_EQ(file.substr(0, 4), "\xC3\x84\xC3\x84") << file;
    // Whole characters only: every "Ä" keeps both its bytes.
    const std::string stem = file.substr(0, file.find(".pdf"));
    const std::string rest = stem.substr(0, stem.find(' '));
    EXPECT_EQ(rest.size() % 2, 0u) << file;
    TMemoryStream s;
    ASSERT_TRUE(s.LoadFromFile(path)) << path;
    EXPECT_EQ(s.Bytes(), content);
  };
  ASSERT_TRUE(RunMailAction(raw, checked(Context(maOpenAttachment, DateOf(raw), 2))));
  const std::vector<std::string> opened = Started();
  ASSERT_EQ(opened.size(), 2u);
  shortened(opened[1], "pdf one");
  const std::vector<std::string> log = capture.Lines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(name), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(opened[1]), std::string::npos) << log[0];
  capture.Clear();

  ASSERT_TRUE(RunMailAction(raw, checked(Context(maForward, DateOf(raw)))));
  const std::vector<std::string> args = Started();
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args[6], "--attach");
  shortened(args[7], "pdf one");
  shortened(args[9], "pdf two");
  EXPECT_NE(args[7], opened[1]);
  EXPECT_NE(args[9], args[7]);
  EXPECT_EQ(capture.Lines().size(), 2u);
  capture.Clear();

  // A save hook that shortens its own way is logged too; one that keeps
  // the whole name is not.
  for (const size_t keep : {size_t{200}, name.size()}) {
    TMailActionContext c = checked(Context(maOpenAttachment, DateOf(raw), 2));
    c.Hooks.SaveFile = [keep](const std::string& Dir, std::string_view Name, std::string_view,
                              std::string& Path) {
      Path = Dir + "u_" + std::string(Name.substr(0, std::min(keep, Name.size())));
      return true;
    };
    ASSERT_TRUE(RunMailAction(raw, c));
    Started();
    EXPECT_EQ(capture.Lines().size(), keep < name.size() ? 1u : 0u) << keep;
    capture.Clear();
  }
}

// The UI's file writer takes the place of SaveUniqueFile; a name it refuses
// opens nothing, and a forward leaves that part out.
TEST_F(MailActionTest, TheSaveHookWritesTheAttachmentsAndARefusalFailsTheAction) {
  std::vector<std::string> headers{"From: a@example.org", "Subject: files",
                                   "Date: " + std::string(kDate)};
  for (const std::string& h : MultipartHeaders()) headers.push_back(h);
  const std::string raw =
      Message(headers, MultipartBody("b", {{"a.txt", "content a"}, {"..", "dots"}}));
  std::vector<std::pair<std::string, std::string>> saved;
  TMailActionContext c = Context(maOpenAttachment, DateOf(raw), 2);
  c.Hooks.SaveFile = [&saved](const std::string& Dir, std::string_view Name,
                              std::string_view Content, std::string& Path) {
    if (Name == "..") return false;
    saved.emplace_back(std::string(Name), std::string(Content));
    Path = Dir + "hooked_" + std::string(Name);
    return true;
  };
  ASSERT_TRUE(RunMailAction(raw, c));
  EXPECT_EQ(Started(), (std::vector<std::string>{"xdg-open", temp_ + "hooked_a.txt"}));
  c.AttachNo = 3;
  EXPECT_FALSE(RunMailAction(raw, c));
  EXPECT_TRUE(started_.empty());
  c.Action = maForward;
  ASSERT_TRUE(RunMailAction(raw, c));
  EXPECT_EQ(Started(),
            (std::vector<std::string>{"xdg-email", "--utf8", "--subject", "Fw:files", "--body",
                                      "\r\n> b\r\n", "--attach", temp_ + "hooked_a.txt"}));
  EXPECT_EQ(saved, (std::vector<std::pair<std::string, std::string>>{{"a.txt", "content a"},
                                                                     {"a.txt", "content a"}}));
}

// Percent-encoding makes a byte up to three in the URI xdg-email hands on:
// the body and subject are cut so that URI stays below the kernel's 128 KiB
// limit for one argument, at a character boundary.
TEST(ComposeArguments, LongValuesAreCutAtACharacterBoundaryBelowTheArgumentLimit) {
  TMailCompose mail;
  mail.Subject = std::string(kMaxComposeSubject - 1, 's') + "\xc3\xa9";
  mail.Body = std::string(kMaxComposeBody - 1, 'a') + "\xc3\xa9" + "tail";
  const std::vector<std::string> args = ComposeArguments(mail);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[3], std::string(kMaxComposeSubject - 1, 's'));
  EXPECT_EQ(args[5], std::string(kMaxComposeBody - 1, 'a'));
  EXPECT_LT(3 * (kMaxComposeBody + kMaxComposeSubject) + 4096, size_t{128 * 1024});
  EXPECT_FALSE(SpawnDetached({}));
  EXPECT_FALSE(SpawnDetached({"/nonexistent/client"}));
}

// xdg-email refuses an empty value: an empty subject or body is left out;
// recipients share one mailto: URI and never become options.
TEST(ComposeArguments, EmptyValuesAreLeftOutAndRecipientsShareOneUri) {
  TMailCompose mail;
  mail.Recipients = {"-x@evil.org", "", "Bob <bob&co@example.org>"};
  mail.Attachments = {"/tmp/a b.txt"};
  EXPECT_EQ(ComposeArguments(mail),
            (std::vector<std::string>{"xdg-email", "--utf8", "--attach", "/tmp/a b.txt",
                                      "mailto:-x@evil.org,bob%26co@example.org"}));
  EXPECT_EQ(ComposeArguments(TMailCompose{}), (std::vector<std::string>{"xdg-email", "--utf8"}));
}

}  // namespace
