// The Thunderbird reader over a profile made here: profiles.ini and prefs.js
// lead to the accounts; an Inbox with CR LF line ends, its ".sbd" subfolder
// and a second account's Inbox with LF line ends are walked in order; a
// deleted message is left out; HTML bodies become text; attachments are
// given with their keys and decoded content, without the mailbox's ">From "
// escapes; an account whose absolute folder is gone (a moved home) is read
// from its folder below the profile; a message past 2 GB of a sparse
// mailbox gets its 64-bit key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/mail/mail_common.h"
#include "readers/mail/mime_mail_item.h"
#include "readers/oe/oe_test_support.h"
#include "readers/thunderbird/moz_mail_action.h"
#include "readers/thunderbird/moz_mail_data.h"
#include "readers/thunderbird/moz_profile.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

struct Item {
  TMyMessage msg;
  std::string body;
  std::string stream;
  bool has_stream = false;
};

std::vector<Item> Walk(TMailSourceReader& reader, std::string_view RefOnly = ".jpg,") {
  std::vector<Item> items;
  TMyMessage msg;
  for (bool ok = reader.Start(msg); ok && items.size() < 100; ok = reader.GoNext(msg)) {
    Item item;
    std::unique_ptr<TMemoryStream> stream;
    EXPECT_TRUE(reader.Read(msg, stream, RefOnly));
    item.msg = msg;
    item.body = msg.Body;
    if (stream) {
      item.has_stream = true;
      item.stream = stream->Bytes();
    }
    items.push_back(item);
  }
  reader.Close();
  return items;
}

// The 1-based position of the Nth (from 0) "From - " line of a mailbox.
int64_t KeyOf(const std::string& Box, int N) {
  size_t at = 0;
  for (int i = 0; i <= N; ++i) {
    at = Box.find("From - ", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return -1;
  }
  return static_cast<int64_t>(at) + 1;
}

class MozMailDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tmp_.str() + "home";
    env_ = std::make_unique<MailEnvGuard>(home_, tmp_.str() + "registry");
  }

  // Local Folders: Inbox (CR LF: a text mail, a deleted one, an HTML one)
  // and Inbox.sbd/Sub (LF: a mail with two attachments, a mail whose only
  // part has a file name); Work: Inbox (LF: one mail).
  void MakeProfile(bool NamedDefault = true) {
    profile_ = MakeMozProfile(home_, NamedDefault);
    local_ = profile_ + "/Mail/Local Folders";
    work_ = profile_ + "/Mail/work";
    WriteMozPrefs(profile_, {{local_, "Local Folders"}, {work_, "Work"}});
    inbox_ =
        Mailbox({MboxMessage(TestMailHeaders("hello tbird", "Tue, 15 Dec 2026 10:00:00 +0000",
                                             {"X-Mozilla-Status: 0001", "X-Priority: 1"}),
                             "plainbodyword in the inbox", true),
                 MboxMessage(TestMailHeaders("deletedsubject", "Tue, 15 Dec 2026 10:01:00 +0000",
                                             {"X-Mozilla-Status: 0009"}),
                             "deletedbody", true),
                 MboxMessage(TestMailHeaders("an html mail", "Tue, 15 Dec 2026 10:02:00 +0000",
                                             {"Content-Type: text/html; charset=utf-8"}),
                             "<html><body><p>htmlbodyword &amp; more</p></body></html>", true)},
                true);
    WriteMozMailbox(local_ + "/Inbox", inbox_);
    std::vector<std::string> multi =
        TestMailHeaders("with files", "Tue, 15 Dec 2026 11:00:00 +0000");
    for (const std::string& h : MultipartHeaders()) multi.push_back(h);
    std::vector<std::string> single =
        TestMailHeaders("one part", "Tue, 15 Dec 2026 11:01:00 +0000");
    for (const std::string& h : MultipartHeaders()) single.push_back(h);
    sub_ = Mailbox(
        {MboxMessage(multi,
                     MultipartBody("multibody text", {{"notes.txt", "attachedword inside"},
                                                      {"photo.jpg", "\xff\xd8jpeg"}}),
                     false),
         MboxMessage(single,
                     "--BOUND\nContent-Type: text/plain; name=\"lone.txt\"\n\nlone\n--BOUND--",
                     false)},
        false);
    WriteMozMailbox(local_ + "/Inbox.sbd/Sub", sub_);
    work_inbox_ =
        Mailbox({MboxMessage(TestMailHeaders("work mail", "Tue, 15 Dec 2026 12:00:00 +0000"),
                             "lfbodyword", false)},
                false);
    WriteMozMailbox(work_ + "/Inbox", work_inbox_);
    // A mailbox file without its index is no mailbox.
    WriteTestFile(local_ + "/Stray", "From - x\n\nstray\n");
  }

  TempDir tmp_;
  std::string home_;
  std::unique_ptr<MailEnvGuard> env_;
  std::string profile_, local_, work_, inbox_, sub_, work_inbox_;
};

