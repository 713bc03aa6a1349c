// The Outlook reader over the in-memory Extended MAPI (the folder walk, the
// records it fills, Read, failures inside folders, the live path) and over
// the real PST fixture.
#include "readers/outlook/my_mapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "platform/mapi/fake_mapi.h"
#include "platform/mapi/pff_mapi.h"
#include "test_support/scoped_time_zone.h"

using namespace platform::mapi;

namespace {

// Without a class the property is absent, and the reader treats such a folder as a mail folder.
FakeFolder Folder(std::string name, std::optional<std::string> cls = std::nullopt) {
  FakeFolder f;
  f.Name = std::move(name);
  f.ContainerClass = std::move(cls);
  return f;
}

FakeMessage Message(const std::string& subject, std::vector<FakeRecipient> to = {}) {
  FakeMessage m;
  // The first number is 30 December 1899 as a file time, the second is one day in steps of 100 ns,
  // so the record's date is exactly 1.0 in UTC. The final 2 is the importance.
  m.Props = FakeMessageProps(subject, "Ann Sender", "ann@example.com",
                             94353120000000000ull + 864000000000ull, 2);
  m.Body = "body of " + subject;
  m.Recipients = std::move(to);
  return m;
}

// Default store: Top > Inbox (two messages) > Sub (one), Calendar (skipped
// with its mail subfolder), Sent (one); a second store: Archive > Old.
FakeMapiData Mailbox() {
  // Each piece is copied when it is pushed into its parent, so a folder has to be complete before
  // it is added. Changes made to the local variable afterwards would be lost.
  FakeMapiData data;
  FakeStore store;
  store.Name = "Personal";
  store.Root = Folder("Top");
  FakeFolder inbox = Folder("Inbox", "IPF.Note");
  FakeMessage with_files = Message("with files", {{"Bob", MAPI_TO}});
  with_files.Attachments.push_back(FakeFileAttachment("a.txt", "alpha"));
  // This one and the embedded message further down sit between ordinary files. The reader passes
  // over both, and the files that remain are numbered 0, 1 and 2 without gaps.
  FakeAttachment by_ref = FakeFileAttachment("link.txt", "");
  by_ref.Method = ATTACH_BY_REFERENCE;
  with_files.Attachments.push_back(by_ref);
  with_files.Attachments.push_back(FakeFileAttachment("b.mp3", "sound"));
  FakeAttachment embedded;
  embedded.Method = ATTACH_EMBEDDED_MSG;
  with_files.Attachments.push_back(embedded);
  // A name without an extension, for the test of the list of extensions.
  with_files.Attachments.push_back(FakeFileAttachment("noext", "plain"));
  inbox.Messages.push_back(with_files);
  FakeMessage plain = Message("plain");
  // Relies on FakeMessageProps putting the importance last.
  plain.Props.pop_back();  // no importance
  inbox.Messages.push_back(plain);
  FakeFolder sub = Folder("Sub");
  // A CC recipient between two TO recipients: the list in the record must leave Dee out and keep
  // the order of the others.
  sub.Messages.push_back(Message("in sub", {{"Cy", MAPI_TO}, {"Dee", MAPI_CC}, {"Eve", MAPI_TO}}));
  inbox.SubFolders.push_back(sub);
  store.Root.SubFolders.push_back(inbox);
  FakeFolder calendar = Folder("Calendar", "IPF.Appointment");
  calendar.Messages.push_back(Message("meeting"));
  // A mail folder by its own class, which must stay hidden because the folder above it is skipped
  // together with everything below.
  FakeFolder below = Folder("Mail below calendar", "IPF.Note");
  below.Messages.push_back(Message("hidden"));
  calendar.SubFolders.push_back(below);
  store.Root.SubFolders.push_back(calendar);
  FakeFolder sent = Folder("Sent", "IPF.Note");
  sent.Messages.push_back(Message("sent one"));
  store.Root.SubFolders.push_back(sent);
  // The path to the receive folder as subfolder indexes from the root: 0 is Inbox, which was added
  // first.
  store.InboxPath = {0};
  data.Stores.push_back(store);

  FakeStore archive;
  archive.Name = "Archive";
  // The reader has to walk further stores too, after the default one.
  archive.Default = false;
  archive.Root = Folder("Archive top");
  FakeFolder old = Folder("Old", "IPF.Note");
  old.Messages.push_back(Message("archived"));
  archive.Root.SubFolders.push_back(old);
  data.Stores.push_back(archive);
  return data;
}

using Item =
    std::tuple<bool, std::string, std::string, std::string>;  // attachment?, subject, folder, name

// Runs a whole walk and reduces each record to the parts that tell items apart. Start fills msg
// with the first item; if it fails, the result is empty. The records are copied because msg is
// reused from item to item.
std::vector<Item> Walk(TMyMapi& mapi, std::vector<TMyMessage>* records = nullptr) {
  std::vector<Item> items;
  TMyMessage msg;
  for (bool ok = mapi.Start(msg); ok; ok = mapi.GoNext(msg)) {
    items.emplace_back(msg.IsAttachment, msg.Subject, msg.FolderName,
                       msg.IsAttachment ? msg.AttachName : "");
    if (records) records->push_back(msg);
  }
  return items;
}

TEST(MyMapi, WalksEveryMailFolderOfEveryStoreInOrder) {
  // The dates in the records are local time, so the expected 1.0 holds only in a zone without an
  // offset.
  const deskseek::test::ScopedTimeZone utc("UTC0");
  // Keeps a share of the provider, because the expected key is read from its data after the walk.
  auto provider = std::make_shared<FakeMapiProvider>(Mailbox());
  TMyMapi mapi(nullptr, provider);
  std::vector<TMyMessage> records;
  const std::vector<Item> items = Walk(mapi, &records);
  // An attachment comes right after its message, and a folder's messages come before its
  // subfolders. An attachment repeats the subject and folder of its message.
  EXPECT_EQ(items, (std::vector<Item>{
                       {false, "with files", "Inbox", ""},
                       {true, "with files", "Inbox", "a.txt"},
                       {true, "with files", "Inbox", "b.mp3"},
                       {true, "with files", "Inbox", "noext"},
                       {false, "plain", "Inbox", ""},
                       {false, "in sub", "Sub", ""},
                       {false, "sent one", "Sent", ""},
                       {false, "archived", "Old", ""},
                   }));
  std::vector<std::string> folders;
  for (const TMyMapiFolder& f : mapi.Folders()) folders.push_back(f.Name);
  // The folders are listed depth first, each above its subfolders. The store roots are in the list
  // although they hold no messages; Calendar and the folder below it are not.
  EXPECT_EQ(folders,
            (std::vector<std::string>{"Top", "Inbox", "Sub", "Sent", "Archive top", "Old"}));

  // The message record and its attachments' keys.
  const std::string key =
      BytesToHex(provider->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId);
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0].MsgKey, key);
  EXPECT_EQ(records[0].FromName, "Ann Sender");
  EXPECT_EQ(records[0].FromAddress, "ann@example.com");
  // A single recipient stands alone, while several are each followed by a semicolon, as "Cy;Eve;"
  // shows below.
  EXPECT_EQ(records[0].ToList, "Bob");
  EXPECT_DOUBLE_EQ(records[0].MsgDate, 1.0);
  EXPECT_EQ(records[0].Importance, 2);
  EXPECT_EQ(records[0].Source, 6);
  // An attachment's key is the message key, a space and its number. b.mp3 is third in the message
  // but gets 1, as the link before it is not counted.
  EXPECT_EQ(records[1].MsgKey, key + " 0");
  EXPECT_EQ(records[2].MsgKey, key + " 1");
  EXPECT_EQ(records[3].MsgKey, key + " 2");
  // The size is known from the walk, before any Read: "alpha" has 5 bytes.
  EXPECT_EQ(records[1].AttachSize, 5);
  EXPECT_EQ(records[3].FromName, "Ann Sender");  // kept from the message
  // A message without the property gets -1, which differs from the values a stored importance has
  // in these tests.
  EXPECT_EQ(records[4].Importance, -1);
  EXPECT_EQ(records[4].ToList, "");
  EXPECT_EQ(records[5].ToList, "Cy;Eve;");
}

