/*
 * Writes small Outlook Express stores with DbxBuilder and walks them with TMyOE, the way a crawl
 * does: Start, then Read for the current item, then GoNext until it returns false. The OeStore
 * tests share one well-formed store and check the order, keys, fields and bodies of the items. The
 * OeStoreDamage tests patch offsets and sizes inside the files, or nest and share texts beyond
 * reason, and expect the walk to go on with the next item and leave a line in the log.
 * ReadDbxMessage is checked against the same store by key.
 */
#include "readers/oe/my_oe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "readers/oe/oe_test_support.h"
#include "readers/oe/read_dbx_message.h"
#include "test_support/dbx_builder.h"
#include "test_support/temp_dir.h"

namespace {

// File times count steps of 100 ns from the start of 1601; this is the value at the start of 1970,
// where Unix time begins.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;
constexpr int64_t kJune2005 = 1118836800;  // 15 June 2005 12:00 UTC
// Ten million steps make a second: 1118836800 * 10000000 + 116444736000000000 =
// 127633104000000000.
constexpr uint64_t kJune2005FileTime =
    kFileTimeOf1970 + static_cast<uint64_t>(kJune2005) * 10000000ULL;

const std::string kPlain = "Subject: Plain hello\r\nFrom: Ann <ann@x>\r\n\r\nplain body words\r\n";

// text, report.txt (base64), photo.jpg, a part without a file name.
const std::string kWithAttachments =
    "Subject: Quarterly report\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "preamble\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
    "--b1\r\nContent-Type: text/plain; name=\"report.txt\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"report.txt\"\r\n\r\ncmV2ZW51ZSBncmV3\r\n"
    "--b1\r\nContent-Type: image/jpeg; name=\"photo.jpg\"\r\nContent-Transfer-Encoding: "
    "base64\r\n\r\n/9j/4AAQ\r\n"
    "--b1\r\nContent-Type: application/octet-stream\r\n\r\nno name\r\n"
    "--b1--\r\n";

// text, a.txt, an embedded message with a text and inner.txt.
const std::string kWithEmbedded =
    "Subject: Forwarded\r\nContent-Type: multipart/mixed; boundary=\"o\"\r\n\r\n"
    "--o\r\nContent-Type: text/plain\r\n\r\nouter body\r\n"
    "--o\r\nContent-Type: text/plain; name=\"a.txt\"\r\n\r\nalpha content\r\n"
    "--o\r\nContent-Type: message/rfc822\r\n\r\n"
    "Subject: Inner subject\r\nContent-Type: multipart/mixed; boundary=\"i\"\r\n\r\n"
    "--i\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\ninner "
    "=\r\nbody=3D1\r\n"
    "--i\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
    "filename=inner.txt\r\n\r\ninner file\r\n"
    "--i--\r\n"
    "--o--\r\n";

// A body that is itself a multipart (text and HTML), then x.txt.
const std::string kNested =
    "Subject: Nested\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain\r\n\r\nnested plain body\r\n"
    "--alt\r\nContent-Type: text/html\r\n\r\n<p>nested html</p>\r\n"
    "--alt--\r\n"
    "--m\r\nContent-Type: text/plain; name=\"x.txt\"\r\n\r\nxx\r\n"
    "--m--\r\n";

// Parts, but flags without the attachment bit.
const std::string kPartsNoFlag =
    "Subject: Unflagged\r\nContent-Type: multipart/mixed; boundary=\"u\"\r\n\r\n"
    "--u\r\nContent-Type: text/plain\r\n\r\nunflagged body\r\n"
    "--u\r\nContent-Type: text/plain; name=\"hidden.txt\"\r\n\r\nhidden\r\n"
    "--u--\r\n";

using Spec = DbxBuilder::MessageSpec;

// Builds a fresh store for each test. Gone.dbx is in the folder list but is not written, so a walk
// has to pass over a listed folder that has no file. The builder reports the keys of the inbox and
// sent messages; the key of the message in Deleted Items is not kept, so tests find that one by
// its text.
class OeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    DbxBuilder::Folders({{1, "Inbox", "Inbox.dbx"},
                         {2, "Sent Items", "Sent Items.dbx"},
                         {3, "Deleted Items", "Deleted Items.dbx"},
                         {4, "Gone", "Gone.dbx"}})
        .Save(store.str() + "Folders.dbx");
    // The flag 0x4000 decides whether the parts of a message are handed out as attachments. The
    // last message has a named part but flags of 0, so its body is still found while hidden.txt
    // must not appear.
    DbxBuilder inbox = DbxBuilder::Messages(
        {{"Plain hello", "Ann", "ann@x", "me@x", kJune2005FileTime, 0, kPlain},
         {"Quarterly report", "Bob", "bob@x", "me@x, you@x", kJune2005FileTime, 0x4000,
          kWithAttachments},
         {"Forwarded", "Cid", "cid@x", "me@x", kJune2005FileTime, 0x4000, kWithEmbedded},
         {"Nested", "Dee", "dee@x", "me@x", kJune2005FileTime, 0x4000, kNested},
         {"Unflagged", "Eve", "eve@x", "me@x", kJune2005FileTime, 0, kPartsNoFlag}},
        &inbox_keys);
    // A message deleted from the folder: its text and item are still in
    // the file, but no node lists it.
    const int32_t text = inbox.AddText("Subject: Deleted\r\n\r\ndeleted body\r\n");
    // Field 0x04 holds the offset of the text and 0x08 the subject. The item is complete in
    // itself, so a reader that scanned the file for items instead of following the nodes would
    // wrongly list it.
    inbox.AddItem(
        {DbxBuilder::U32(0x04, static_cast<uint32_t>(text)), DbxBuilder::Text(0x08, "Deleted")});
    // The folder list says Inbox.dbx. On a file system that tells case apart, the file is found
    // only if the lookup ignores case.
    inbox.Save(store.str() + "inbox.DBX");
    DbxBuilder::Messages({{"Sent one", "Me", "me@x", "ann@x", kJune2005FileTime, 0,
                           "Subject: Sent one\r\n\r\nsent words\r\n"}},
                         &sent_keys)
        .Save(store.str() + "Sent Items.dbx");
    DbxBuilder::Messages({{"Removed subject", "Zed", "zed@x", "me@x", kJune2005FileTime, 0,
                           "Subject: Removed subject\r\n\r\nremoved words\r\n"}})
        .Save(store.str() + "Deleted Items.dbx");
  }

  // Every item of a crawl as "key|attachment|subject|name|folder|body",
  // each read the way the crawler reads it.
  std::vector<std::string> Crawl(TMyOE& oe) {
    std::vector<std::string> out;
    TMyMessage msg;
    // Start with false already fills msg with the first item, so the loop reads before it first
    // calls GoNext.
    for (bool more = oe.Start(msg, false); more; more = oe.GoNext(msg)) {
      // A new pointer for each item keeps the stream of one attachment from being taken for that
      // of the next item.
      std::unique_ptr<TMemoryStream> stream;
      std::string body;
      if (oe.Read(msg, stream)) {
        body = msg.Body;
        if (msg.IsAttachment && stream) body += "[" + std::string(stream->View()) + "]";
      } else {
        body = "(no body)";
      }
      EXPECT_EQ(msg.Source, 7);
      out.push_back(msg.MsgKey + "|" + (msg.IsAttachment ? "A" : "M") + "|" + msg.Subject + "|" +
                    (msg.IsAttachment ? msg.AttachName : "") + "|" + msg.FolderName + "|" + body);
    }
    return out;
  }

  // A key is the offset of the message text within its folder file, written as a decimal number.
  // Index i follows the order of the specs in SetUp.
  std::string K(int i) const { return std::to_string(inbox_keys[i]); }

  TempDir store;
  std::vector<int32_t> inbox_keys, sent_keys;
};

}  // namespace