TEST_F(MozMailDataTest, TheProfileIsTheOneNamedDefaultElseTheOneMarkedDefault) {
  MakeProfile(true);
  EXPECT_EQ(FindMozProfile(kThunderbirdProductFolder), home_ + "/.thunderbird/Profiles/x.default");
  MakeProfile(false);
  EXPECT_EQ(FindMozProfile(kThunderbirdProductFolder), home_ + "/.thunderbird/Profiles/x.default");
  EXPECT_EQ(FindMozProfile("/.nothing-here"), "");
}

// profiles.ini as current versions write it: the "[Install...]" section's
// Default (a profile's Path) goes before a profile named "default" and
// before "Default=1"; without a usable one, the older order holds.
TEST_F(MozMailDataTest, TheInstallSectionsDefaultGoesFirst) {
  const std::string base = home_ + "/.thunderbird";
  std::filesystem::create_directories(base + "/Profiles/unlisted");
  const std::string profiles =
      "[Profile1]\nName=default\nIsRelative=1\nPath=Profiles/old.default\nDefault=1\n\n"
      "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/new.default-release\n\n"
      "[Profile2]\nName=elsewhere\nIsRelative=0\nPath=/srv/mail/tb\n\n";
  const struct {
    std::string install;
    std::string expected;
  } cases[] = {
      {"[Install4F96D1932A9F858E]\nDefault=Profiles/new.default-release\nLocked=1\n\n",
       base + "/Profiles/new.default-release"},
      // The first install section with a Default decides.
      {"[InstallAAAA]\nLocked=1\n\n[InstallBBBB]\nDefault=/srv/mail/tb\n\n"
       "[InstallCCCC]\nDefault=Profiles/new.default-release\n\n",
       "/srv/mail/tb"},
      // A folder no profile section lists, when it exists.
      {"[InstallAAAA]\nDefault=Profiles/unlisted\n\n", base + "/Profiles/unlisted"},
      {"[InstallAAAA]\nDefault=Profiles/gone\n\n", base + "/Profiles/old.default"},
      {"[InstallAAAA]\nDefault=\n\n", base + "/Profiles/old.default"},
      {"", base + "/Profiles/old.default"},
  };
  for (const auto& c : cases) {
    for (const bool install_first : {true, false}) {
      WriteTestFile(base + "/profiles.ini",
                    "[General]\nStartWithLastProfile=1\nVersion=2\n\n" +
                        (install_first ? c.install + profiles : profiles + c.install));
      EXPECT_EQ(FindMozProfile(kThunderbirdProductFolder), c.expected)
          << c.install << install_first;
    }
  }
}

