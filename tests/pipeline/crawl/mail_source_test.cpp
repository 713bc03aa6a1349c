// The crawler's mail source over fake client stores registered in TMail:
// every message and attachment of every enabled client becomes a mail item
// after the folders, with the fields of its record; its body is read by
// Mail_Read (a message's text, a decoded attachment through the attachment
// reader, a listed-only attachment without text); and a whole indexing run
// makes the mails findable by the words of their subjects, senders, bodies
// and attachments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/common/indx_fields.h"
#include "engine/search/query_eval.h"
#include "engine/store/stored_names.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/crawl/indx_spider.h"
#include "readers/mail/mail_common.h"
#include "test_support/fake_mail_reader.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using Keys = std::set<std::string>;

FakeMail Mail(const std::string& key, const std::string& subject, const std::string& from,
              const std::string& body, std::vector<FakeMailAttachment> attachments = {}) {
  FakeMail m;
  m.Header.MsgKey = key;
  m.Header.Subject = subject;
  m.Header.FromName = from;
  m.Header.FromAddress = from + "@example.org";
  m.Header.ToList = "Reader <reader@example.org>";
  m.Header.FolderName = "Account\\Inbox";
  m.Header.MsgDate = 45000.5;
  m.Header.Importance = 2;
  m.Header.Body = body;
  m.Attachments = std::move(attachments);
  return m;
}

// Thunderbird holds two mails (one with a text attachment and a listed-only
// picture), The Bat! one; Outlook Express holds one but is not enabled.
std::vector<FakeMailStore> Stores() {
  std::vector<FakeMailStore> stores(3);
  stores[0].Source = 17;
  stores[0].Mails = {
      Mail("1", "quarterly figures", "alice", "the budget looks fine",
           {{"notes.txt", "attachedword inside the notes"}, {"photo.jpg", "\xff\xd8jpegbytes"}}),
      Mail("2048", "lunch plans", "bob", "sandwiches at noon")};
  stores[1].Source = 18;
  stores[1].Mails = {Mail("512", "batsubject", "carol", "battext body")};
  stores[2].Source = 7;
  stores[2].Mails = {Mail("99", "expresssubject", "dave", "never crawled")};
  return stores;
}

class MailSourceTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    WriteFile(tree_ + "file.txt", "filetext");
    stores_ = Stores();
    registration_ = std::make_unique<FakeMailRegistration>(stores_);
  }
  void TearDown() override {
    registration_.reset();
    ConfTestEnv::TearDown();
  }
  void Configure(TINDXCONF& conf) {
    SetIndexedFormats(conf, {{1, 3, ".txt"}, {2, 17, ""}, {2, 18, ""}});
    SetIndexedFolders(conf, {tree_});
  }

  std::string tree_;
  std::vector<FakeMailStore> stores_;
  std::unique_ptr<FakeMailRegistration> registration_;
};

struct Crawled {
  TSpiderFile doc;
  bool read = false;
};

