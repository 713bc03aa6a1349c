// The crawler's own mail readers in whole indexing runs: an Outlook data
// file (the real PST fixture, named by the libpff provider's "DataFiles"
// setting) and an Outlook Express store built by the test (named by the
// store root in the registry), switched on after a first rebuild and
// indexed by the update run that follows; their messages and attachments are
// then found through the engine's searches by the words of their subjects,
// senders, recipients, folders and bodies, with their fields stored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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
#include "platform/date_time.h"
#include "platform/mapi/pff_mapi.h"
#include "test_support/dbx_builder.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using Keys = std::set<std::string>;

const std::string kSamplePst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";

constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;
constexpr int64_t kMarch2006 = 1142942400;  // 21 March 2006 12:00 UTC

const std::string kReport =
    "Subject: Harvest report\r\nFrom: Greta Gardener <greta@example.org>\r\n"
    "Content-Type: multipart/mixed; boundary=\"r\"\r\n\r\n"
    "--r\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
    "quoted-printable\r\n\r\n"
    "The pumpkins grew enormous this autumn, caf=E9 au lait\r\n"
    "--alt\r\nContent-Type: text/html\r\n\r\n<p>The pumpkins grew enormous</p>\r\n"
    "--alt--\r\n"
    "--r\r\nContent-Type: text/plain; name=\"yields.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"yields.txt\"\r\n\r\n"
    "dHVybmlwcyBhbmQgYmVldHJvb3RzCg==\r\n"
    "--r--\r\n";

const std::string kPlain =
    "Subject: Choir rehearsal\r\nFrom: Hugo <hugo@example.org>\r\n\r\nbaritones meet on "
    "thursday\r\n";

class MailReadersRunTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    store_ = tmp_.str() + "oe store/";
    fs::create_directories(tree_);
    fs::create_directories(store_);
    WriteFile(tree_ + "file.txt", "filetext");

    const uint64_t date = kFileTimeOf1970 + static_cast<uint64_t>(kMarch2006) * 10000000ULL;
    DbxBuilder::Folders({{1, "Inbox", "Inbox.dbx"}, {2, "Clubs", "Clubs.dbx"}})
        .Save(store_ + "Folders.dbx");
    DbxBuilder inbox =
        DbxBuilder::Messages({{"Harvest report", "Greta Gardener", "greta@example.org",
                               "me@example.org", date, 0x4000, kReport}},
                             &inbox_keys_);
    // A message deleted from the folder: its text and item stay in the
    // file, but no node lists it.
    const int32_t text = inbox.AddText("Subject: Deleted\r\n\r\nvanishedword\r\n");
    inbox.AddItem(
        {DbxBuilder::U32(0x04, static_cast<uint32_t>(text)), DbxBuilder::Text(0x08, "Deleted")});
    inbox.Save(store_ + "inbox.dbx");
    DbxBuilder::Messages(
        {{"Choir rehearsal", "Hugo", "hugo@example.org", "choir@example.org", date, 0, kPlain}},
        &club_keys_)
        .Save(store_ + "CLUBS.DBX");

    auto oe = CreateKey(platform::RegRoot::CurrentUser, "Software\\Microsoft\\Outlook Express");
    ASSERT_TRUE(oe);
    ASSERT_TRUE(oe->WriteString("Store Root", store_));
    have_pst_ = fs::exists(kSamplePst);
    if (have_pst_) {
      auto outlook = CreateKey(platform::RegRoot::CurrentUser, platform::mapi::kOutlookSettingsKey);
      ASSERT_TRUE(outlook);
      ASSERT_TRUE(outlook->WriteString(platform::mapi::kDataFilesValue, kSamplePst));
    }

    engine_ = StartTestEngine();
    ASSERT_TRUE(engine_->Store().Indx_Connected());
    SetFormats(false);
    WireTestSpider(*engine_);
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  void SetFormats(bool mail) {
    TINDXCONF& conf = engine_->Config();
    if (mail) {
      SetIndexedFormats(conf, {{1, 3, ".txt"}, {2, 6, ""}, {2, 7, ""}});
    } else {
      SetIndexedFormats(conf, {{1, 3, ".txt"}});
    }
    SetIndexedFolders(conf, {tree_});
  }

  bool Run(int mode) { return RunIndexJob(*engine_, mode); }

  // The stored records of what a search finds (by field kind, or raw query
  // text), by their mail keys.
  std::map<std::string, TIndxDocRec> Find(const std::string& query, int32_t kind = kRawQueryKind) {
    std::map<std::string, TIndxDocRec> found;
    for (const TIndxDocRec& rec : FoundRecords(*engine_, query, kind))
      found.emplace(std::string(MailKeyFromStoredName(rec.Name)), rec);
    return found;
  }
  Keys FindKeys(const std::string& query, int32_t kind = kRawQueryKind) {
    Keys keys;
    for (const auto& [key, rec] : Find(query, kind)) keys.insert(key);
    return keys;
  }

  std::string tree_, store_;
  std::vector<int32_t> inbox_keys_, club_keys_;
  bool have_pst_ = false;
  std::unique_ptr<TIndxEngine> engine_;
};