// The delivery time MAPI keeps in UTC reaches the record in local time, as
// every other source's dates: across both changes of daylight-saving time
// and across midnight, to the whole second.
TEST(MyMapi, DeliveryTimesAreLocalTime) {
  // One hour ahead of UTC in winter and two in summer, changing on the last Sunday of March and of
  // October.
  const deskseek::test::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  auto filetime = [](int64_t unix_seconds, uint64_t steps = 0) {
    // 11644473600 seconds lie between the start of 1601 and that of 1970. steps adds fractions in
    // units of 100 ns, so 7000000 is 0.7 seconds.
    return static_cast<uint64_t>(unix_seconds + 11644473600) * 10000000ull + steps;
  };
  struct Case {
    const char* name;
    uint64_t delivered;
    platform::DateParts local;
  };
  // The offset has to be the one in force at the moment of delivery. The first three cases lie
  // around the change in March, and the two of October give the same local time from moments an
  // hour apart: 00:30 + 2 and 01:30 + 1 are both 02:30.
  const Case cases[] = {
      // 2024-03-30 23:30:00 UTC: already the next day here.
      {"before midnight UTC", filetime(1711841400), {2024, 3, 31, 0, 30, 0}},
      // 2024-03-31 00:59:59 UTC, the last second of winter time.
      {"winter time", filetime(1711846799), {2024, 3, 31, 1, 59, 59}},
      // 2024-03-31 01:00:00 UTC, the first of summer time.
      {"summer time", filetime(1711846800), {2024, 3, 31, 3, 0, 0}},
      // 2024-10-27 00:30:00 and 01:30:00 UTC: the hour that comes twice.
      {"last summer hour", filetime(1729989000), {2024, 10, 27, 2, 30, 0}},
      {"first winter hour", filetime(1729992600), {2024, 10, 27, 2, 30, 0}},
      // 2024-07-01 12:00:00.7 UTC: the fraction of a second is dropped.
      {"fraction of a second", filetime(1719835200, 7000000), {2024, 7, 1, 14, 0, 0}},
  };
  FakeMapiData data;
  FakeStore store;
  store.Root = Folder("Top");
  FakeFolder inbox = Folder("Inbox", "IPF.Note");
  for (const Case& c : cases) {
    FakeMessage m = Message(c.name);
    // Replaces the properties from Message to set the delivery time of the case.
    m.Props = FakeMessageProps(c.name, "A", "a@example.com", c.delivered, 1);
    inbox.Messages.push_back(m);
  }
  store.Root.SubFolders.push_back(inbox);
  data.Stores.push_back(store);
  TMyMapi mapi(nullptr, std::make_shared<FakeMapiProvider>(std::move(data)));
  std::vector<TMyMessage> records;
  Walk(mapi, &records);
  // The messages come back in the order of cases, so one index serves both once the sizes agree.
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_DOUBLE_EQ(records[i].MsgDate, platform::EncodeDateTime(cases[i].local)) << cases[i].name;
}

