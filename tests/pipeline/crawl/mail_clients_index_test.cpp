// Thunderbird and The Bat! files made here reach the index through an
// update run with the readers TMail registers for sources 17 and 18: a
// profile under $HOME (an Inbox with CR LF line ends, its ".sbd" subfolder
// and a second account's Inbox with LF line ends, a deleted, an HTML and a
// multipart mail) and The Bat! bases named by the registry store; their
// messages and attachments are found by the words of their subjects,
// senders, bodies and attachments, and the deleted ones are not.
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
#include "test_support/index_door.h"
#include "test_support/mail_store_builders.h"

namespace {

namespace fs = std::filesystem;
using Keys = std::set<std::string>;

class MailClientsIndexTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    WriteFile(tree_ + "file.txt", "filetext");

    const std::string profile = MakeMozProfile(home_);
    const std::string local = profile + "/Mail/Local Folders";
    const std::string work = profile + "/Mail/work";
    WriteMozPrefs(profile, {{local, "Local Folders"}, {work, "Work"}});
    WriteMozMailbox(
        local + "/Inbox",
        Mailbox({MboxMessage(TestMailHeaders("crlfsubject", "Tue, 15 Dec 2026 10:00:00 +0000"),
                             "crlfbodyword", true),
                 MboxMessage(TestMailHeaders("gonesubject", "Tue, 15 Dec 2026 10:01:00 +0000",
                                             {"X-Mozilla-Status: 0009"}),
                             "gonebodyword", true),
                 MboxMessage(TestMailHeaders("htmlsubject", "Tue, 15 Dec 2026 10:02:00 +0000",
                                             {"Content-Type: text/html"}),
                             "<p><b>htmlbodyword</b></p>", true)},
                true));
    std::vector<std::string> multi =
        TestMailHeaders("subsubject", "Tue, 15 Dec 2026 11:00:00 +0000");
    for (const std::string& h : MultipartHeaders()) multi.push_back(h);
    sub_ = Mailbox(
        {MboxMessage(multi, MultipartBody("subbodyword", {{"notes.txt", "attachedword"}}), false)},
        false);
    WriteMozMailbox(local + "/Inbox.sbd/Sub", sub_);
    WriteMozMailbox(
        work + "/Inbox",
        Mailbox({MboxMessage(TestMailHeaders("lfsubject", "Tue, 15 Dec 2026 12:00:00 +0000"),
                             "lfbodyword", false)},
                false));

    const std::string bat = tmp_.str() + "bat";
    WriteBatRegistry(bat, {"batuser"});
    bat_keys_ = WriteBatFolder(bat + "/batuser/Inbox",
                               {{"From: Dora <dora@example.org>\r\nSubject: batsubject\r\nDate: "
                                 "Tue, 15 Dec 2026 13:00:00 +0000\r\n\r\n"
                                 "batbodyword\r\n"},
                                {"Subject: batgone\r\n\r\nbatgoneword\r\n", true}});
  }

  void Configure(TINDXCONF& conf) {
    SetIndexedFormats(conf, {{1, 3, ".txt"}, {2, 17, ""}, {2, 18, ""}});
    SetIndexedFolders(conf, {tree_});
  }

  std::string tree_, sub_;
  std::vector<int64_t> bat_keys_;
};

TEST_F(MailClientsIndexTest, ThunderbirdAndTheBatMailsAreFoundAfterAnUpdateRun) {
  std::string name;
  TIndxEngine engine(name, TIndxEngineOptions{});
  // The runs here are the test's own: no update armed for start-up joins them.
  engine.StopRunTimers();
  ASSERT_TRUE(engine.Store().Indx_Connected());
  Configure(engine.Config());
  WireTestSpider(engine);

  ASSERT_TRUE(RunIndexJob(engine, 2));

  auto find = [&engine](const std::string& query, int32_t kind) {
    Keys keys;
    for (const TIndxDocRec& rec : FoundRecords(engine, query, kind))
      keys.insert(std::string(MailKeyFromStoredName(rec.Name)));
    return keys;
  };
  EXPECT_EQ(find("crlfsubject", kRawQueryKind), Keys{"1"});
  EXPECT_EQ(find("crlfbodyword", kRawQueryKind), Keys{"1"});
  EXPECT_EQ(find("htmlbodyword", kRawQueryKind).size(), 1u);
  EXPECT_EQ(find("subbodyword", kRawQueryKind), Keys{"1"});
  EXPECT_EQ(find("attachedword", kRawQueryKind), Keys{"1 1"});
  EXPECT_EQ(find("lfbodyword", kRawQueryKind), Keys{"1"});
  EXPECT_EQ(find("lfsubject", fldSubject), Keys{"1"});
  EXPECT_TRUE(find("gonebodyword", kRawQueryKind).empty());
  EXPECT_TRUE(find("gonesubject", kRawQueryKind).empty());

  ASSERT_EQ(bat_keys_.size(), 2u);
  EXPECT_EQ(find("batsubject", kRawQueryKind), Keys{std::to_string(bat_keys_[0])});
  EXPECT_EQ(find("batbodyword", kRawQueryKind), Keys{std::to_string(bat_keys_[0])});
  EXPECT_EQ(find("dora", fldSender), Keys{std::to_string(bat_keys_[0])});
  EXPECT_TRUE(find("batgoneword", kRawQueryKind).empty());
}

}  // namespace