// This process's peak resident size in bytes (VmHWM), -1 when unknown.
int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// Starts the peak resident size again from the current one.
bool ResetPeakResident() {
  return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizedHeap = true;
#else
constexpr bool kSanitizedHeap = false;
#endif
#else
constexpr bool kSanitizedHeap = false;
#endif

// One large message (a 32 MiB attachment, base64 in 76-character lines): it
// is found in the mailbox and parsed from the file in place, so the walk
// holds the decoded attachment about once, not the message's text three or
// four times over (the cut, its copy, GMime's buffer, the decoding's).
TEST_F(MozMailDataTest, ALargeMessageIsParsedInPlaceAndItsAttachmentHeldOnce) {
  if (kSanitizedHeap) GTEST_SKIP() << "a sanitizer's heap keeps freed memory resident";
  MakeProfile(true);
  const size_t decoded_size = size_t{32} << 20;
  {
    std::string content(decoded_size, '\0');
    for (size_t i = 0; i < content.size(); ++i)
      content[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string encoded = Base64ForTest(content);
    std::string box =
        "From - Tue Dec 15 10:00:00 2026\nX-Mozilla-Status: 0001\nSubject: big one\n"
        "Date: Tue, 15 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"BOUND\"\n\n--BOUND\n"
        "Content-Type: text/plain\n\nbigbodyword\n--BOUND\nContent-Type: application/octet-stream\n"
        "Content-Disposition: attachment; filename=\"big.bin\"\nContent-Transfer-Encoding: "
        "base64\n\n";
    box.reserve(box.size() + encoded.size() + encoded.size() / 76 + 64);
    for (size_t at = 0; at < encoded.size(); at += 76) box.append(encoded, at, 76).push_back('\n');
    box += "--BOUND--\n\nFrom - Tue Dec 15 10:00:01 2026\nSubject: after\n\nafterword\n";
    WriteMozMailbox(local_ + "/Inbox", box);
  }
  TMozMailData reader(nullptr, profile_);
  TMyMessage msg;
  if (!ResetPeakResident()) GTEST_SKIP() << "the peak resident size cannot be reset";
  const int64_t before = PeakResidentBytes();
  ASSERT_GT(before, 0);
  std::vector<std::string> subjects;
  size_t attachment = 0;
  for (bool ok = reader.Start(msg); ok; ok = reader.GoNext(msg)) {
    std::unique_ptr<TMemoryStream> stream;
    ASSERT_TRUE(reader.Read(msg, stream, ".jpg,"));
    if (msg.IsAttachment && msg.AttachName == "big.bin" && stream)
      attachment = stream->Bytes().size();
    if (!msg.IsAttachment) subjects.push_back(msg.Subject);
  }
  const int64_t grown = PeakResidentBytes() - before;
  reader.Close();
  EXPECT_EQ(attachment, decoded_size);
  EXPECT_EQ(subjects[0], "big one");
  EXPECT_NE(std::find(subjects.begin(), subjects.end(), "after"), subjects.end());
  EXPECT_LT(grown, static_cast<int64_t>(decoded_size) * 2) << grown;
}

TEST_F(MozMailDataTest, EveryMailboxOfEveryAccountIsWalkedWithKeysFoldersAndBodies) {
  MakeProfile();
  TMozMailData reader(nullptr, FindMozProfile(kThunderbirdProductFolder));
  const std::vector<Item> items = Walk(reader);

  std::vector<std::string> seen;
  for (const Item& i : items)
    seen.push_back(i.msg.FolderName + "|" + i.msg.MsgKey + "|" + i.msg.Subject);
  const std::string html_key = std::to_string(KeyOf(inbox_, 2));
  const std::string lone_key = std::to_string(KeyOf(sub_, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Local Folders\\Inbox|1|hello tbird",
                      "Local Folders\\Inbox|" + html_key + "|an html mail",
                      "Local Folders\\Inbox\\Sub|1|with files",
                      "Local Folders\\Inbox\\Sub|1 1|with files",
                      "Local Folders\\Inbox\\Sub|1 2|with files",
                      "Local Folders\\Inbox\\Sub|" + lone_key + "|one part",
                      "Work\\Inbox|1|work mail",
                  }));
  ASSERT_EQ(items.size(), 7u);

  const TMyMessage& first = items[0].msg;
  EXPECT_EQ(first.Source, 17);
  EXPECT_FALSE(first.IsAttachment);
  EXPECT_EQ(first.FromName, "Alice Example");
  EXPECT_EQ(first.FromAddress, "alice@example.org");
  EXPECT_EQ(first.ToList, "Bob <bob@example.org>;carol@example.org");
  EXPECT_EQ(first.Importance, 2);
  EXPECT_DOUBLE_EQ(first.MsgDate, platform::DateTimeFromUnix(1797328800));
  EXPECT_NE(items[0].body.find("plainbodyword"), std::string::npos);
  EXPECT_EQ(items[1].body.find('<'), std::string::npos);
  EXPECT_NE(items[1].body.find("htmlbodyword & more"), std::string::npos);
  EXPECT_NE(items[2].body.find("multibody"), std::string::npos);

  const Item& notes = items[3];
  EXPECT_TRUE(notes.msg.IsAttachment);
  EXPECT_EQ(notes.msg.AttachName, "notes.txt");
  EXPECT_EQ(notes.msg.Subject, "with files");
  EXPECT_EQ(notes.body, std::string(1, kMailBodyInStream));
  EXPECT_EQ(notes.stream, "attachedword inside");
  EXPECT_EQ(notes.msg.AttachSize, 19);
  // A listed-only attachment is not decoded.
  const Item& photo = items[4];
  EXPECT_EQ(photo.msg.AttachName, "photo.jpg");
  EXPECT_TRUE(photo.has_stream);
  EXPECT_TRUE(photo.stream.empty());
  EXPECT_TRUE(photo.body.empty());
  EXPECT_EQ(items[6].body.find("lfbodyword"), 0u);
}

// A mailbox as Thunderbird on Linux writes it: the "From - " line and the
// empty line before it end in CR LF, each message keeps the line ends it
// came with. Every mix of the two line ends before a "From - " line cuts
// there, so each message is an item of its own with only its own words,
// and the expunged one (after an LF message, where it used to be swallowed
// by the message before it) is left out.
TEST_F(MozMailDataTest, EveryMixOfLineEndsBeforeAFromLineSeparatesTheMessages) {
  MakeProfile();
  struct Message {
    const char* subject;
    const char* status;
    bool crlf;        // the message's own line ends
    bool blank_crlf;  // the empty line after it
  } messages[] = {
      {"alpha", "0001", false, true},    // LF, CR LF, "From - "
      {"bravo", "0009", false, true},    // expunged: deleted for good
      {"charlie", "0001", true, false},  // CR LF, LF, "From - "
      {"delta", "0001", false, false},   // LF, LF, "From - "
      {"echo", "0001", true, true},      // CR LF, CR LF, "From - "
      {"foxtrot", "0001", false, true},
  };
  std::string box;
  for (const Message& m : messages) {
    std::string text = MboxMessage(TestMailHeaders(m.subject, "Tue, 15 Dec 2026 10:00:00 +0000",
                                                   {std::string("X-Mozilla-Status: ") + m.status}),
                                   std::string(m.subject) + "word in its body", m.crlf);
    // Thunderbird's own "From - " line ends in CR LF.
    const size_t eol = text.find('\n');
    if (!m.crlf) text.replace(eol, 1, "\r\n");
    box += text + (m.blank_crlf ? "\r\n" : "\n");
  }
  WriteMozMailbox(local_ + "/Inbox", box);
  std::filesystem::remove_all(local_ + "/Inbox.sbd");
  std::filesystem::remove(work_ + "/Inbox.msf");

  TMozMailData reader(nullptr, profile_);
  const std::vector<Item> items = Walk(reader);
  std::vector<std::string> seen;
  for (const Item& i : items) seen.push_back(i.msg.MsgKey + "|" + i.msg.Subject);
  const std::vector<int> found = {0, 2, 3, 4, 5};
  std::vector<std::string> expected;
  for (int n : found) expected.push_back(std::to_string(KeyOf(box, n)) + "|" + messages[n].subject);
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(items.size(), found.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string own = std::string(messages[found[i]].subject) + "word";
    EXPECT_NE(items[i].body.find(own), std::string::npos) << own;
    for (const Message& m : messages) {
      if (std::string_view(m.subject) == messages[found[i]].subject) continue;
      EXPECT_EQ(items[i].body.find(std::string(m.subject) + "word"), std::string::npos)
          << own << " holds " << m.subject;
    }
  }
}

TEST_F(MozMailDataTest, FolderNamesLeadBackToTheirMailboxFiles) {
  MakeProfile();
  EXPECT_EQ(FindMozFolderFile(profile_, "Local Folders\\Inbox\\Sub"), local_ + "/Inbox.sbd/Sub");
  EXPECT_EQ(FindMozFolderFile(profile_, "Work\\Inbox"), work_ + "/Inbox");
  for (const char* bad : {"Local Folders", "Nobody\\Inbox", "Local Folders\\Missing",
                          "Local Folders\\..\\..\\prefs.js", "Local Folders\\Inbox\\"})
    EXPECT_EQ(FindMozFolderFile(profile_, bad), "") << bad;
}

// A folder whose index is there but whose mailbox is gone is passed over with a line naming the
// mailbox and the system's error; the mailboxes after it are still read.
TEST_F(MozMailDataTest, AMailboxThatCannotBeOpenedIsLoggedWithItsErrorAndPassedOver) {
  MakeProfile();
  WriteTestFile(local_ + "/Gone.msf", "");
  WriteTestFile(local_ + "/Inbox.sbd/Odd.msf", "");
  TempDir logs;
  TIndxConfBase conf;
  conf.Log.SetFolder(logs.str());
  conf.Log.SetEnabled(true);
  TMozMailData reader(&conf, FindMozProfile(kThunderbirdProductFolder));
  EXPECT_EQ(Walk(reader).size(), 7u);
  std::ifstream in(conf.Log.FileName(), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(
      log.find("TMozMailData: cannot open " + local_ + "/Gone: " + std::strerror(ENOENT) + "\r\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("TMozMailData: cannot open " + local_ +
                     "/Inbox.sbd/Odd: " + std::strerror(ENOENT) + "\r\n"),
            std::string::npos)
      << log;
}

TEST_F(MozMailDataTest, NoProfileOrNoPrefsGivesNoItem) {
  TMozMailData none(nullptr, "");
  TMyMessage msg;
  EXPECT_FALSE(none.Start(msg));
  MakeProfile();
  std::filesystem::remove(profile_ + "/prefs.js");
  TMozMailData no_prefs(nullptr, profile_);
  EXPECT_FALSE(no_prefs.Start(msg));
}

TEST(MozMailStatus, TheDeletedBitOfXMozillaStatusDecides) {
  struct Case {
    const char* value;
    bool deleted;
  } cases[] = {{"0009", true}, {"0001", false}, {"0008", true}, {"zz", true}, {"", true}};
  for (const Case& c : cases) {
    TMimeHeader header;
    header.OtherHeaders.push_back({"X-Mozilla-Status2", "00000008"});
    header.OtherHeaders.push_back({"X-Mozilla-Status", c.value});
    EXPECT_EQ(TMozMailData::IsDeleted(header), c.deleted) << c.value;
  }
  EXPECT_FALSE(TMozMailData::IsDeleted(TMimeHeader{}));
}

TEST(MozPrefs, ServersNeedADirectoryAndANameAndABadNumberEndsTheWalk) {
  const std::string prefs =
      "user_pref(\"mail.server.server1.directory\", \"C:\\\\Mail\\\\One\");\n"
      "user_pref(\"mail.server.server1.name\", \"One\");\n"
      "user_pref(\"mail.server.server1.name\", \"Again\");\n"
      "user_pref(\"mail.server.server2.name\", \"NoDirectory\");\n"
      "user_pref(\"mail.server.server3.name\", \"Three\");\n"
      "user_pref(\"mail.server.server3.directory\", \"/mail/three\");\n"
      "user_pref(\"mail.server.server5.directory-rel\", \"[ProfD]Mail/five\");\n"
      "user_pref(\"mail.server.server5.name\", \"Five\");\n"
      "user_pref(\"mail.server.server6.name\", \"Six\");\n"
      "user_pref(\"mail.server.server6.directory-rel\", \"[ProfD]Mail/six\");\n"
      "user_pref(\"mail.server.server6.directory\", \"/mail/six\");\n"
      "user_pref(\"mail.server.serverX.name\", \"Broken\");\n"
      "user_pref(\"mail.server.server4.directory\", \"/mail/four\");\n"
      "user_pref(\"mail.server.server4.name\", \"Four\");\n";
  std::vector<std::string> servers;
  ParseMozPrefs(prefs, [&](const TMozServer& server) {
    servers.push_back(server.Name + "=" + server.Directory + "|" + server.DirectoryRel);
    return false;
  });
  EXPECT_EQ(servers,
            (std::vector<std::string>{"One=C:\\Mail\\One|", "Three=/mail/three|",
                                      "Five=|[ProfD]Mail/five", "Six=/mail/six|[ProfD]Mail/six"}));
}

// A home moved or restored elsewhere keeps the absolute directories of
// prefs.js pointing at the old place; the directory relative to the
// profile is what Thunderbird itself reads, and what is taken when the
// absolute one is not a folder.
TEST(MozPrefs, AnAccountsFolderIsItsAbsoluteDirectoryElseItsDirectoryBelowTheProfile) {
  TempDir tmp;
  const std::string profile = tmp.str() + "profile";
  std::filesystem::create_directories(profile + "/Mail/Local Folders");
  std::filesystem::create_directories(tmp.str() + "elsewhere");
  WriteTestFile(tmp.str() + "a-file", "");
  const std::string local = profile + "/Mail/Local Folders";
  const std::string gone = "/old-home/u/.thunderbird/x.default/Mail/Local Folders";
  const struct {
    std::string directory, rel, expected;
    TMozDirChoice choice;
  } cases[] = {
      {tmp.str() + "elsewhere", "[ProfD]Mail/Local Folders", tmp.str() + "elsewhere",
       TMozDirChoice::Absolute},
      {gone, "[ProfD]Mail/Local Folders", local, TMozDirChoice::Relative},
      {"", "[ProfD]Mail/Local Folders", local, TMozDirChoice::Relative},
      {gone, "[ProfLD]Mail//Local Folders/", local, TMozDirChoice::Relative},
      {tmp.str() + "a-file", "[ProfD]Mail/Local Folders", local, TMozDirChoice::Relative},
      {gone, "[ProfD]Mail/Missing", gone, TMozDirChoice::Missing},
      {gone, "[UChrm]Mail/Local Folders", gone, TMozDirChoice::Missing},
      {gone, "[ProfD]../profile/Mail/Local Folders", gone, TMozDirChoice::Missing},
      {"", "[ProfD]Mail/Missing", profile + "/Mail/Missing", TMozDirChoice::Missing},
  };
  for (const auto& c : cases) {
    TMozDirChoice choice = TMozDirChoice::Absolute;
    EXPECT_EQ(MozServerDirectory(profile, {c.directory, c.rel, "Local Folders"}, &choice),
              c.expected)
        << c.directory << " | " << c.rel;
    EXPECT_EQ(choice, c.choice) << c.directory << " | " << c.rel;
  }
}

TEST_F(MozMailDataTest, AMovedHomeReadsItsMailAndFindsItAgainThroughTheRelativeDirectory) {
  MakeProfile();
  const std::string old_local = "/old-home/u/.thunderbird/Profiles/x.default/Mail/Local Folders";
  WriteTestFile(profile_ + "/prefs.js",
                "user_pref(\"mail.server.server1.directory\", \"" + old_local +
                    "\");\n"
                    "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local "
                    "Folders\");\n"
                    "user_pref(\"mail.server.server1.name\", \"Local Folders\");\n"
                    "user_pref(\"mail.server.server2.directory\", \"" +
                    work_ +
                    "\");\n"
                    "user_pref(\"mail.server.server2.directory-rel\", \"[ProfD]Mail/gone\");\n"
                    "user_pref(\"mail.server.server2.name\", \"Work\");\n");
  TempDir logs;
  LoggingConf conf(logs.str());
  conf.Log.SetMaxLevel(TIndxLog::kNotice);
  TMozMailData reader(&conf, profile_);
  std::vector<std::string> seen;
  for (const Item& i : Walk(reader)) seen.push_back(i.msg.FolderName + "|" + i.msg.MsgKey);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Local Folders\\Inbox|1",
                      "Local Folders\\Inbox|" + std::to_string(KeyOf(inbox_, 2)),
                      "Local Folders\\Inbox\\Sub|1",
                      "Local Folders\\Inbox\\Sub|1 1",
                      "Local Folders\\Inbox\\Sub|1 2",
                      "Local Folders\\Inbox\\Sub|" + std::to_string(KeyOf(sub_, 1)),
                      "Work\\Inbox|1",
                  }));
  EXPECT_EQ(FindMozFolderFile(profile_, "Local Folders\\Inbox\\Sub"), local_ + "/Inbox.sbd/Sub");
  // The log says where the moved account was read from, at the normal
  // level; an account read from its absolute directory is a detail.
  const std::string log = conf.LogText();
  EXPECT_NE(log.find("account \"Local Folders\": the folder " + old_local +
                     " is not there; mail folder " + local_ + " (from [ProfD]Mail/Local Folders)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("account \"Work\""), std::string::npos) << log;

  // With neither folder there, the account gives no mail and says why.
  std::filesystem::rename(local_, profile_ + "/Mail/moved");
  TempDir logs2;
  LoggingConf conf2(logs2.str());
  TMozMailData again(&conf2, profile_);
  EXPECT_EQ(Walk(again).size(), 1u);
  EXPECT_NE(conf2.LogText().find("account \"Local Folders\": neither " + old_local + " nor " +
                                 local_ + " is a folder: no mail read"),
            std::string::npos)
      << conf2.LogText();
}