TEST(MyMapi, ReadGivesBodiesAndDecodesAttachmentsByTheRefOnlyList) {
  TMyMapi mapi(nullptr, std::make_shared<FakeMapiProvider>(Mailbox()));
  // Each extension is followed by a comma, and the reader looks for the file's extension plus a
  // comma in this text.
  const std::string ref_only = ".mp3,.avi,";
  TMyMessage msg;
  std::unique_ptr<TMemoryStream> stream;
  EXPECT_FALSE(mapi.Read(msg, stream, ref_only));  // nothing current yet
  ASSERT_TRUE(mapi.Start(msg));
  ASSERT_TRUE(mapi.Read(msg, stream, ref_only));
  EXPECT_EQ(msg.Body, "body of with files");

  ASSERT_TRUE(mapi.GoNext(msg));  // a.txt
  ASSERT_TRUE(mapi.Read(msg, stream, ref_only));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Bytes(), "alpha");
  // The byte 1 as a body says that the content is in the stream.
  EXPECT_EQ(msg.Body, std::string(1, '\x01'));

  ASSERT_TRUE(mapi.GoNext(msg));  // b.mp3: indexed by reference only
  // Drops the stream of a.txt, so the empty one checked below must come from this Read.
  stream.reset();
  ASSERT_TRUE(mapi.Read(msg, stream, ref_only));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(msg.Body, "");

  ASSERT_TRUE(mapi.GoNext(msg));  // noext: "," alone occurs in the list
  ASSERT_TRUE(mapi.Read(msg, stream, ref_only));
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(msg.Body, "");
  // The same item can be read again. With an empty list not even the lone comma is found, so the
  // file is now decoded.
  ASSERT_TRUE(mapi.Read(msg, stream, ""));
  EXPECT_EQ(stream->Bytes(), "plain");
}

TEST(MyMapi, UnreadableContentIsAnEmptyStreamOrAFailedRead) {
  FakeMapiData data = Mailbox();
  // Refers into data, so the damage has to be done before data is moved into the provider.
  FakeMessage& m = data.Stores[0].Root.SubFolders[0].Messages[0];
  m.Attachments[0].FailStream = true;
  data.Stores[0].Root.SubFolders[0].Messages[1].Body.reset();
  TMyMapi mapi(nullptr, std::make_shared<FakeMapiProvider>(std::move(data)));
  TMyMessage msg;
  std::unique_ptr<TMemoryStream> stream;
  ASSERT_TRUE(mapi.Start(msg));
  ASSERT_TRUE(mapi.GoNext(msg));
  // Unlike a message without a body, an attachment that cannot be read still counts as read, with
  // an empty stream and an empty body in place of the byte 1.
  ASSERT_TRUE(mapi.Read(msg, stream, ""));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(msg.Body, "");
  // Steps over b.mp3 and noext to reach the second message, whose body was taken away above.
  ASSERT_TRUE(mapi.GoNext(msg) && mapi.GoNext(msg) && mapi.GoNext(msg));
  ASSERT_EQ(msg.Subject, "plain");
  EXPECT_FALSE(mapi.Read(msg, stream, ""));
}

