// The Bat! reader over bases built here from their layouts: the working
// folder and users from the registry store, the folders that hold a
// messages.tbi, deleted records skipped unread, header sizes above 48, the
// priorities, attachments (a single part with a file name counts), the
// X-Content-File fallback limited to files below the working folder, text
// lengths capped by the file, keys past 2 GB, and a log line saying why a
// run found no mail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "readers/mail/mail_common.h"
#include "readers/oe/oe_test_support.h"
#include "readers/thebat/bat_content_file.h"
#include "readers/thebat/bat_mail_data.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

// Holds copies, because Walk reuses one TMyMessage for the whole run and drops each stream after
// its step.
struct Item {
  TMyMessage msg;
  std::string body;
  std::string stream;
};

// Runs a reader the way indexing does: Start gives the first item, Read fills in its text or
// stream, GoNext moves on, Close ends the run. The body is copied after Read, since Read may
// change the message. A null stream is stored as an empty string, so the tests can't tell the two
// apart.
std::vector<Item> Walk(TMailSourceReader& reader) {
  std::vector<Item> items;
  TMyMessage msg;
  // The limit of 100 items ends the loop even if GoNext were to keep returning true.
  for (bool ok = reader.Start(msg); ok && items.size() < 100; ok = reader.GoNext(msg)) {
    std::unique_ptr<TMemoryStream> stream;
    EXPECT_TRUE(reader.Read(msg, stream, ".jpg,"));
    items.push_back({msg, msg.Body, stream ? stream->Bytes() : std::string()});
  }
  reader.Close();
  return items;
}

// Builds a mail with CRLF line ends: the headers, a blank line, the body and a final CRLF. Bodies
// are passed with bare \n, as "a\nb" becomes "a\r\nb\r\n"; a \r\n passed in would come out as
// \r\r\n.
std::string Text(const std::string& Subject, const std::string& Body,
                 const std::vector<std::string>& More = {}) {
  std::string t;
  for (const std::string& h : TestMailHeaders(Subject, "Tue, 15 Dec 2026 10:00:00 +0000", More))
    t += h + "\r\n";
  t += "\r\n";
  for (char c : Body) {
    if (c == '\n') t += '\r';
    t += c;
  }
  return t + "\r\n";
}

class BatMailDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<MailEnvGuard>(tmp_.str() + "home", tmp_.str() + "registry");
    env_->Set("BAT_TEST_ROOT", tmp_.str() + "bat");
    work_ = tmp_.str() + "bat";
    std::filesystem::create_directories(work_);
    // The registry holds the variable, not the path, so BatWorkingDirectory has to expand
    // BAT_TEST_ROOT, set above, to arrive at work_.
    WriteBatRegistry("%BAT_TEST_ROOT%", {"alice"});
  }

  TempDir tmp_;
  std::unique_ptr<MailEnvGuard> env_;
  std::string work_;
};

TEST_F(BatMailDataTest, TheWorkingFolderAndTheFoldersWithABaseAreFound) {
  EXPECT_EQ(BatWorkingDirectory(), work_);
  WriteBatFolder(work_ + "/alice/Inbox", {});
  WriteBatFolder(work_ + "/alice/Inbox/Sub", {});
  // NoBase holds a file but no message base. It must be missing from the list, yet the search has
  // to go on below it to find Deep.
  WriteTestFile(work_ + "/alice/NoBase/readme", "x");
  WriteBatFolder(work_ + "/alice/NoBase/Deep", {});
  TBatMailData reader(nullptr, BatWorkingDirectory());
  ASSERT_TRUE(reader.LoadFolders());
  std::vector<std::string> names;
  for (const TBatMailFolder& f : reader.Folders()) names.push_back(f.DisplayName);
  EXPECT_EQ(names,
            (std::vector<std::string>{"alice\\Inbox", "alice\\Inbox\\Sub", "alice\\NoBase\\Deep"}));
}