TEST_F(OeStore, GivesEveryMessageAttachmentAndEmbeddedMessageOfEveryFolder) {
  // The last argument lists the extensions whose files are taken by name alone. photo.jpg is on
  // it, so its Read succeeds with an empty stream and an empty body, which Crawl shows as "[]".
  TMyOE oe([&] { return store.path().string(); }, nullptr, ".jpg,.mp3,");
  // A body of the single byte 1 says that the text is to be taken from the stream.
  const std::string in_stream(1, '\x01');
  // Attachments add their number to the message key, counted from 1. The embedded message takes
  // the key so far, "1" after a.txt, and adds a 0; its own files count from 1 again, so inner.txt
  // ends in "1 0 1". Parts without a file name and the HTML alternative get no line. Bodies cut
  // out of a multipart lose the line break before the delimiter, while the plain messages keep
  // theirs.
  const std::vector<std::string> expected = {
      K(0) + "|M|Plain hello||Inbox|plain body words\r\n",
      K(1) + "|M|Quarterly report||Inbox|see attached",
      K(1) + " 1|A|Quarterly report|report.txt|Inbox|" + in_stream + "[revenue grew]",
      K(1) + " 2|A|Quarterly report|photo.jpg|Inbox|[]",
      K(2) + "|M|Forwarded||Inbox|outer body",
      K(2) + " 1|A|Forwarded|a.txt|Inbox|" + in_stream + "[alpha content]",
      K(2) + " 1 0|M|Inner subject||Inbox|inner body=1",
      K(2) + " 1 0 1|A|Inner subject|inner.txt|Inbox|" + in_stream + "[inner file]",
      K(3) + "|M|Nested||Inbox|nested plain body",
      K(3) + " 1|A|Nested|x.txt|Inbox|" + in_stream + "[xx]",
      K(4) + "|M|Unflagged||Inbox|unflagged body",
      std::to_string(sent_keys[0]) + "|M|Sent one||Sent Items|sent words\r\n",
  };
  std::vector<std::string> got = Crawl(oe);
  // The one extra line is the message in Deleted Items, whose key is not known here. The size is
  // asserted first because the loop below indexes got.
  ASSERT_EQ(got.size(), expected.size() + 1) << ::testing::PrintToString(got);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]);
  EXPECT_NE(got.back().find("|M|Removed subject||Deleted Items|removed words"), std::string::npos);
  // Looks for the subject of the unlisted item, which Crawl would follow with a bar. The folder
  // name Deleted Items does not match, since a space comes after its first word.
  for (const std::string& line : got) EXPECT_EQ(line.find("Deleted|"), std::string::npos) << line;
}