// A failure inside a folder skips the rest of that folder only; a folder
// whose subfolders cannot be listed is walked without them.
TEST(MyMapi, FailuresSkipTheRestOfTheirFolder) {
  struct Case {
    const char* name;
    std::function<void(FakeMapiData&)> damage;
    std::vector<std::string> subjects;
  };
  // The return type is spelled out because the lambda would otherwise return a copy of the folder,
  // and the damage would be done to that copy.
  auto inbox = [](FakeMapiData& d) -> FakeFolder& { return d.Stores[0].Root.SubFolders[0]; };
  // A subject appears once for the message and once for each of its files, so "with files" comes
  // four times in an undamaged walk. Where the properties of Attachments[2], b.mp3, fail, the
  // message and a.txt have already been handed out; noext and the message "plain" are lost. In the
  // cases that break a message or the contents table, "in sub" still comes, as the subfolders are
  // listed apart from the messages.
  const Case cases[] = {
      {"message does not open",
       [&](FakeMapiData& d) { inbox(d).Messages[0].FailOpen = true; },
       {"in sub", "sent one", "archived"}},
      {"recipients",
       [&](FakeMapiData& d) { inbox(d).Messages[1].FailRecipients = true; },
       {"with files", "with files", "with files", "with files", "in sub", "sent one", "archived"}},
      {"attachment list",
       [&](FakeMapiData& d) { inbox(d).Messages[0].FailAttachments = true; },
       {"with files", "in sub", "sent one", "archived"}},
      {"attachment properties",
       [&](FakeMapiData& d) { inbox(d).Messages[0].Attachments[2].FailProps = true; },
       {"with files", "with files", "in sub", "sent one", "archived"}},
      {"contents table",
       [&](FakeMapiData& d) { inbox(d).FailContents = true; },
       {"in sub", "sent one", "archived"}},
      {"subfolders",
       [&](FakeMapiData& d) { inbox(d).FailHierarchy = true; },
       {"with files", "with files", "with files", "with files", "plain", "sent one", "archived"}},
      {"further store",
       [](FakeMapiData& d) { d.Stores[1].FailOpen = true; },
       {"with files", "with files", "with files", "with files", "plain", "in sub", "sent one"}},
  };
  for (const Case& c : cases) {
    // Each case damages a mailbox of its own, so the failures do not add up.
    FakeMapiData data = Mailbox();
    c.damage(data);
    TMyMapi mapi(nullptr, std::make_shared<FakeMapiProvider>(std::move(data)));
    std::vector<std::string> subjects;
    for (const Item& item : Walk(mapi)) subjects.push_back(std::get<1>(item));
    EXPECT_EQ(subjects, c.subjects) << c.name;
  }
}

TEST(MyMapi, ConnectFailsWithoutLogonStoreOrFolders) {
  // Trouble with the first store makes the whole connection fail, whereas a further store that
  // does not open is merely left out of the walk.
  const std::function<void(FakeMapiData&)> damages[] = {
      [](FakeMapiData& d) { d.FailLogon = true; },
      [](FakeMapiData& d) { d.Stores.clear(); },
      [](FakeMapiData& d) { d.Stores[0].FailReceiveFolder = true; },
      [](FakeMapiData& d) { d.Stores[0].NoSubtree = true; },
  };
  for (const auto& damage : damages) {
    FakeMapiData data = Mailbox();
    damage(data);
    TMyMapi mapi(nullptr, std::make_shared<FakeMapiProvider>(std::move(data)));
    TMyMessage msg;
    EXPECT_FALSE(mapi.Start(msg));
    EXPECT_FALSE(mapi.GoNext(msg));
    // Disconnect must be possible after a failed start, and a second time after that.
    mapi.Disconnect();
    mapi.Disconnect();
  }
  // An empty store: connected, nothing to hand out.
  FakeMapiData empty;
  FakeStore store;
  store.Root = Folder("Top");
  empty.Stores.push_back(store);
  TMyMapi mapi(nullptr, std::make_shared<FakeMapiProvider>(std::move(empty)));
  TMyMessage msg;
  // Connect can succeed without a message to give, so an empty store shows only at GoNext.
  EXPECT_TRUE(mapi.Connect());
  EXPECT_FALSE(mapi.GoNext(msg));
}

