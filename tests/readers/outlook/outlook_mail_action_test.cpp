// The item actions on a stored Outlook mail, run on the message in the data
// file: over the in-memory Extended MAPI (attachments by number, names that
// try to leave the temporary folder, an attachment without data, unknown
// or changed messages, the message written as MIME and parsed back with
// GMime, reply and forward through the shared mail actions) and over the
// real PST fixture.
#include "readers/outlook/outlook_mail_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/mapi/fake_mapi.h"
#include "platform/mapi/pff_mapi.h"
#include "readers/mail/mime_adapter.h"
#include "readers/outlook/my_mapi.h"
#include "test_support/log_capture.h"
#include "test_support/scoped_time_zone.h"
#include "test_support/temp_dir.h"

using namespace platform::mapi;

namespace {

using Argv = std::vector<std::string>;

// 2024-03-31 01:30:00 UTC, 03:30 summer time in Berlin.
constexpr int64_t kDelivered = 1711848600;
constexpr uint64_t kDeliveredFileTime = (kDelivered + 11644473600ll) * 10000000ull;
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One message with five attachments: a.txt, one by reference (not
// counted), one whose name climbs out of the folder, one without data and
// an empty one.
FakeMapiData Mailbox() {
  FakeMessage m;
  m.Props =
      FakeMessageProps("Quarterly figures", "Ann Sender", "ann@example.com", kDeliveredFileTime, 1);
  m.Body = "Hello,\nthe figures.";
  m.Recipients = {{"bob@example.com", MAPI_TO}, {"Cy Copy", MAPI_CC}};
  m.Attachments.push_back(FakeFileAttachment("a.txt", "alpha"));
  FakeAttachment by_ref = FakeFileAttachment("link.txt", "ref");
  by_ref.Method = ATTACH_BY_REFERENCE;
  m.Attachments.push_back(by_ref);
  m.Attachments.push_back(FakeFileAttachment("../../evil.sh", "#!/bin/sh"));
  FakeAttachment no_data = FakeFileAttachment("gone.bin", "");
  no_data.Data.reset();
  m.Attachments.push_back(no_data);
  m.Attachments.push_back(FakeFileAttachment("empty.txt", ""));
  FakeFolder inbox;
  inbox.Name = "Inbox";
  inbox.Messages.push_back(m);
  FakeStore store;
  store.Root.Name = "Top";
  store.Root.SubFolders.push_back(inbox);
  FakeMapiData data;
  data.Stores.push_back(store);
  return data;
}

class OutlookMailActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_ = std::make_shared<FakeMapiProvider>(Mailbox());
    key_ = BytesToHex(provider_->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId);
    std::filesystem::create_directories(temp_.str() + "TEMP");
  }
  TOutlookActionContext Context(int32_t AttachNo = 0) {
    TOutlookActionContext c;
    c.EntryId = key_;
    c.MsgDate = platform::DateTimeFromUnix(kDelivered);
    c.TempDir = temp_.str() + "TEMP/";
    c.AttachNo = AttachNo;
    c.Hooks.Start = [this](const Argv& A) {
      started_.push_back(A);
      return true;
    };
    c.Hooks.Log = log_capture_.To();
    c.Provider = provider_;
    return c;
  }

  const deskseek::test::ScopedTimeZone zone_{kZone};
  TempDir temp_;
  std::shared_ptr<FakeMapiProvider> provider_;
  std::string key_;
  std::vector<Argv> started_;
  LogCapture log_capture_;
  // The lines logged so far, one a line.
  std::string Logged() const {
    std::string text;
    for (const std::string& line : log_capture_.Lines()) text += line + "\n";
    return text;
  }
};

// Attachment n counts from 1 among those stored by value; what it opens is
// a file inside the temporary folder under the last part of its name.
TEST_F(OutlookMailActionTest, OpenAttachmentSavesAttachmentNumberNAndOpensIt) {
  struct Case {
    int32_t n;
    const char* leaf;
    const char* content;
  } cases[] = {{1, "a.txt", "alpha"}, {2, "evil.sh", "#!/bin/sh"}, {4, "empty.txt", ""}};
  for (const Case& c : cases) {
    started_.clear();
    ASSERT_TRUE(OutlookMailAction(TOutlookAction::OpenAttachment, Context(c.n))) << c.n << Logged();
    ASSERT_EQ(started_.size(), 1u) << c.n;
    ASSERT_EQ(started_[0].size(), 2u);
    EXPECT_EQ(started_[0][0], "xdg-open");
    const std::filesystem::path file(started_[0][1]);
    EXPECT_EQ(file.parent_path().string() + "/", temp_.str() + "TEMP/") << c.n;
    EXPECT_EQ(file.filename().string(), c.leaf) << c.n;
    EXPECT_EQ(ReadFile(file.string()), c.content) << c.n;
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "evil.sh"));
}

TEST_F(OutlookMailActionTest, NothingOpensForAMissingAttachmentOrMessage) {
  struct Case {
    const char* name;
    TOutlookActionContext context;
  };
  TOutlookActionContext unknown = Context(1);
  char& last = unknown.EntryId.back();
  last = last == '0' ? '1' : '0';
  TOutlookActionContext not_hex = Context(1);
  not_hex.EntryId = "not an entry id";
  TOutlookActionContext changed = Context(1);
  changed.MsgDate += 1.0 / 24;
  const Case cases[] = {
      {"attachment without data", Context(3)},
      {"past the end", Context(5)},
      {"zero", Context(0)},
      {"unknown entry id", unknown},
      {"not hexadecimal", not_hex},
      {"delivered at another time", changed},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(OutlookMailAction(TOutlookAction::OpenAttachment, c.context)) << c.name;
    EXPECT_TRUE(started_.empty()) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp_.str() + "TEMP"));
  EXPECT_NE(Logged().find("holds no data"), std::string::npos) << Logged();
}