// Thunderbird stores a body line "From the archive" as ">From the
// archive" and ">From here" as ">>From here"; the walk gives the body and
// a text attachment as the message holds them, and the reply quotes them so.
TEST_F(MozMailDataTest, FromEscapesOfTheMailboxAreNotInTheBodiesOrAttachments) {
  MakeProfile();
  std::vector<std::string> multi =
      TestMailHeaders("escaped lines", "Tue, 15 Dec 2026 13:00:00 +0000");
  for (const std::string& h : MultipartHeaders()) multi.push_back(h);
  const std::string body =
      "--BOUND\nContent-Type: text/plain; charset=utf-8\n\n"
      ">From the archive\n>>From here\n> From a quote\n\n"
      "--BOUND\nContent-Type: text/plain; name=\"log.txt\"\n\n>From a file\n\n--BOUND--";
  const std::string box = Mailbox({MboxMessage(multi, body, true)}, true);
  WriteMozMailbox(local_ + "/Inbox", box);
  std::filesystem::remove_all(local_ + "/Inbox.sbd");
  std::filesystem::remove(work_ + "/Inbox.msf");

  TMozMailData reader(nullptr, profile_);
  const std::vector<Item> items = Walk(reader);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(items[0].body.find("From the archive\r\n>From here\r\n> From a quote"),
            std::string::npos)
      << items[0].body;
  EXPECT_EQ(items[0].body.find(">From the"), std::string::npos) << items[0].body;
  EXPECT_EQ(items[1].msg.AttachName, "log.txt");
  EXPECT_EQ(items[1].stream, "From a file\r\n");

  std::vector<std::vector<std::string>> started;
  TMailActionHooks hooks;
  hooks.Start = [&](const std::vector<std::string>& Argv) {
    started.push_back(Argv);
    return true;
  };
  ASSERT_TRUE(MozMailAction(maReply, items[0].msg.FolderName, items[0].msg.MsgDate, tmp_.str(),
                            items[0].msg.MsgKey, 0, hooks, profile_));
  ASSERT_EQ(started.size(), 1u);
  ASSERT_GE(started[0].size(), 6u);
  EXPECT_EQ(started[0][5].find("> >From the"), std::string::npos) << started[0][5];
  EXPECT_NE(started[0][5].find("> From the archive\r\n> >From here"), std::string::npos)
      << started[0][5];
}

