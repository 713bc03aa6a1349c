// The provider over Outlook data files: the real PST fixture read end to end
// through the wrappers, damaged files, and where the data files are found.
#include "platform/mapi/pff_mapi.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/mapi/sx_mapi.h"
#include "platform/registry.h"
#include "test_support/scoped_time_zone.h"
#include "test_support/temp_dir.h"

using namespace platform::mapi;
namespace fs = std::filesystem;

namespace {

// Tests that need this file skip themselves when it is absent; the damaged-file test only drops
// the cases derived from it.
const std::string kSamplePst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, so a test can name a deep path directly. The temporary stream
// closes at the end of its statement, so the bytes are written out before the next step reads
// them.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Collects the provider's log lines for a test to inspect. The log callback captures this object's
// address, so it must stay in place and outlive the provider; the tests declare it before the
// session, which is therefore destroyed first.
struct LoggedProvider {
  std::vector<std::string> lines;
  std::shared_ptr<MapiProvider> Make(std::vector<std::string> files) {
    PstMapiOptions options;
    options.DataFiles = std::move(files);
    options.Log = [this](const std::string& line) { lines.push_back(line); };
    return MakePstMapiProvider(std::move(options));
  }
};

TEST(PffMapi, ReadsTheSamplePstEndToEnd) {
  if (!fs::exists(kSamplePst)) GTEST_SKIP() << "no PST fixture at " << kSamplePst;
  LoggedProvider lp;
  TsxMAPI_Session session(lp.Make({kSamplePst}));
  session.Logon();
  ASSERT_TRUE(session.LoggedOn()) << session.LastError();
  // An intact file logs nothing, so a line here means that the file was rejected or skipped.
  EXPECT_TRUE(lp.lines.empty());
  ASSERT_NE(session.GetFolder(kFolderInbox), nullptr) << session.LastError();
  TsxMAPI_Folder* top = session.GetFolder(kFolderIpmSubtree);
  ASSERT_NE(top, nullptr) << session.LastError();
  std::string name;
  ASSERT_TRUE(top->Name(name));
  EXPECT_EQ(name, "Outlook データ ファイルのトップ");

  // Find the Drafts folder among the mail folders below the top.
  TsxMAPI_Folder* drafts = nullptr;
  // Without this check an empty folder list would surface only later, as a missing Drafts folder.
  ASSERT_GE(top->SubFolderCount(), 1) << session.LastError();
  for (int32_t i = 0; i < top->SubFolderCount(); ++i) {
    std::string sub;
    ASSERT_TRUE(top->SubFolder(i)->Name(sub));
    if (sub == "下書き") drafts = top->SubFolder(i);
  }
  ASSERT_NE(drafts, nullptr);
  std::unique_ptr<MapiTable> table;
  ASSERT_TRUE(drafts->GetContentsTable(table));
  // Asking for one column puts the entry id at index 0 of each row, which is where rows[0][0]
  // reads it.
  ASSERT_EQ(table->SetColumns({PR_ENTRYID}), kOk);
  RowSet rows;
  // 100 is only an upper limit; the folder is expected to hold a single message.
  ASSERT_EQ(table->QueryRows(100, rows), kOk);
  ASSERT_EQ(rows.size(), 1u);
  const std::string entry_id = rows[0][0].Bytes;
  EXPECT_EQ(entry_id.size(), 24u);

  // The delivery time comes back in local time, so the zone is pinned before the message is read.
  // The value counts days from 1899-12-30: 45905 is 2025-09-05, and 59 minutes 41 seconds add
  // 3581/86400 of a day.
  const deskseek::test::ScopedTimeZone utc("UTC0");
  auto message = TsxMAPI_Message::Create(entry_id, drafts);
  ASSERT_NE(message, nullptr) << session.LastError();
  ASSERT_TRUE(message->ReadProps());
  EXPECT_EQ(message->Subject(), "test");
  EXPECT_EQ(message->Importance(), 1);
  // 2025-09-05 00:59:41 UTC, in local time.
  EXPECT_DOUBLE_EQ(message->DeliveryTime(), 45905.0 + (59 * 60 + 41) / 86400.0);
  std::string body;
  ASSERT_TRUE(message->Body(body)) << session.LastError();
  // Each of these three characters takes three bytes in UTF-8, hence the nine; whatever follows in
  // the body is ignored.
  EXPECT_EQ(body.substr(0, 9), "テスト");
  std::vector<std::string> to;
  ASSERT_TRUE(message->RecipientList(0, to));
  ASSERT_EQ(to.size(), 1u);
  EXPECT_NE(to[0].find("recipient"), std::string::npos) << to[0];
  EXPECT_EQ(message->AttachmentCount(), 0);
  // The text form uses two characters for each of the 24 bytes.
  EXPECT_EQ(message->EntryIdText().size(), 48u);

  // The same message by its entry id, through the session.
  auto again = session.OpenMessageById(entry_id, message->EntryIdText(), "下書き");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Subject(), "test");
  std::string other(entry_id);
  // XOR with a nonzero mask always changes the last byte, so the id keeps its length but no longer
  // names this message.
  other[23] = static_cast<char>(other[23] ^ 0x7F);
  EXPECT_EQ(session.OpenMessageById(other, "", ""), nullptr);
  EXPECT_EQ(session.LastError(), kErrOpenMessage);
}