TEST_F(OeStore, MessageFieldsComeFromTheFolderFile) {
  TMyOE oe([&] { return store.str(); });
  TMyMessage msg;
  // Leftovers from an earlier item: Start has to replace both, the importance with 1 and the body
  // with an empty text.
  msg.Importance = 2;
  msg.Body = "left over";
  ASSERT_TRUE(oe.Start(msg, false));
  EXPECT_EQ(oe.StoreDir(), store.str());
  EXPECT_EQ(msg.FromName, "Ann");
  EXPECT_EQ(msg.FromAddress, "ann@x");
  EXPECT_EQ(msg.ToList, "me@x");
  EXPECT_EQ(msg.Importance, 1);
  EXPECT_EQ(msg.Body, "");
  EXPECT_FALSE(msg.HasAttachments);
  EXPECT_DOUBLE_EQ(msg.MsgDate, platform::DateTimeFromUnix(kJune2005));
  ASSERT_TRUE(oe.GoNext(msg));
  // The second message has two recipients and the flag 0x4000, so the list and HasAttachments must
  // change with the item.
  EXPECT_EQ(msg.ToList, "me@x, you@x");
  EXPECT_TRUE(msg.HasAttachments);
}

TEST_F(OeStore, TheAttachmentSizeIsTheDecodedSize) {
  TMyOE oe([&] { return store.str(); });
  TMyMessage msg;
  ASSERT_TRUE(oe.Start(msg, false));
  ASSERT_TRUE(oe.GoNext(msg));
  // Plain hello comes first, then Quarterly report, then its first file.
  ASSERT_TRUE(oe.GoNext(msg));
  ASSERT_EQ(msg.AttachName, "report.txt");
  std::unique_ptr<TMemoryStream> stream;
  // A wrong size set beforehand shows that Read writes the field. The 16 base64 characters of
  // report.txt decode to the 12 bytes of "revenue grew".
  msg.AttachSize = 99;
  ASSERT_TRUE(oe.Read(msg, stream));
  ASSERT_TRUE(stream);
  EXPECT_EQ(msg.AttachSize, 12);
  // The stream is handed over rewound, so a consumer can read from the start.
  EXPECT_EQ(stream->GetPosition(), 0);
}

