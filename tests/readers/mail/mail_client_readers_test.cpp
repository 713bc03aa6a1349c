// The Outlook and Outlook Express readers as the mail multiplexer's readers
// of sources 6 and 7: an Extended MAPI store (the in-memory provider) and a
// .dbx store built by the test walked through TMail in that order, bodies
// and attachments read through TMail.Read with its reference-only list, and
// each source closed when it runs dry so that a second walk starts afresh;
// a store that is not found is said in the log once per walk.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/fake_mapi.h"
#include "readers/mail/mail.h"
#include "readers/oe/oe_mail_reader.h"
#include "readers/outlook/outlook_mail_reader.h"
#include "test_support/dbx_builder.h"
#include "test_support/temp_dir.h"

using namespace platform::mapi;

namespace {

class TestReaderConf : public TReaderConf {
 public:
  void GetTempFileName(std::string& Name) const override { Name = "/nonexistent/tmp"; }
};

FakeMapiData OutlookStore() {
  FakeMapiData data;
  FakeStore store;
  store.Name = "Personal";
  store.Root.Name = "Top";
  FakeFolder inbox;
  inbox.Name = "Inbox";
  inbox.ContainerClass = "IPF.Note";
  FakeMessage m;
  m.Props =
      FakeMessageProps("outlook subject", "Olga", "olga@example.com", 94353120000000000ull, 2);
  m.Body = "outlook body";
  m.Attachments.push_back(FakeFileAttachment("plan.txt", "outlook plan"));
  m.Attachments.push_back(FakeFileAttachment("tune.mp3", "sound"));
  inbox.Messages.push_back(m);
  store.Root.SubFolders.push_back(inbox);
  store.InboxPath = {0};
  data.Stores.push_back(store);
  return data;
}

const std::string kExpressText =
    "Subject: express subject\r\nFrom: Emil <emil@example.com>\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nexpress body\r\n"
    "--b\r\nContent-Type: text/plain; name=\"list.txt\"\r\n\r\nexpress list\r\n"
    "--b\r\nContent-Type: audio/mpeg; name=\"song.mp3\"\r\n\r\nsound\r\n"
    "--b--\r\n";

class MailClientReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    DbxBuilder::Folders({{1, "Inbox", "Inbox.dbx"}}).Save(store_.str() + "Folders.dbx");
    DbxBuilder::Messages({{"express subject", "Emil", "emil@example.com", "me@example.com", 0,
                           0x4000, kExpressText}},
                         &oe_keys_)
        .Save(store_.str() + "Inbox.dbx");
    auto provider = std::make_shared<FakeMapiProvider>(OutlookStore());
    outlook_key_ = BytesToHex(provider->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId);
    saved_[0] = TMail::RegisterReader(6, [provider](TReaderConf& conf) {
      return std::make_unique<TOutlookMailReader>(conf, provider);
    });
    const std::string root = store_.str();
    saved_[1] = TMail::RegisterReader(7, MakeOEMailReaderFactory([root] { return root; }));
  }
  void TearDown() override {
    TMail::RegisterReader(6, saved_[0]);
    TMail::RegisterReader(7, saved_[1]);
  }

  // Every item as "source|key|subject|sender|body", read through TMail.
  std::vector<std::string> Walk(TMail& mail) {
    std::vector<std::string> items;
    TMyMessage msg;
    for (bool ok = mail.Start(msg); ok; ok = mail.GoNext(msg)) {
      std::unique_ptr<TMemoryStream> stream;
      std::string body = "(no body)";
      if (mail.Read(msg, stream)) {
        body = msg.Body == std::string(1, kMailBodyInStream) && stream
                   ? "[" + std::string(stream->View()) + "]"
                   : msg.Body;
      }
      items.push_back(std::to_string(msg.Source) + "|" + msg.MsgKey + "|" +
                      (msg.IsAttachment ? msg.AttachName : msg.Subject) + "|" + msg.FromName + "|" +
                      body);
    }
    return items;
  }

  TempDir store_;
  TestReaderConf conf_;
  std::vector<int32_t> oe_keys_;
  std::string outlook_key_;
  TMailReaderFactory saved_[2];
};

TEST_F(MailClientReaders, OutlookThenOutlookExpressWithBodiesAndAttachments) {
  TMail mail(conf_, true, true, false, false, ".mp3,");
  EXPECT_EQ(mail.Sources(), (std::vector<int32_t>{6, 7}));
  const std::string oe = std::to_string(oe_keys_[0]);
  const std::vector<std::string> expected = {
      "6|" + outlook_key_ + "|outlook subject|Olga|outlook body",
      "6|" + outlook_key_ + " 0|plan.txt|Olga|[outlook plan]",
      "6|" + outlook_key_ + " 1|tune.mp3|Olga|",
      "7|" + oe + "|express subject|Emil|express body",
      "7|" + oe + " 1|list.txt|Emil|[express list]",
      "7|" + oe + " 2|song.mp3|Emil|",
  };
  EXPECT_EQ(Walk(mail), expected);
  // Each source was closed when it ran dry: a second walk reads both again.
  EXPECT_EQ(Walk(mail), expected);
}

TEST_F(MailClientReaders, OnlyTheEnabledClientsAreRead) {
  TMail express(conf_, false, true, false, false, "");
  EXPECT_EQ(express.Sources(), (std::vector<int32_t>{7}));
  const std::vector<std::string> items = Walk(express);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2], "7|" + std::to_string(oe_keys_[0]) + " 2|song.mp3|Emil|[sound]");
}

// A store that is not found is passed over, and each walk (each indexing
// run) says so once in the log at the normal level, with where the folder
// was looked for; a store folder that is named but not there is said too.
TEST_F(MailClientReaders, AMissingStoreIsPassedOverAndSaidOncePerWalk) {
  TempDir logs;
  conf_.Log.SetFolder(logs.str());
  conf_.Log.SetEnabled(true);
  conf_.Log.SetMaxLevel(TIndxLog::kNotice);
  const auto count = [&](const std::string& Line) {
    std::ifstream in(conf_.Log.FileName(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t n = 0;
    for (size_t at = log.find(Line); at != std::string::npos; at = log.find(Line, at + 1)) ++n;
    return n;
  };
  TMail::RegisterReader(7, MakeOEMailReaderFactory([] { return std::string(); },
                                                   [] { return std::string("looked in X"); }));
  {
    TMail mail(conf_, true, true, false, false, "");
    for (int walk = 1; walk <= 2; ++walk) {
      const std::vector<std::string> items = Walk(mail);
      ASSERT_EQ(items.size(), 3u);
      for (const std::string& item : items) EXPECT_EQ(item.substr(0, 2), "6|");
      EXPECT_EQ(count("TOEMailReader: no Outlook Express store folder: looked in X"),
                static_cast<size_t>(walk));
    }
  }
  const std::string gone = store_.str() + "gone";
  TMail::RegisterReader(7, MakeOEMailReaderFactory([gone] { return gone; }));
  TMail mail(conf_, false, true, false, false, "");
  EXPECT_TRUE(Walk(mail).empty());
  EXPECT_EQ(count("TOEMailReader: the Outlook Express store folder " + gone + " is not there"), 1u);
}

}  // namespace