// Files that are not data files, or damaged ones, get a log line and are
// left out; the session stays usable and reports no store.
TEST(PffMapi, DamagedFilesAreLoggedAndLeftOut) {
  TempDir tmp;
  std::vector<std::string> files;
  const std::string empty = tmp.str() + "empty.pst";
  WriteFile(empty, "");
  files.push_back(empty);
  const std::string text = tmp.str() + "text.pst";
  // This file has a plausible size but no valid content, unlike the empty one above.
  WriteFile(text, std::string(4096, 'x'));
  files.push_back(text);
  // These two cases are cut from the real file, so the list holds four files with the fixture and
  // two without it. The checks below use files.size() for that reason.
  if (fs::exists(kSamplePst)) {
    const std::string sample = ReadAll(kSamplePst);
    const std::string cut = tmp.str() + "cut.pst";
    // The first 1024 bytes are genuine, but everything they refer to further on is gone.
    WriteFile(cut, sample.substr(0, 1024));
    files.push_back(cut);
    // The header intact, every byte after it overwritten.
    std::string garbled = sample;
    // The formula gives the same bytes on each run: 4096 * 131 is a multiple of 256, so the first
    // byte is 7 and the next is 138. Fixed damage keeps a failure repeatable.
    for (size_t i = 4096; i < garbled.size(); ++i) garbled[i] = static_cast<char>(i * 131 + 7);
    const std::string bad = tmp.str() + "garbled.ost";
    WriteFile(bad, garbled);
    files.push_back(bad);
  }
  LoggedProvider lp;
  TsxMAPI_Session session(lp.Make(files));
  session.Logon();
  // Logon succeeds even though no file could be opened; the lack of a store shows only when a
  // folder is requested.
  ASSERT_TRUE(session.LoggedOn());
  // One line for each file: none is dropped silently and none is reported twice.
  EXPECT_EQ(lp.lines.size(), files.size());
  for (const std::string& line : lp.lines)
    EXPECT_NE(line.find("Outlook data file"), std::string::npos) << line;
  EXPECT_EQ(session.GetFolder(kFolderIpmSubtree), nullptr);
  EXPECT_EQ(session.LastError(), kErrMessageStore);
}

// A second copy of the same store (same record key) is opened once.
TEST(PffMapi, ACopyOfAnOpenStoreIsSkipped) {
  if (!fs::exists(kSamplePst)) GTEST_SKIP() << "no PST fixture at " << kSamplePst;
  TempDir tmp;
  fs::copy_file(kSamplePst, tmp.path() / "a.pst");
  fs::copy_file(kSamplePst, tmp.path() / "b.pst");
  LoggedProvider lp;
  // The data file list may name a folder. The logged line is expected to name b.pst, so a.pst has
  // to be the copy opened first.
  TsxMAPI_Session session(lp.Make({tmp.str()}));
  session.Logon();
  EXPECT_NE(session.GetFolder(kFolderIpmSubtree), nullptr);
  EXPECT_EQ(session.OtherStoreCount(), 0);
  ASSERT_EQ(lp.lines.size(), 1u);
  EXPECT_NE(lp.lines[0].find("b.pst"), std::string::npos);
}

// Points the home folder and the registry into a temporary folder, so the search sees only files
// the test has created, and puts the environment back afterwards.
class DataFileSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "DESKSEEK_REGISTRY", "XDG_DATA_HOME"}) {
      const char* v = getenv(name);
      // An unset variable is stored as nullopt, apart from one set to an empty string, so that
      // TearDown can unset it again.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", (tmp_.str() + "home").c_str(), 1);
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    // With this variable unset, the data folder falls back to .local/share under HOME, where one
    // of the tests places a file.
    unsetenv("XDG_DATA_HOME");
    // Cached registry data may belong to the previous location, so the reset has to follow the
    // change of environment. TearDown keeps the same order.
    platform::ResetRegistryCaches();
    home_ = tmp_.path() / "home";
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    platform::ResetRegistryCaches();
  }
  TempDir tmp_;
  fs::path home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DataFileSetting, DefaultFoldersAreSearched) {
  WriteFile(home_ / "Documents/Outlook Files/mail.pst", "x");
  // The extension is matched without regard to letter case.
  WriteFile(home_ / "Documents/archive.PST", "x");
  // Marks the depth limit: a file two folders below Documents is found, as deep.ost shows, but one
  // three folders below is not.
  WriteFile(home_ / "Documents/a/b/c/too-deep.pst", "x");
  WriteFile(home_ / "Documents/a/b/deep.ost", "x");
  WriteFile(home_ / "Documents/notes.txt", "x");
  WriteFile(home_ / "Outlook/cache.ost", "x");
  WriteFile(home_ / ".local/share/outlook/old.pst", "x");
  WriteFile(home_ / ".wine/drive_c/users/me/AppData/Local/Microsoft/Outlook/me@example.com.ost",
            "x");
  // This folder is not searched, and the link in Documents is the only way to the file. Neither
  // path is expected in the result, so links are not followed.
  WriteFile(home_ / "elsewhere/hidden.pst", "x");
  fs::create_symlink(home_ / "elsewhere/hidden.pst", home_ / "Documents/link.pst");
  const std::string h = home_.string();
  // The list is sorted by byte value, so "Outlook Files" comes before "a/b" and ".local" before
  // "Documents".
  EXPECT_EQ(OutlookDataFilesSetting(),
            (std::vector<std::string>{
                h + "/.local/share/outlook/old.pst",
                h + "/.wine/drive_c/users/me/AppData/Local/Microsoft/Outlook/me@example.com.ost",
                h + "/Documents/Outlook Files/mail.pst", h + "/Documents/a/b/deep.ost",
                h + "/Documents/archive.PST", h + "/Outlook/cache.ost"}));
}