TEST_F(BatMailDataTest, RecordsLeadToTheirMessagesWithKeysPrioritiesAndAttachments) {
  WriteTestFile(work_ + "/alice/Inbox/big.dat", "contentfileword");
  const std::string outside = tmp_.str() + "secret.txt";
  WriteTestFile(outside, "secretword");
  std::string with_files = MultipartBody("batmultibody", {{"notes.txt", "batattachedword"}});
  with_files.replace(with_files.rfind("--BOUND--"), 9,
                     "--BOUND\nContent-Type: application/octet-stream; name=\"big.dat\"\n"
                     "X-Content-File: " +
                         work_ +
                         "/alice/Inbox/big.dat\n\n\n"
                         "--BOUND\nContent-Type: application/octet-stream; name=\"secret.txt\"\n"
                         "X-Content-File: " +
                         outside +
                         "\n\n\n"
                         "--BOUND--");
  // The fields after the text are the deleted flag, the priority and, for the third record, a
  // header size of 64. The fourth mail is multipart with a single named part, so that part is an
  // attachment and not the body.
  const std::vector<int64_t> keys = WriteBatFolder(
      work_ + "/alice/Inbox",
      {{Text("low mail", "batlowword"), false, -1},
       {"not a message at all", true, 0},
       {Text("high mail", "bathighword"), false, 5, 64},
       {Text("single part",
             "--BOUND\nContent-Type: text/plain; name=\"lone.txt\"\n\nlonetext\n--BOUND--",
             MultipartHeaders()),
        false, 0},
       {Text("with files", with_files, MultipartHeaders()), false, 0}});
  TBatMailData reader(nullptr, BatWorkingDirectory());
  const std::vector<Item> items = Walk(reader);
  std::vector<std::string> seen;
  for (const Item& i : items)
    seen.push_back(i.msg.MsgKey + "|" + i.msg.Subject + "|" +
                   (i.msg.IsAttachment ? i.msg.AttachName : ""));
  const std::string k3 = std::to_string(keys[3]), k4 = std::to_string(keys[4]);
  // A mail comes first under its plain key, then its attachments as the key, a space and the
  // part's index from 0. In "with files" the body is part 0, so the files are 1 to 3; in "single
  // part" the file itself is part 0. The deleted record gives nothing.
  EXPECT_EQ(seen,
            (std::vector<std::string>{std::to_string(keys[0]) + "|low mail|",
                                      std::to_string(keys[2]) + "|high mail|", k3 + "|single part|",
                                      k3 + " 0|single part|lone.txt", k4 + "|with files|",
                                      k4 + " 1|with files|notes.txt", k4 + " 2|with files|big.dat",
                                      k4 + " 3|with files|secret.txt"}));
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].msg.Source, 18);
  EXPECT_EQ(items[0].msg.FolderName, "alice\\Inbox");
  // The stored priorities -1, 5 and 0 become importance 0, 2 and 1, so the sign decides and not
  // the size.
  EXPECT_EQ(items[0].msg.Importance, 0);
  EXPECT_EQ(items[1].msg.Importance, 2);
  EXPECT_EQ(items[2].msg.Importance, 1);
  EXPECT_NE(items[0].body.find("batlowword"), std::string::npos);
  // The header of 64 bytes: the text begins 16 bytes after the first 48.
  EXPECT_NE(items[1].body.find("bathighword"), std::string::npos);
  EXPECT_EQ(items[1].msg.FromName, "Alice Example");
  EXPECT_EQ(items[3].stream, "lonetext");
  EXPECT_EQ(items[5].stream, "batattachedword");
  EXPECT_EQ(items[5].msg.AttachSize, 15);
  // An empty part takes its X-Content-File below the working folder
  // (AttachSize stays 0); one naming a file elsewhere gives nothing.
  EXPECT_EQ(items[6].stream, "contentfileword");
  // The body is just this marker character when the text has to be taken from the stream.
  EXPECT_EQ(items[6].body, std::string(1, kMailBodyInStream));
  EXPECT_EQ(items[6].msg.AttachSize, 0);
  EXPECT_EQ(items[7].stream, "");
  EXPECT_TRUE(items[7].body.empty());
}