TEST(MozAddresses, SplitMailAddressCases) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  } cases[] = {
      {"\"Alice Example\" <alice@example.org>", "Alice Example", "alice@example.org"},
      {"bob@example.org", "bob@example.org", ""},
      {"Carol <carol@example.org", "Carol", ""},
      {"\"", "\"", ""},
  };
  for (const Case& c : cases) {
    std::string name, address;
    SplitMailAddress(c.text, name, address);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

TEST_F(MozMailDataTest, AMessagePastTwoGigabytesOfASparseMailboxGetsItsSixtyFourBitKey) {
  profile_ = MakeMozProfile(home_);
  local_ = profile_ + "/Mail/Local Folders";
  WriteMozPrefs(profile_, {{local_, "Local Folders"}});
  WriteMozMailbox(local_ + "/Big", "");
  const int64_t far = (int64_t{1} << 31) + 8192;
  {
    const int fd = open((local_ + "/Big").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string first =
        MboxMessage(TestMailHeaders("near", "Tue, 15 Dec 2026 10:00:00 +0000"), "a", false);
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(ftruncate(fd, far), 0);
    const std::string second =
        "\n\n" + MboxMessage(TestMailHeaders("far away", "Tue, 15 Dec 2026 10:00:00 +0000"),
                             "farbody", false);
    ASSERT_EQ(pwrite(fd, second.data(), second.size(), far), static_cast<ssize_t>(second.size()));
    close(fd);
  }
  TMozMailData reader(nullptr, profile_);
  const std::vector<Item> items = Walk(reader);
  // The first message holds the 2 GB gap: longer than a message may be, it
  // is skipped; the far one keeps its position.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].msg.Subject, "far away");
  EXPECT_EQ(items[0].msg.MsgKey, std::to_string(far + 2 + 1));
  EXPECT_GT(far + 2, int64_t{INT32_MAX});
}

}  // namespace