TEST_F(OeStore, TheMessageDateIsTheFileTimeInLocalTime) {
  const char* old = getenv("TZ");
  // Copies the text, since setenv may change the storage that getenv points into. Afterwards old
  // serves just to tell an unset TZ from an empty one.
  const std::string saved = old ? old : "";
  auto first_date = [&](const char* tz) {
    setenv("TZ", tz, 1);
    // The C library takes up the new TZ here, before the reader converts a date.
    tzset();
    TMyOE oe([&] { return store.str(); });
    TMyMessage msg;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // double.
    EXPECT_TRUE(oe.Start(msg, false));
    return msg.MsgDate;
  };
  const double utc = first_date("UTC0");
  // POSIX zone texts count hours west of UTC, so JST-9 lies nine hours east.
  const double tokyo = first_date("JST-9");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The zone belongs to the whole process; it is put back before the checks so that later tests
  // see the old one.
  tzset();
  // Dates count days from 30 December 1899, which puts the start of 1970 at 25569. 1118836800 /
  // 86400 = 12949.5, and the sum is 38518.5.
  EXPECT_DOUBLE_EQ(utc, 38518.5);  // 15 June 2005 12:00
  EXPECT_DOUBLE_EQ(tokyo, 38518.5 + 9.0 / 24.0);
}

TEST_F(OeStore, ASecondScanFindsWhatChangedInTheStore) {
  TMyOE oe([&] { return store.str(); });
  const size_t before = Crawl(oe).size();
  // Replaces the folder file between two walks of the same reader, so the second Start must read
  // the store again and not reuse what the first one loaded.
  DbxBuilder::Messages(
      {{"Sent one", "Me", "me@x", "ann@x", 0, 0, "Subject: Sent one\r\n\r\nsent words\r\n"},
       {"Sent two", "Me", "me@x", "bob@x", 0, 0, "Subject: Sent two\r\n\r\nnew words\r\n"}})
      .Save(store.str() + "Sent Items.dbx");
  const std::vector<std::string> after = Crawl(oe);
  ASSERT_EQ(after.size(), before + 1);
  // The Deleted Items message is still last, which puts the new one second from the end.
  EXPECT_NE(after[after.size() - 2].find("|M|Sent two||Sent Items|new words"), std::string::npos);
}

TEST_F(OeStore, FinishEndsTheWalkAndStartBeginsAgain) {
  TMyOE oe([&] { return store.str(); });
  TMyMessage msg;
  ASSERT_TRUE(oe.Start(msg, false));
  const std::string first = msg.MsgKey;
  oe.Finish();
  EXPECT_FALSE(oe.GoNext(msg));
  std::unique_ptr<TMemoryStream> stream;
  // After Finish there is no current item, so Read fails as well, although msg still holds the
  // fields of the old one.
  EXPECT_FALSE(oe.Read(msg, stream));
  // Finish has to accept being called again when the walk has already ended.
  oe.Finish();
  // With true, Start hands out no item itself; the GoNext after it gives the first one.
  ASSERT_TRUE(oe.Start(msg, true));
  ASSERT_TRUE(oe.GoNext(msg));
  EXPECT_EQ(msg.MsgKey, first);
}