TEST_F(BatMailDataTest, ContentFilesMustBeRegularFilesBelowTheWorkingFolder) {
  WriteTestFile(work_ + "/alice/f.bin", "x");
  WriteTestFile(tmp_.str() + "batelse/f.bin", "x");
  // The link lies below the working folder but its target doesn't. The target's folder is named
  // batelse on purpose: its path begins with the same characters as that of bat, so comparing
  // plain prefixes would let it through.
  std::filesystem::create_symlink(tmp_.str() + "batelse/f.bin", work_ + "/alice/link.bin");
  std::filesystem::create_directories(work_ + "/alice/dir");
  EXPECT_TRUE(IsBatWorkingFile(work_, work_ + "/alice/f.bin"));
  // A trailing slash on the folder and a ".." that stays inside it do no harm.
  EXPECT_TRUE(IsBatWorkingFile(work_ + "/", work_ + "/alice/../alice/f.bin"));
  EXPECT_FALSE(IsBatWorkingFile(work_, work_ + "/alice/link.bin"));
  EXPECT_FALSE(IsBatWorkingFile(work_, work_ + "/alice/dir"));
  EXPECT_FALSE(IsBatWorkingFile(work_, work_ + "/../batelse/f.bin"));
  EXPECT_FALSE(IsBatWorkingFile(work_, "/etc/passwd"));
  EXPECT_FALSE(IsBatWorkingFile(work_, work_ + "/alice/missing"));
  // Without a working folder nothing qualifies; taken as a prefix, an empty string would match
  // every path.
  EXPECT_FALSE(IsBatWorkingFile("", work_ + "/alice/f.bin"));
}

TEST_F(BatMailDataTest, ATextLengthBeyondTheFileIsCappedByTheFileAndDamagedRecordsEndTheFolder) {
  BatTestMessage huge{Text("claims too much", "cappedword"), false, 0};
  huge.ClaimedLength = 0xFFFFFFF0u;  // 4 GB: would be allocated if trusted
  WriteBatFolder(work_ + "/alice/Inbox", {{Text("before", "w"), false, 0}, huge});
  // A second folder whose record points past its .tbb, then a good one.
  const std::vector<int64_t> keys =
      WriteBatFolder(work_ + "/alice/Other", {{Text("never", "w"), false, 0}});
  {
    TMemoryStream s;
    ASSERT_TRUE(s.LoadFromFile(work_ + "/alice/Other/messages.tbi"));
    std::string tbi = s.Bytes();
    // Bytes 180 to 183 of the .tbi hold the first record's offset into the .tbb. The new value is
    // close to 2 GB, while the file has only one short mail.
    platform::le::Put32(reinterpret_cast<uint8_t*>(tbi.data()) + 176 + 4, 0x7FFFFFF0u);
    WriteTestFile(work_ + "/alice/Other/messages.tbi", tbi);
  }
  // Zed shows that the bad record ends only its own folder, and that the walk goes on to the next.
  WriteBatFolder(work_ + "/alice/Zed", {{Text("after", "w"), false, 0}});
  TBatMailData reader(nullptr, BatWorkingDirectory());
  const std::vector<Item> items = Walk(reader);
  std::vector<std::string> subjects;
  for (const Item& i : items) subjects.push_back(i.msg.Subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"before", "claims too much", "after"}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_NE(items[1].body.find("cappedword"), std::string::npos);
  (void)keys;
}