TEST(MyMapi, TheLivePathOpensMessagesById) {
  auto provider = std::make_shared<FakeMapiProvider>(Mailbox());
  TMyMapi mapi(nullptr, provider);
  std::string hex = BytesToHex(provider->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId);
  // The id is accepted in lower case too, and the record keeps it as it was passed in. The cast is
  // needed because tolower is undefined for negative char values.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  TMyMessage msg;
  // Set wrongly beforehand to show that OpenById resets it.
  msg.IsAttachment = true;
  ASSERT_TRUE(mapi.OpenById(hex, "From the add-in", msg));
  EXPECT_EQ(msg.Subject, "with files");
  EXPECT_EQ(msg.FolderName, "From the add-in");
  EXPECT_EQ(msg.MsgKey, hex);
  EXPECT_FALSE(msg.IsAttachment);
  std::unique_ptr<TMemoryStream> stream;
  ASSERT_TRUE(mapi.ReadById(msg, stream, ""));
  EXPECT_EQ(msg.Body, "body of with files");
  std::vector<std::string> names;
  // Goes through the files of the opened message, by the same numbering as the folder walk.
  // Cutting off the id leaves the space and the number, such as " 0".
  while (mapi.NextAttachById(msg)) {
    names.push_back(msg.MsgKey.substr(hex.size()) + "=" + msg.AttachName);
    ASSERT_TRUE(mapi.ReadById(msg, stream, ""));
  }
  EXPECT_EQ(names, (std::vector<std::string>{" 0=a.txt", " 1=b.mp3", " 2=noext"}));
  EXPECT_EQ(stream->Bytes(), "plain");
  // When no file is left, NextAttachById returns false and msg stands for the message again.
  EXPECT_FALSE(msg.IsAttachment);

  // Text that is not hex, no text, and proper hex that belongs to no message. After such a failure
  // the message opened before is gone as well, so ReadById has nothing to read.
  EXPECT_FALSE(mapi.OpenById("XYZ", "f", msg));
  EXPECT_FALSE(mapi.OpenById("", "f", msg));
  EXPECT_FALSE(mapi.OpenById("00000000", "f", msg));
  EXPECT_FALSE(mapi.ReadById(msg, stream, ""));
}

TEST(MyMapi, ReadsTheSamplePst) {
  const std::string pst = std::string(DESKSEEK_SHARED_FIXTURES) + "/mail/sample.pst";
  // Skips the test where the sample file is not installed, so its absence does not count as a
  // failure.
  if (!std::filesystem::exists(pst)) GTEST_SKIP() << "no PST fixture at " << pst;
  PstMapiOptions options;
  options.DataFiles = {pst};
  TMyMapi mapi(nullptr, MakePstMapiProvider(options));
  TMyMessage msg;
  // Must be in force before Start, which converts the delivery time.
  const deskseek::test::ScopedTimeZone tokyo("JST-9");
  ASSERT_TRUE(mapi.Start(msg));
  EXPECT_EQ(msg.Subject, "test");
  EXPECT_EQ(msg.FolderName, "下書き");
  EXPECT_NE(msg.ToList.find("recipient"), std::string::npos) << msg.ToList;
  EXPECT_EQ(msg.Importance, 1);
  EXPECT_EQ(msg.Source, 6);
  EXPECT_FALSE(msg.IsAttachment);
  // 48 hex digits stand for an entry id of 24 bytes.
  EXPECT_EQ(msg.MsgKey.size(), 48u);
  // Delivered 2025-09-05 00:59:41 UTC, 09:59:41 in Tokyo.
  EXPECT_DOUBLE_EQ(msg.MsgDate, platform::EncodeDateTime({2025, 9, 5, 9, 59, 41}));
  std::unique_ptr<TMemoryStream> stream;
  ASSERT_TRUE(mapi.Read(msg, stream, ""));
  // Compares bytes: the three characters take three bytes each in UTF-8.
  EXPECT_EQ(msg.Body.substr(0, 9), "テスト");
  const std::string key = msg.MsgKey;
  EXPECT_FALSE(mapi.GoNext(msg));
  mapi.Disconnect();

  // A second reader that has never walked the store: the key from the first must be enough to find
  // the message. The folder name is then the caller's text, not the one in the file.
  TMyMapi live(nullptr, MakePstMapiProvider(options));
  ASSERT_TRUE(live.OpenById(key, "Drafts", msg));
  EXPECT_EQ(msg.Subject, "test");
  EXPECT_EQ(msg.FolderName, "Drafts");
}

}  // namespace