TEST_F(OeStore, ReadDbxMessageGivesTheRawTextByKey) {
  std::string text = "kept:";
  // The text is appended to what the string holds, and comes out raw: headers, delimiters and
  // base64 as they are in the file.
  ReadDbxMessage(store.str(), "Inbox.dbx", inbox_keys[1], text);
  EXPECT_EQ(text, "kept:" + kWithAttachments);
  std::string none;
  // An offset of 0 and a file that does not exist both leave the string as it was.
  ReadDbxMessage(store.str(), "Inbox.dbx", 0, none);
  ReadDbxMessage(store.str(), "Missing.dbx", inbox_keys[1], none);
  EXPECT_EQ(none, "");
}

TEST(OeStoreMissing, NoStoreFolderOrNoFolderListGivesFalse) {
  TempDir dir;
  TMyMessage msg;
  // Three ways to have no store: no folder name, a folder that does not exist, and a folder
  // without a list of folders.
  TMyOE none([] { return std::string(); });
  EXPECT_FALSE(none.Start(msg, false));
  TMyOE missing([&] { return dir.str() + "nothing"; });
  EXPECT_FALSE(missing.Start(msg, false));
  TMyOE empty([&] { return dir.str(); });
  EXPECT_FALSE(empty.Start(msg, false));
  // Without a first item to hand out, Start succeeds even here, and the lack of items shows at
  // GoNext.
  EXPECT_TRUE(empty.Start(msg, true));
  EXPECT_FALSE(empty.GoNext(msg));
}