TEST_F(BatMailDataTest, AMessagePastTwoGigabytesKeepsItsSixtyFourBitKey) {
  const std::string dir = work_ + "/alice/Inbox";
  WriteBatFolder(dir, {{Text("placeholder", "w"), false, 0}});
  const uint32_t base = 0x80000000u;  // negative as a 32-bit signed number
  const uint32_t offset = 0x100;
  // A message lies at the base from the .tbb header plus the offset from its .tbi record:
  // 2147483648 + 256 = 2147483904. With the base read as signed, the sum would be -2147483392.
  const int64_t position = int64_t{base} + offset;
  {
    const int fd = open((dir + "/messages.tbb").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string header(3080, '\0');
    platform::le::Put32(reinterpret_cast<uint8_t*>(header.data()) + 4, base);
    ASSERT_EQ(write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    const std::string text = Text("far away", "farbatword");
    // The smallest header: its own size, 48, at byte 4 and the text length at byte 0x24, with the
    // text right behind it.
    std::string message(48, '\0');
    platform::le::Put32(reinterpret_cast<uint8_t*>(message.data()) + 4, 48);
    platform::le::Put32(reinterpret_cast<uint8_t*>(message.data()) + 0x24,
                        static_cast<uint32_t>(text.size()));
    message += text;
    // Writing at the position leaves a gap after the first 3080 bytes that reads as zeros, so two
    // gigabytes need not be written out.
    ASSERT_EQ(pwrite(fd, message.data(), message.size(), position),
              static_cast<ssize_t>(message.size()));
    close(fd);
    TMemoryStream s;
    ASSERT_TRUE(s.LoadFromFile(dir + "/messages.tbi"));
    std::string tbi = s.Bytes();
    // The .tbi still describes the placeholder, so its record is pointed at the new message.
    platform::le::Put32(reinterpret_cast<uint8_t*>(tbi.data()) + 176 + 4, offset);
    WriteTestFile(dir + "/messages.tbi", tbi);
  }
  TBatMailData reader(nullptr, BatWorkingDirectory());
  const std::vector<Item> items = Walk(reader);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].msg.Subject, "far away");
  EXPECT_EQ(items[0].msg.MsgKey, "2147483904");
}

// No working folder, no users or no base gives no item, and each Start
// (each indexing run) says why at the normal level: where the key was
// looked for, down to what the Wine registry held.
TEST_F(BatMailDataTest, NoWorkingFolderOrNoUsersGivesNoItemAndSaysWhy) {
  const std::string prefix = tmp_.str() + "prefix";
  WriteTestFile(prefix + "/user.reg",
                "WINE REGISTRY Version 2\n\n[Software\\\\Other] 1\n\"A\"=\"b\"\n");
  // Pointing Wine at a prefix with an unrelated key keeps the machine's own registry out of the
  // test and fixes the path quoted in the log line.
  env_->Set("WINEPREFIX", prefix);
  TempDir logs;
  LoggingConf conf(logs.str());
  conf.Log.SetMaxLevel(TIndxLog::kNotice);
  TMyMessage msg;
  TBatMailData none(&conf, "");
  EXPECT_FALSE(none.Start(msg));
  EXPECT_FALSE(none.Start(msg));
  const std::string no_dir =
      "TBatMailData: no working directory: looked for \"Working Directory\" in "
      "HKEY_CURRENT_USER\\Software\\RIT\\The Bat! (deskseek's registry, else the Wine "
      "registry: " +
      prefix + "/user.reg holds no key Software\\RIT\\The Bat!)";
  // Reads the log anew on each call, so it counts lines from all readers so far; each expected
  // line therefore has to differ from the others.
  const auto count = [&](const std::string& Line) {
    const std::string log = conf.LogText();
    size_t n = 0;
    for (size_t at = log.find(Line); at != std::string::npos; at = log.find(Line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(no_dir), 2u) << conf.LogText();

  // bob's folder has a base with a mail in it, but the registry now lists no users. Finding
  // nothing shows that folders are reached through the listed users and not by scanning the
  // working folder.
  WriteBatFolder(work_ + "/bob/Inbox", {{Text("unlisted user", "w"), false, 0}});
  WriteBatRegistry("%BAT_TEST_ROOT%", {});
  TBatMailData no_users(&conf, work_);
  EXPECT_FALSE(no_users.Start(msg));
  EXPECT_EQ(count("TBatMailData: no folder with a message base below the working directory " +
                  work_ + " (0 user(s) listed)"),
            1u)
      << conf.LogText();

  // A registry store that holds no key of The Bat!.
  MailEnvGuard bare(tmp_.str() + "home", tmp_.str() + "bare-registry");
  // The working folder is passed in directly, so Start gets past that check and fails at the
  // missing "Count". A count of 0, as above, is reported differently.
  TBatMailData no_depot(&conf, work_);
  EXPECT_FALSE(no_depot.Start(msg));
  EXPECT_EQ(count("TBatMailData: no users below the working directory " + work_ +
                  ": looked for \"Count\" in HKEY_CURRENT_USER\\Software\\RIT\\The "
                  "Bat!\\Users Depot"),
            1u)
      << conf.LogText();
}

}  // namespace