// The stored title of a mail: sender name 0x01 address 0x02 recipients 0x03
// folder.
std::string MailTitle(const std::string& name, const std::string& address, const std::string& to,
                      const std::string& folder) {
  return name + kStoredSep1 + address + kStoredSep2 + to + kStoredSep3 + folder;
}

TEST_F(MailReadersRunTest, AnUpdateRunIndexesTheOutlookAndOutlookExpressStores) {
  ASSERT_TRUE(Run(2));
  EXPECT_TRUE(FindKeys("pumpkins").empty());
  SetFormats(true);
  ASSERT_TRUE(Run(3));

  const std::string report = std::to_string(inbox_keys_[0]);
  const std::string choir = std::to_string(club_keys_[0]);
  // Outlook Express: subjects, senders, bodies (the first text part of a
  // nested multipart, its charset decoded), attachments, folders.
  EXPECT_EQ(FindKeys("pumpkins"), Keys{report});
  EXPECT_EQ(FindKeys("enormous"), Keys{report});
  EXPECT_EQ(FindKeys("harvest", fldSubject), Keys{report});
  // An attachment keeps the fields of its message.
  EXPECT_EQ(FindKeys("greta", fldSender), (Keys{report, report + " 1"}));
  EXPECT_EQ(FindKeys("beetroots"), Keys{report + " 1"});
  EXPECT_EQ(FindKeys("yields", fldSubject), Keys{report + " 1"});
  EXPECT_EQ(FindKeys("baritones"), Keys{choir});
  EXPECT_EQ(FindKeys("hugo", fldSender), Keys{choir});
  EXPECT_EQ(FindKeys("rehearsal", fldSubject), Keys{choir});
  EXPECT_TRUE(FindKeys("hugo", fldSubject).empty());
  EXPECT_TRUE(FindKeys("vanishedword").empty());
  EXPECT_TRUE(FindKeys("filetext").size() == 1);

  const auto found = Find("pumpkins");
  ASSERT_EQ(found.size(), 1u);
  const TIndxDocRec& rec = found.begin()->second;
  EXPECT_EQ(rec.Category, 2);
  EXPECT_EQ(rec.Name, MailStoredName(MakeMailTitle(false, 7, "Harvest report"), report));
  EXPECT_EQ(rec.Title, MailTitle("Greta Gardener", "greta@example.org", "me@example.org", "Inbox"));
  EXPECT_NEAR(rec.Date, platform::DateTimeFromUnix(kMarch2006), 1.0 / 86400);
  const auto attachment = Find("beetroots");
  ASSERT_EQ(attachment.size(), 1u);
  EXPECT_EQ(attachment.begin()->second.Name,
            MailStoredName(MakeMailTitle(true, 7, "yields.txt"), report + " 1"));
  EXPECT_EQ(attachment.begin()->second.Title, rec.Title);
  const auto club = Find("baritones");
  ASSERT_EQ(club.size(), 1u);
  EXPECT_EQ(club.begin()->second.Title,
            MailTitle("Hugo", "hugo@example.org", "choir@example.org", "Clubs"));

  // The next update finds every mail as stored.
  const int32_t last_id = engine_->Store().GetLastDocId();
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(engine_->Store().GetLastDocId(), last_id);
  EXPECT_EQ(FindKeys("pumpkins"), Keys{report});

  if (!have_pst_)
    GTEST_SKIP() << "no PST fixture at " << kSamplePst << "; the Outlook store was not read";
  // Outlook: the sample's one message (no sender: it is a draft).
  const Keys outlook = FindKeys("recipient", fldSenderTo);
  ASSERT_EQ(outlook.size(), 1u);
  const std::string key = *outlook.begin();
  EXPECT_EQ(key.size(), 48u);
  EXPECT_EQ(FindKeys("test", fldSubject), outlook);
  EXPECT_EQ(FindKeys("テスト"), outlook);
  const auto pst = Find("recipient", fldSenderTo);
  EXPECT_EQ(pst.begin()->second.Name, MailStoredName(MakeMailTitle(false, 6, "test"), key));
  EXPECT_NE(pst.begin()->second.Title.find(std::string(1, kStoredSep3) + "下書き"),
            std::string::npos);
  EXPECT_NEAR(pst.begin()->second.Date, 45905.0 + 3581.0 / 86400, 1.0 / 86400);
}

}  // namespace