TEST_F(DataFileSetting, TheRegistryValueReplacesTheDefaults) {
  // This file lies in a default folder and would be found if the setting were added to the
  // defaults instead of replacing them.
  WriteFile(home_ / "Documents/mail.pst", "x");
  WriteFile(home_ / "mine/one.pst", "x");
  WriteFile(home_ / "two.ost", "x");
  WriteFile(home_ / "three.txt", "x");
  auto key = platform::RegKey::Open(platform::RegRoot::CurrentUser, kOutlookSettingsKey,
                                    platform::RegAccess::Create);
  ASSERT_TRUE(key);
  // Entries are separated by colons and %HOME% is expanded. The folder "mine" yields one.pst and
  // two.ost is taken directly, while the empty entry between the two colons, the .txt file and the
  // missing path are all passed over.
  ASSERT_TRUE(key->WriteString(kDataFilesValue, "%HOME%/mine:" + home_.string() +
                                                    "/two.ost::" + home_.string() +
                                                    "/three.txt:/no/such/file.pst"));
  const std::string h = home_.string();
  EXPECT_EQ(OutlookDataFilesSetting(),
            (std::vector<std::string>{h + "/mine/one.pst", h + "/two.ost"}));
}

}  // namespace

namespace {

// Outlook writes to its data file while deskseek holds it open: the
// session opens the file again when it changed, so an item is read from
// what the file holds now. Here the file deskseek opened is emptied and a
// new one takes its name; the message is read from the new file.
TEST(PffMapi, AChangedDataFileIsOpenedAgain) {
  if (!fs::exists(kSamplePst)) GTEST_SKIP() << "no PST fixture at " << kSamplePst;
  TempDir tmp;
  const std::string path = tmp.str() + "live.pst";
  fs::copy_file(kSamplePst, path);
  LoggedProvider lp;
  TsxMAPI_Session session(lp.Make({path}));
  session.Logon();
  ASSERT_TRUE(session.LoggedOn()) << session.LastError();
  TsxMAPI_Folder* top = session.GetFolder(kFolderIpmSubtree);
  ASSERT_NE(top, nullptr);
  TsxMAPI_Folder* drafts = nullptr;
  for (int32_t i = 0; i < top->SubFolderCount(); ++i) {
    std::string sub;
    if (top->SubFolder(i)->Name(sub) && sub == "下書き") drafts = top->SubFolder(i);
  }
  ASSERT_NE(drafts, nullptr);
  std::unique_ptr<MapiTable> table;
  ASSERT_TRUE(drafts->GetContentsTable(table));
  ASSERT_EQ(table->SetColumns({PR_ENTRYID}), kOk);
  RowSet rows;
  ASSERT_EQ(table->QueryRows(100, rows), kOk);
  ASSERT_EQ(rows.size(), 1u);
  // The id is copied into a string of its own, so it stays valid after the table is released and
  // is all the later lookup needs from this first reading.
  const std::string entry_id = rows[0][0].Bytes;
  table.reset();

  // The open file loses its contents; the data file is written anew.
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  const std::string fresh = tmp.str() + "fresh.pst";
  // The new content is completed under another name and then renamed over the data file, so the
  // path never shows a half-written copy. A handle opened earlier still refers to the old, emptied
  // file.
  fs::copy_file(kSamplePst, fresh);
  fs::rename(fresh, path);

  // The emptied file can no longer supply the message, so finding it by the old id means the path
  // was opened again.
  auto message = session.OpenMessageById(entry_id, "", "下書き");
  ASSERT_NE(message, nullptr) << session.LastError();
  EXPECT_EQ(message->Subject(), "test");
  std::string body;
  // The body is fetched by a call of its own, which has to work on the new file too.
  ASSERT_TRUE(message->Body(body)) << session.LastError();
  EXPECT_EQ(body.substr(0, 9), "テスト");
}

}  // namespace