TEST_F(MailSourceTest, EveryItemOfEveryEnabledClientIsCrawledWithItsFieldsAndBody) {
  TINDXCONF conf(true);
  ASSERT_TRUE(conf.LoadFromFile(1, false, false));
  Configure(conf);
  TINDXSPIDER spider(&conf);
  std::vector<Crawled> items;
  TSpiderFile doc;
  for (bool ok = spider.Spider_Start(nullptr, doc); ok && items.size() < 50;
       ok = spider.Spider_Go(nullptr, doc)) {
    Crawled c;
    c.read = spider.ReadDocBody(doc);
    c.doc = doc;
    items.push_back(c);
  }
  spider.Spider_Finish();
  EXPECT_EQ(spider.Sources(), (std::vector<int32_t>{1, 2}));

  std::vector<std::string> keys;
  for (const Crawled& c : items) keys.push_back(c.doc.Category == 2 ? c.doc.Key : c.doc.Path);
  EXPECT_EQ(keys, (std::vector<std::string>{tree_ + "file.txt", "1", "1 1", "1 2", "2048", "512"}));
  ASSERT_EQ(items.size(), 6u);

  const TSpiderFile& message = items[1].doc;
  EXPECT_TRUE(items[1].read);
  EXPECT_TRUE(message.BodyRead);
  EXPECT_EQ(message.Category, 2);
  EXPECT_EQ(message.Format, 17);
  EXPECT_EQ(message.Title, MakeMailTitle(false, 17, "quarterly figures"));
  EXPECT_EQ(message.SenderName, "alice");
  EXPECT_EQ(message.SenderAddress, "alice@example.org");
  EXPECT_EQ(message.Recipients, "Reader <reader@example.org>");
  EXPECT_EQ(message.MailFolder, "Account\\Inbox");
  EXPECT_DOUBLE_EQ(message.Date, 45000.5);
  EXPECT_EQ(message.Importance, 2);
  EXPECT_EQ(message.Text, "the budget looks fine");
  TSpiderFile header_only = message;
  EXPECT_EQ(message.Size, MailHeaderSize(header_only) + 21);

  // A decoded attachment is read by the attachment reader of its name.
  const TSpiderFile& notes = items[2].doc;
  EXPECT_EQ(notes.Title, MakeMailTitle(true, 17, "notes.txt"));
  EXPECT_EQ(notes.SenderName, "alice");  // the message's fields stay
  EXPECT_TRUE(notes.BodyRead);
  EXPECT_NE(notes.Text.find("attachedword"), std::string::npos);
  EXPECT_EQ(notes.Size, MailHeaderSize(notes) + 29);

  // A picture is listed only: indexed without text.
  const TSpiderFile& photo = items[3].doc;
  EXPECT_EQ(photo.Title, MakeMailTitle(true, 17, "photo.jpg"));
  EXPECT_TRUE(photo.BodyRead);
  EXPECT_TRUE(photo.Text.empty());

  EXPECT_EQ(items[5].doc.Format, 18);
  EXPECT_EQ(items[5].doc.Text, "battext body");
}

TEST_F(MailSourceTest, IndexedMailsAreFoundBySubjectSenderBodyAndAttachmentWords) {
  std::string name;
  TIndxEngine engine(name, TIndxEngineOptions{});
  ASSERT_TRUE(engine.Store().Indx_Connected());
  Configure(engine.Config());
  WireTestSpider(engine);

  ASSERT_TRUE(RunIndexJob(engine, 2));

  // The message keys of what a search finds (field kind, or raw text).
  auto find = [&engine](const std::string& query, int32_t kind) {
    Keys keys;
    for (const TIndxDocRec& rec : FoundRecords(engine, query, kind))
      keys.insert(std::string(MailKeyFromStoredName(rec.Name)));
    return keys;
  };
  EXPECT_EQ(find("quarterly", kRawQueryKind), Keys{"1"});
  EXPECT_EQ(find("budget", kRawQueryKind), Keys{"1"});
  EXPECT_EQ(find("sandwiches", kRawQueryKind), Keys{"2048"});
  EXPECT_EQ(find("bob", kRawQueryKind), Keys{"2048"});
  EXPECT_EQ(find("batsubject", kRawQueryKind), Keys{"512"});
  EXPECT_EQ(find("battext", kRawQueryKind), Keys{"512"});
  EXPECT_EQ(find("attachedword", kRawQueryKind), Keys{"1 1"});
  // By field: the sender and the subject.
  EXPECT_EQ(find("carol", fldSender), Keys{"512"});
  EXPECT_TRUE(find("carol", fldSubject).empty());
  EXPECT_EQ(find("lunch", fldSubject), Keys{"2048"});
  // The client that is not enabled is not crawled.
  EXPECT_TRUE(find("expresssubject", kRawQueryKind).empty());
}

}  // namespace