// The message as MIME, parsed back with GMime: its headers, its body, its
// attachments with their bytes (the one without data left out).
TEST_F(OutlookMailActionTest, TheMessageOpensAsMimeWithItsAttachments) {
  ASSERT_TRUE(OutlookMailAction(TOutlookAction::Open, Context())) << Logged();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0][0], "xdg-open");
  TMimeMessage mime;
  ASSERT_TRUE(mime.Parse(ReadFile(started_[0][1])));
  EXPECT_EQ(mime.Header.Subject, "Quarterly figures");
  EXPECT_EQ(mime.Header.FromName, "Ann Sender");
  EXPECT_EQ(mime.Header.FromAddress, "ann@example.com");
  EXPECT_EQ(mime.Header.ToList, (std::vector<std::string>{"bob@example.com"}));
  EXPECT_DOUBLE_EQ(mime.Header.Date, platform::EncodeDateTime({2024, 3, 31, 3, 30, 0}));
  ASSERT_TRUE(mime.HasSubParts());
  const auto& parts = mime.Root.SubParts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].Decoded, "Hello,\r\nthe figures.");
  std::vector<std::pair<std::string, std::string>> files;
  for (size_t i = 1; i < parts.size(); ++i) files.emplace_back(parts[i].FileName, parts[i].Decoded);
  EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                       {"a.txt", "alpha"}, {"../../evil.sh", "#!/bin/sh"}, {"empty.txt", ""}}));
}

TEST_F(OutlookMailActionTest, ForwardCarriesTheAttachmentsAndReplyGoesToTheSender) {
  ASSERT_TRUE(OutlookMailAction(TOutlookAction::Forward, Context())) << Logged();
  ASSERT_EQ(started_.size(), 1u);
  const Argv& forward = started_[0];
  ASSERT_GE(forward.size(), 4u);
  EXPECT_EQ(forward[0], "xdg-email");
  std::vector<std::string> attached;
  for (size_t i = 0; i + 1 < forward.size(); ++i) {
    if (forward[i] == "--subject") {
      EXPECT_EQ(forward[i + 1], "Fw:Quarterly figures");
    }
    if (forward[i] == "--body") {
      EXPECT_EQ(forward[i + 1], "\r\n> Hello,\r\n> the figures.\r\n");
    }
    if (forward[i] == "--attach") {
      const std::filesystem::path file(forward[i + 1]);
      EXPECT_EQ(file.parent_path().string() + "/", temp_.str() + "TEMP/");
      attached.push_back(file.filename().string() + "=" + ReadFile(file.string()));
    }
  }
  EXPECT_EQ(attached, (std::vector<std::string>{"a.txt=alpha", "evil.sh=#!/bin/sh", "empty.txt="}));

  started_.clear();
  ASSERT_TRUE(OutlookMailAction(TOutlookAction::Reply, Context())) << Logged();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].back(), "mailto:ann@example.com");
  EXPECT_EQ(std::count(started_[0].begin(), started_[0].end(), "--attach"), 0);
}

// The PST fixture's one message, found by the key and date the reader
// indexed it with: it has no attachment, and it opens as MIME.
TEST(OutlookMailActionPst, TheSampleMessageOpensFromTheDataFile) {
  const std::string pst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";
  if (!std::filesystem::exists(pst)) GTEST_SKIP() << "no PST fixture at " << pst;
  const deskseek::test::ScopedTimeZone zone(kZone);
  PstMapiOptions options;
  options.DataFiles = {pst};
  TMyMapi mapi(nullptr, MakePstMapiProvider(options));
  TMyMessage msg;
  ASSERT_TRUE(mapi.Start(msg));
  mapi.Disconnect();

  TempDir temp;
  std::vector<Argv> started;
  TOutlookActionContext c;
  c.EntryId = msg.MsgKey;
  c.MsgDate = msg.MsgDate;
  c.TempDir = temp.str();
  c.AttachNo = 1;
  c.Hooks.Start = [&](const Argv& A) {
    started.push_back(A);
    return true;
  };
  c.Provider = MakePstMapiProvider(options);
  EXPECT_FALSE(OutlookMailAction(TOutlookAction::OpenAttachment, c));
  EXPECT_TRUE(started.empty());
  ASSERT_TRUE(OutlookMailAction(TOutlookAction::Open, c));
  ASSERT_EQ(started.size(), 1u);
  TMimeMessage mime;
  ASSERT_TRUE(mime.Parse(ReadFile(started[0][1])));
  EXPECT_EQ(mime.Header.Subject, "test");
  EXPECT_DOUBLE_EQ(mime.Header.Date, msg.MsgDate);
  EXPECT_EQ(mime.Root.Decoded.substr(0, 9), "テスト");
  ASSERT_EQ(mime.Header.ToList.size(), 1u);
  EXPECT_NE(mime.Header.ToList[0].find("recipient"), std::string::npos);
}

}  // namespace