TEST(OeStoreDamage, DamagedFolderFilesGiveALogLineAndTheNextItem) {
  // The log goes to a folder of its own, apart from the store being read.
  TempDir store, logs;
  LoggingConf conf(logs.str());
  DbxBuilder::Folders({{1, "Loops", "loops.dbx"},
                       {2, "Sizes", "sizes.dbx"},
                       {3, "Count", "count.dbx"},
                       {4, "Cut", "cut.dbx"},
                       {5, "Escape", "../outside.dbx"},
                       {6, "Good", "good.dbx"}})
      .Save(store.str() + "folders.dbx");
  const std::string one = "Subject: ok\r\n\r\nok body\r\n";

  // A node that links to itself and a message text chain that loops.
  std::vector<int32_t> keys;
  DbxBuilder loops = DbxBuilder::Messages({{"looping text", "", "", "", 0, 0, one}}, &keys);
  // The new root has no entries. Its field at +12 links to itself and its field at +8 to the old
  // root, which lies 36 bytes before it: a header of 24 and one entry of 12. The message must come
  // out once despite the loop.
  const int32_t root = loops.AddNode({});
  loops.Patch32(root + 12, static_cast<uint32_t>(root));
  loops.Patch32(root + 8, static_cast<uint32_t>(root - 24 - 12));
  loops.SetRoot(root);
  // The field at +12 of a text block is the link to the next block. Pointing it at the block
  // itself must still give the text a single time.
  loops.Patch32(keys[0] + 12, static_cast<uint32_t>(keys[0]));
  loops.Save(store.str() + "loops.dbx");

  // The first message's text has a negative size, the second item's
  // length is negative.
  keys.clear();
  DbxBuilder sizes = DbxBuilder::Messages({{"negative text", "", "", "", 0, 0, one},
                                           {"negative item", "", "", "", 0, 0, one},
                                           {"sound", "", "", "", 0, 0, one}},
                                          &keys);
  // 0x80000000 is the lowest signed 32-bit number. The message stays in the list, but its Read
  // fails.
  sizes.Patch32(keys[0] + 8, 0x80000000u);
  // The item follows its text block of 528 bytes, a header of 16 and 512 of data, and has its
  // length at +4. 0xFFFFFFF0 is -16 as a signed number; this message is dropped from the list
  // altogether.
  sizes.Patch32(keys[1] + 528 + 4, 0xFFFFFFF0u);
  sizes.Save(store.str() + "sizes.dbx");

  // A node that claims sixteen million entries.
  DbxBuilder count = DbxBuilder::Messages({{"counted", "", "", "", 0, 0, one}});
  // The node with its one entry takes the last 36 bytes of the file, and its count is at +16. The
  // reader is expected to stop at what the file can hold and still give the one real entry.
  count.Patch32(static_cast<int32_t>(count.Data().size()) - 36 + 16, 0xFFFFFF00u);
  count.Save(store.str() + "count.dbx");

  // A file cut in the middle of its only message's text (the node and the
  // item lie before the text): the message is listed, but the five bytes
  // left of its text are no message.
  DbxBuilder cut;
  // Built by hand to get the node and item in front of the text. Their offsets are not known yet,
  // so zeros stand in until the patches below.
  const int32_t cut_root = cut.AddNode({{0, 0}});
  const int32_t cut_item = cut.AddItem({DbxBuilder::Text(0x08, "cut"), DbxBuilder::U32(0x04, 0)});
  const int32_t cut_text = cut.AddText(one);
  cut.Patch32(cut_root + 24, static_cast<uint32_t>(cut_item));
  // Skips the item's header of 12 bytes, two index entries of 4, and "cut" with its closing zero,
  // to reach the value of field 0x04.
  cut.Patch32(cut_item + 12 + 8 + 4, static_cast<uint32_t>(cut_text));
  cut.SetRoot(cut_root);
  cut.SetItemCount(1);
  // Keeps the 16 bytes of the block header and "Subje", which has no colon and so makes no header
  // line.
  std::ofstream(store.str() + "cut.dbx", std::ios::binary)
      << cut.Data().substr(0, static_cast<size_t>(cut_text + 16 + 5));

  // A sound file really exists at that place, so the folder can be left out only because its name
  // leads out of the store.
  DbxBuilder::Messages({{"outside", "", "", "", 0, 0, one}}).Save(store.str() + "../outside.dbx");
  DbxBuilder::Messages({{"good", "", "", "", 0, 0, one}}).Save(store.str() + "good.dbx");

  TMyOE oe([&] { return store.str(); }, &conf);
  std::vector<std::string> got;
  TMyMessage msg;
  for (bool more = oe.Start(msg, false); more; more = oe.GoNext(msg)) {
    std::unique_ptr<TMemoryStream> stream;
    const bool read = oe.Read(msg, stream);
    got.push_back(msg.FolderName + ":" + msg.Subject + ":" + (read ? msg.Body : "(no body)"));
  }
  // The file lies beside the temporary folder, not in it, so it has to be removed here.
  std::filesystem::remove(store.str() + "../outside.dbx");
  // Neither "negative item" nor the folder Escape appears; the sound messages around the damage
  // do.
  EXPECT_EQ(got, (std::vector<std::string>{"Loops:looping text:ok body\r\n",
                                           "Sizes:negative text:(no body)",
                                           "Sizes:sound:ok body\r\n", "Count:counted:ok body\r\n",
                                           "Cut:cut:(no body)", "Good:good:ok body\r\n"}));
  const std::string log = conf.LogText();
  for (const char* line : {"loops back into its own chain", "negative text size",
                           "is shorter than its index table", "entries, the file holds",
                           "runs past the end of the file", "outside its folder: ../outside.dbx"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(OeStoreDamage, AMessageTextThatIsNoMessageGivesNoBodyAndTheWalkGoesOn) {
  TempDir store, logs;
  LoggingConf conf(logs.str());
  DbxBuilder::Folders({{1, "Inbox", "inbox.dbx"}}).Save(store.str() + "folders.dbx");
  // Neither of the first two texts has a colon to make a header line. One has the attachment flag
  // and one has not, so both ways of reading a message meet the failure.
  DbxBuilder::Messages({{"no message", "", "", "", 0, 0, "this line is no header\r\n"},
                        {"flagged no message", "", "", "", 0, 0x4000, "neither is this one\r\n"},
                        {"sound", "", "", "", 0, 0, kPlain}})
      .Save(store.str() + "inbox.dbx");
  TMyOE oe([&] { return store.str(); }, &conf);
  std::vector<std::string> got;
  TMyMessage msg;
  for (bool more = oe.Start(msg, false); more; more = oe.GoNext(msg)) {
    std::unique_ptr<TMemoryStream> stream;
    got.push_back(msg.Subject + ":" + (oe.Read(msg, stream) ? msg.Body : "(no body)"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"no message:(no body)", "flagged no message:(no body)",
                                           "sound:plain body words\r\n"}));
  EXPECT_NE(conf.LogText().find("cannot be parsed"), std::string::npos) << conf.LogText();
}

TEST(OeStoreDamage, MessagesSharingOneTextReadNoMoreThanTheFileHolds) {
  TempDir store, logs;
  LoggingConf conf(logs.str());
  DbxBuilder::Folders({{1, "Shared", "shared.dbx"}}).Save(store.str() + "folders.dbx");
  DbxBuilder b;
  // 14 bytes of header and blank line plus 51200 of body. Read for 300 items, that would come to
  // more than 15 MB out of a small file.
  const int32_t text = b.AddText("Subject: s\r\n\r\n" + std::string(100 * 512, 'w'));
  std::vector<DbxBuilder::Entry> entries;
  // The items differ but hold the same text offset, placed directly in the index entry by 0x84.
  for (int i = 0; i < 300; ++i)
    entries.push_back({b.AddItem({DbxBuilder::Direct(0x84, static_cast<uint32_t>(text))}), 0});
  b.SetRoot(b.AddNode(entries));
  b.SetItemCount(300);
  b.Save(store.str() + "shared.dbx");
  TMyOE oe([&] { return store.str(); }, &conf);
  TMyMessage msg;
  int listed = 0, read = 0;
  for (bool more = oe.Start(msg, false); more; more = oe.GoNext(msg)) {
    ++listed;
    std::unique_ptr<TMemoryStream> stream;
    if (oe.Read(msg, stream)) ++read;
  }
  EXPECT_EQ(listed, 300);
  // The limits are loose on purpose of the check: some messages must still be readable, and
  // reading must stop long before the 300th, while the listing stays complete.
  EXPECT_GT(read, 2);
  EXPECT_LT(read, 100);
  EXPECT_NE(conf.LogText().find("read more text than the file holds"), std::string::npos);
}

TEST(OeStoreDamage, EmbeddedMessagesAreOpenedToABoundedDepth) {
  TempDir store, logs;
  LoggingConf conf(logs.str());
  DbxBuilder::Folders({{1, "Deep", "deep.dbx"}}).Save(store.str() + "folders.dbx");
  // Built from the inside out: the innermost message comes first, and each turn wraps the text so
  // far as a message/rfc822 part. The boundaries carry the level, and l1 is also the beginning of
  // l10, so delimiters have to be compared as a whole.
  std::string text = "Subject: level 40\r\n\r\nbottom\r\n";
  for (int i = 39; i >= 0; --i)
    text = "Subject: level " + std::to_string(i) +
           "\r\nContent-Type: multipart/mixed; boundary=\"l" + std::to_string(i) + "\"\r\n\r\n--l" +
           std::to_string(i) + "\r\n\r\nbody\r\n--l" + std::to_string(i) +
           "\r\nContent-Type: message/rfc822\r\n\r\n" + text + "\r\n--l" + std::to_string(i) +
           "--\r\n";
  DbxBuilder::Messages({{"level 0", "", "", "", 0, 0x4000, text}}).Save(store.str() + "deep.dbx");
  TMyOE oe([&] { return store.str(); }, &conf);
  TMyMessage msg;
  std::vector<std::string> subjects;
  for (bool more = oe.Start(msg, false); more; more = oe.GoNext(msg))
    subjects.push_back(msg.Subject);
  // Level 0 is the stored message itself, hence the 1. With a limit of 16 the walk gives levels 0
  // to 16, and level 17 becomes a log line.
  ASSERT_EQ(subjects.size(), 1u + TMyOE::kMaxEmbedDepth) << conf.LogText();
  EXPECT_EQ(subjects.back(), "level " + std::to_string(TMyOE::kMaxEmbedDepth));
  EXPECT_NE(conf.LogText().find("lies deeper than 16 levels"), std::string::npos);
}
