// The Extended MAPI wrappers over the in-memory provider: the session's life
// cycle and flags, the default store, the folder filter, message properties,
// body, recipients and attachments, and the text of each failed step.
#include "platform/mapi/sx_mapi.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/mapi/fake_mapi.h"
#include "test_support/scoped_time_zone.h"

using namespace platform::mapi;

namespace {

// Leaving cls out keeps ContainerClass unset, which differs from any class text: the folder filter
// lists such a folder, as "Plain" shows further down.
FakeFolder Folder(std::string name, std::optional<std::string> cls = std::nullopt) {
  FakeFolder f;
  f.Name = std::move(name);
  f.ContainerClass = std::move(cls);
  return f;
}

// The body is derived from the subject, so the message "hello" carries "body of hello", the text
// the body test expects back.
FakeMessage Message(const std::string& subject) {
  FakeMessage m;
  m.Props = FakeMessageProps(subject, "Ann Sender", "ann@example.com", 0, 1);
  m.Body = "body of " + subject;
  return m;
}

// One store whose top folder holds Inbox with one message.
FakeMapiData OneStore() {
  // Tests damage or extend the returned data before they hand it to a provider. Several of them
  // reach the one message as Stores[0].Root.SubFolders[0].Messages[0], so Inbox has to stay the
  // first subfolder.
  FakeMapiData data;
  FakeStore store;
  store.Name = "Personal";
  store.Root = Folder("Top");
  FakeFolder inbox = Folder("Inbox", "IPF.Note");
  inbox.Messages.push_back(Message("hello"));
  // This stores a copy, so the message has to be in the folder already; a later change to the
  // local inbox would not reach the store.
  store.Root.SubFolders.push_back(inbox);
  // A path of subfolder indexes from the root: {0} is the first subfolder, Inbox, and
  // GetFolder(kFolderInbox) has to end there.
  store.InboxPath = {0};
  data.Stores.push_back(store);
  return data;
}

// A session over the given data, already past Logon. The provider is declared first because
// members are built in declaration order and the session's initialiser uses it. It is kept here as
// well so that tests can look at the data the session works on.
struct Logged {
  std::shared_ptr<FakeMapiProvider> provider;
  std::unique_ptr<TsxMAPI_Session> session;
  explicit Logged(FakeMapiData data)
      : provider(std::make_shared<FakeMapiProvider>(std::move(data))),
        session(std::make_unique<TsxMAPI_Session>(provider)) {
    // The outcome is not checked here, so the failure tests can use this type too and read
    // LoggedOn and LastError themselves.
    session->Logon();
  }
  // Index 0 counts the listed subfolders, not the stored ones. Both mean Inbox as long as it comes
  // first and passes the filter. The subtree must open, since its pointer is used at once.
  TsxMAPI_Folder* Inbox() { return session->GetFolder(kFolderIpmSubtree)->SubFolder(0); }
  // Returns null when the message cannot be opened. The caller owns the message, but its folder
  // belongs to the session, so tests declare the Logged object first and the message is destroyed
  // before it.
  std::unique_ptr<TsxMAPI_Message> FirstMessage() {
    TsxMAPI_Folder* inbox = Inbox();
    // The entry id is read from the provider's own data, because the data passed to the
    // constructor has been moved away.
    return TsxMAPI_Message::Create(
        provider->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId, inbox);
  }
};

TEST(SxMapiSession, LogonFlagsAndPairedInitialisation) {
  // The test keeps its own reference, so the call counts can still be read once the session in the
  // block below is gone.
  auto provider = std::make_shared<FakeMapiProvider>(OneStore());
  {
    TsxMAPI_Session session(provider);
    EXPECT_FALSE(session.LoggedOn());
    session.Logon();
    EXPECT_TRUE(session.LoggedOn());
    EXPECT_EQ(provider->Calls().LogonFlags, MAPI_EXTENDED);
    EXPECT_EQ(provider->Calls().InitializeFlags, 0u);
    // Settings that would change a running session are refused.
    EXPECT_FALSE(session.SetProfileName("other"));
    EXPECT_EQ(session.LastError(), kErrInSession);
    // An empty profile name is accepted even while logged on; the refusal above concerns a name
    // that would select another profile.
    EXPECT_TRUE(session.SetProfileName(""));
    EXPECT_FALSE(session.SetCoInit(false));
    EXPECT_EQ(session.LastError(), kErrAlreadyInitialized);
  }
  // Leaving the block destroyed the session. One Initialize is answered by one Uninitialize and
  // one Logoff, with no explicit call from the test.
  EXPECT_EQ(provider->Calls().Initialize, 1);
  EXPECT_EQ(provider->Calls().Uninitialize, 1);
  EXPECT_EQ(provider->Calls().Logoff, 1);

  // The second session uses the same provider, so the flags read below are those of its later
  // calls. Its settings are accepted because they are made before Logon.
  TsxMAPI_Session named(provider);
  EXPECT_TRUE(named.SetProfileName("Outlook"));
  EXPECT_TRUE(named.SetNTService(true));
  EXPECT_TRUE(named.SetCoInit(false));
  named.UIParam = 42;
  named.Logon();
  // The service flag must reach both calls, while MAPI_NO_COINIT goes to the initialisation alone.
  // Compare the session above, which changed no setting and gave 0 and MAPI_EXTENDED.
  EXPECT_EQ(provider->Calls().InitializeFlags, MAPI_NT_SERVICE | MAPI_NO_COINIT);
  EXPECT_EQ(provider->Calls().LogonFlags, MAPI_EXTENDED | MAPI_EXPLICIT_PROFILE | MAPI_NEW_SESSION |
                                              MAPI_LOGON_UI | MAPI_NT_SERVICE);
}

// Each failing step leaves its own text; Logon swallows its failures.
TEST(SxMapiSession, FailedStepsGiveTheirTexts) {
  // One row damages one thing in otherwise working data, then names the folder to ask for, whether
  // Logon should still succeed, and the text GetFolder should leave.
  struct Case {
    const char* name;
    std::function<void(FakeMapiData&)> damage;
    int folder;
    bool logged_on;
    const char* error;
  };
  // The first two rows never get a session, so GetFolder reports kErrNotInitialized whatever went
  // wrong before. The later rows log on and fail while the folder is fetched. "two defaults"
  // copies the default store, which leaves no single one to choose. "no outbox id" needs no
  // damage, because OneStore sets up no outbox.
  const Case cases[] = {
      {"initialise", [](FakeMapiData& d) { d.FailInitialize = true; }, kFolderIpmSubtree, false,
       kErrNotInitialized},
      {"logon", [](FakeMapiData& d) { d.FailLogon = true; }, kFolderIpmSubtree, false,
       kErrNotInitialized},
      {"stores table", [](FakeMapiData& d) { d.FailStoresTable = true; }, kFolderIpmSubtree, true,
       kErrMessageStore},
      {"no store", [](FakeMapiData& d) { d.Stores.clear(); }, kFolderIpmSubtree, true,
       kErrMessageStore},
      {"two defaults", [](FakeMapiData& d) { d.Stores.push_back(d.Stores[0]); }, kFolderIpmSubtree,
       true, kErrMessageStore},
      {"open store", [](FakeMapiData& d) { d.Stores[0].FailOpen = true; }, kFolderIpmSubtree, true,
       kErrMessageStore},
      {"no subtree id", [](FakeMapiData& d) { d.Stores[0].NoSubtree = true; }, kFolderIpmSubtree,
       true, kErrFolderEntryId},
      {"no outbox id", [](FakeMapiData&) {}, kFolderOutbox, true, kErrFolderEntryId},
      {"no receive folder", [](FakeMapiData& d) { d.Stores[0].FailReceiveFolder = true; },
       kFolderInbox, true, kErrFolderEntryId},
      {"open folder", [](FakeMapiData& d) { d.Stores[0].Root.FailOpen = true; }, kFolderIpmSubtree,
       true, kErrOpenFolder},
  };
  for (const Case& c : cases) {
    FakeMapiData data = OneStore();
    // Damage has to come before Logged is built: its constructor moves the data into the provider
    // and logs on at once.
    c.damage(data);
    Logged l(std::move(data));
    EXPECT_EQ(l.session->LoggedOn(), c.logged_on) << c.name;
    // The text of the failed logon must be read before GetFolder, which replaces it with
    // kErrNotInitialized.
    if (!c.logged_on) {
      EXPECT_EQ(l.session->LastError(),
                std::string(c.name) == "initialise" ? kErrMapiInit : kErrMapiLogon)
          << c.name;
    }
    EXPECT_EQ(l.session->GetFolder(c.folder), nullptr) << c.name;
    EXPECT_EQ(l.session->LastError(), c.error) << c.name;
  }
  // Only the address book failed: logged on, and the folders open.
  FakeMapiData data = OneStore();
  // An address book failure leaves its text in LastError but does not undo the logon, so a
  // non-empty error text alone does not mean that there is no session.
  data.FailAddressBook = true;
  Logged l(std::move(data));
  EXPECT_TRUE(l.session->LoggedOn());
  EXPECT_EQ(l.session->LastError(), kErrAddressBook);
  EXPECT_NE(l.session->GetFolder(kFolderInbox), nullptr);
}

TEST(SxMapiSession, SpecialFoldersAreOpenedOnceAndFurtherStoresListed) {
  FakeMapiData data = OneStore();
  FakeStore archive;
  archive.Name = "Archive";
  // Without this there would be two default stores, and GetFolder would fail as in the "two
  // defaults" case.
  archive.Default = false;
  archive.Root = Folder("Archive top");
  data.Stores.push_back(archive);
  Logged l(std::move(data));
  TsxMAPI_Folder* inbox = l.session->GetFolder(kFolderInbox);
  ASSERT_NE(inbox, nullptr);
  // The same pointer comes back, so the folder is opened once and kept by the session; callers do
  // not own it.
  EXPECT_EQ(inbox, l.session->GetFolder(kFolderInbox));
  std::string name;
  ASSERT_TRUE(inbox->Name(name));
  EXPECT_EQ(name, "Inbox");
  EXPECT_EQ(l.session->GetFolder(5), nullptr);
  // The default store is not counted: two stores give one other store, at index 0, and index 1 is
  // past the end.
  ASSERT_EQ(l.session->OtherStoreCount(), 1);
  ASSERT_NE(l.session->GetOtherStoreFolder(0, kFolderIpmSubtree), nullptr);
  ASSERT_TRUE(l.session->GetOtherStoreFolder(0, kFolderIpmSubtree)->Name(name));
  EXPECT_EQ(name, "Archive top");
  EXPECT_EQ(l.session->GetOtherStoreFolder(1, kFolderIpmSubtree), nullptr);
}

// The filter works on the container class, not on the name. Upper and lower case are equal, so
// "ipf.IMAP" passes; "IPF.NOTE.Custom" passes because a suffix after the mail class is allowed; a
// folder without a class passes too.
TEST(SxMapiFolder, OnlyMailAndImapFoldersAreListed) {
  FakeMapiData data = OneStore();
  FakeFolder& top = data.Stores[0].Root;
  top.SubFolders.push_back(Folder("Imap", "ipf.IMAP"));
  top.SubFolders.push_back(Folder("Calendar", "IPF.Appointment"));
  FakeFolder contacts = Folder("Contacts", "IPF.Contact");
  // A mail folder under a rejected parent must not move up into the list of the top folder.
  contacts.SubFolders.push_back(Folder("Mail below contacts", "IPF.Note"));
  top.SubFolders.push_back(contacts);
  top.SubFolders.push_back(Folder("Tasks", "IPF.Task"));
  top.SubFolders.push_back(Folder("Notes", "IPF.StickyNote"));
  top.SubFolders.push_back(Folder("Plain"));
  top.SubFolders.push_back(Folder("Custom mail", "IPF.NOTE.Custom"));
  Logged l(std::move(data));
  TsxMAPI_Folder* folder = l.session->GetFolder(kFolderIpmSubtree);
  // The top folder has eight direct subfolders. Calendar, Contacts, Tasks and Notes drop out,
  // which leaves four, in stored order and numbered 0 to 3 without gaps.
  ASSERT_EQ(folder->SubFolderCount(), 4);
  std::vector<std::string> names;
  for (int32_t i = 0; i < 4; ++i) {
    // An empty string is added first, and Name then fills it in place through the reference.
    names.emplace_back();
    ASSERT_TRUE(folder->SubFolder(i)->Name(names.back()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Inbox", "Imap", "Plain", "Custom mail"}));
  // Indexes on either side of 0 to 3 give null instead of a folder.
  EXPECT_EQ(folder->SubFolder(4), nullptr);
  EXPECT_EQ(folder->SubFolder(-1), nullptr);
}

TEST(SxMapiFolder, ListingFailuresGiveTheirTexts) {
  {
    FakeMapiData data = OneStore();
    data.Stores[0].Root.FailHierarchy = true;
    Logged l(std::move(data));
    // A failed listing gives -1, so that a caller can tell it from a folder with no subfolders,
    // which would be 0.
    EXPECT_EQ(l.session->GetFolder(kFolderIpmSubtree)->SubFolderCount(), -1);
    EXPECT_EQ(l.session->LastError(), kErrOpenFolder);
  }
  {
    FakeMapiData data = OneStore();
    // One subfolder whose name cannot be read makes the whole listing fail; it is not just left
    // out.
    data.Stores[0].Root.SubFolders[0].FailName = true;
    Logged l(std::move(data));
    EXPECT_EQ(l.session->GetFolder(kFolderIpmSubtree)->SubFolderCount(), -1);
    EXPECT_EQ(l.session->LastError(), kErrFolderName);
  }
  {
    FakeMapiData data = OneStore();
    // The folder itself still opens and is listed. The failure shows only when its contents table
    // is asked for.
    data.Stores[0].Root.SubFolders[0].FailContents = true;
    Logged l(std::move(data));
    std::unique_ptr<MapiTable> table;
    EXPECT_FALSE(l.Inbox()->GetContentsTable(table));
    EXPECT_EQ(l.session->LastError(), kErrContents);
  }
  // A folder made for a session that is not logged on.
  auto provider = std::make_shared<FakeMapiProvider>(OneStore());
  // Logon is never called on this session, so both ways to a folder, Create and GetFolder, must
  // give null and the same text.
  TsxMAPI_Session idle(provider);
  EXPECT_EQ(TsxMAPI_Folder::Create(nullptr, &idle), nullptr);
  EXPECT_EQ(idle.LastError(), kErrNotInitialized);
  EXPECT_EQ(idle.GetFolder(kFolderInbox), nullptr);
  EXPECT_EQ(idle.LastError(), kErrNotInitialized);
}

TEST(SxMapiMessage, PropertiesAndTheirDefaults) {
  FakeMapiData data = OneStore();
  FakeMessage& m = data.Stores[0].Root.SubFolders[0].Messages[0];
  // The assignment replaces the whole list, so the subject that Message() had set is gone as well.
  m.Props = {PropValue::Text(PR_SENDER_NAME, "Bob")};  // no subject, importance or date
  // A recipient of type 0 counts as a To recipient, so "To Two" is expected beside "To One".
  m.Recipients = {{"To One", MAPI_TO}, {"Cc One", MAPI_CC}, {"Bcc One", MAPI_BCC}, {"To Two", 0}};
  Logged l(std::move(data));
  auto message = l.FirstMessage();
  ASSERT_NE(message, nullptr);
  // Missing properties are no failure: ReadProps succeeds and the getters give their defaults,
  // with -1 for the importance and 0.0 for the delivery time.
  EXPECT_TRUE(message->ReadProps());
  EXPECT_EQ(message->Subject(), "");
  EXPECT_EQ(message->SenderName(), "Bob");
  EXPECT_EQ(message->Importance(), -1);
  EXPECT_EQ(message->DeliveryTime(), 0.0);
  EXPECT_EQ(message->FolderName(), "Inbox");
  EXPECT_EQ(message->EntryIdText(),
            BytesToHex(l.provider->Data().Stores[0].Root.SubFolders[0].Messages[0].EntryId));
  // The old entry shows that RecipientList clears the list before it fills it.
  std::vector<std::string> list{"stale"};
  ASSERT_TRUE(message->RecipientList(0, list));
  EXPECT_EQ(list, (std::vector<std::string>{"To One", "To Two"}));
  ASSERT_TRUE(message->RecipientList(1, list));
  EXPECT_EQ(list, (std::vector<std::string>{"Cc One"}));
  ASSERT_TRUE(message->RecipientList(2, list));
  EXPECT_EQ(list, (std::vector<std::string>{"Bcc One"}));
  // A kind beyond 0 (To), 1 (Cc) and 2 (Bcc) is not an error; it succeeds with an empty list.
  ASSERT_TRUE(message->RecipientList(3, list));
  EXPECT_TRUE(list.empty());
}

TEST(SxMapiMessage, FileTimesBecomeDaysWithoutTimeZone) {
  // A FILETIME counts steps of 100 ns from 1 January 1601, and day 0 is 30 December 1899. One day
  // is 864000000000 steps, and the value tested next, 94353120000000000, is 109205 such days.
  EXPECT_DOUBLE_EQ(FileTimeToDays(0), -109205.0);
  // 30 December 1899, midnight UTC.
  EXPECT_NEAR(FileTimeToDays(94353120000000000ull), 0.0, 1e-9);
  // 5 September 2025, 00:59:41 UTC.
  EXPECT_NEAR(FileTimeToDays(134015075810000000ull), 45905.0 + 3581.0 / 86400, 1e-7);
}

// The delivery time the wrappers give is the local time of the instant:
// FILETIME to Unix seconds, the fraction of a second dropped (before 1970
// too), then local time.
TEST(SxMapiMessage, FileTimesBecomeUnixSecondsAndLocalTime) {
  // 116444736000000000 is 1 January 1970 as a FILETIME. 9999999 steps later is still short of a
  // full second and gives 0. One step earlier gives -1, because rounding goes down, not towards
  // zero.
  EXPECT_EQ(FileTimeToUnix(116444736000000000ull), 0);
  EXPECT_EQ(FileTimeToUnix(116444736000000000ull + 9999999), 0);
  EXPECT_EQ(FileTimeToUnix(116444736000000000ull - 1), -1);
  EXPECT_EQ(FileTimeToUnix(0), -11644473600ll);
  EXPECT_EQ(FileTimeToUnix(134015075810000000ull), 1757033981);
  // In a POSIX zone text the sign is reversed: -3 means three hours east of UTC. The zone must be
  // in force before the conversion below runs.
  const deskseek::test::ScopedTimeZone zone("XST-3");
  // 5 September 2025, 00:59:41 UTC is 03:59:41 three hours east.
  EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(134015075810000000ull),
                   45905.0 + (3 * 3600 + 59 * 60 + 41) / 86400.0);
}

TEST(SxMapiMessage, BodyAndStepFailures) {
  {
    Logged l(OneStore());
    auto message = l.FirstMessage();
    std::string body;
    ASSERT_TRUE(message->Body(body));
    EXPECT_EQ(body, "body of hello");
  }
  // A row damages the message, then runs one step that must return false and leave the given text.
  struct Case {
    const char* name;
    std::function<void(FakeMessage&)> damage;
    std::function<bool(TsxMAPI_Message&)> step;
    const char* error;
  };
  // A missing body shares its text with unreadable properties. An attachment that cannot be opened
  // already fails the count, which then is below 0, whereas a broken stream is noticed only when
  // the data is copied.
  const Case cases[] = {
      {"no plain-text body", [](FakeMessage& m) { m.Body.reset(); },
       [](TsxMAPI_Message& m) {
         std::string b;
         return m.Body(b);
       },
       kErrProperties},
      {"properties", [](FakeMessage& m) { m.FailProps = true; },
       [](TsxMAPI_Message& m) { return m.ReadProps(); }, kErrProperties},
      {"recipients", [](FakeMessage& m) { m.FailRecipients = true; },
       [](TsxMAPI_Message& m) {
         std::vector<std::string> l;
         return m.RecipientList(0, l);
       },
       kErrRecipients},
      {"attachments", [](FakeMessage& m) { m.FailAttachments = true; },
       [](TsxMAPI_Message& m) { return m.AttachmentCount() >= 0; }, kErrAttachments},
      {"open attachment",
       [](FakeMessage& m) {
         m.Attachments.push_back(FakeFileAttachment("a.txt", "x"));
         m.Attachments[0].FailOpen = true;
       },
       [](TsxMAPI_Message& m) { return m.AttachmentCount() >= 0; }, kErrOpenAttach},
      {"attachment stream",
       [](FakeMessage& m) {
         m.Attachments.push_back(FakeFileAttachment("a.txt", "x"));
         m.Attachments[0].FailStream = true;
       },
       [](TsxMAPI_Message& m) {
         std::string d;
         return m.Attachment(0)->CopyDataTo(d);
       },
       kErrAttachStream},
  };
  for (const Case& c : cases) {
    FakeMapiData data = OneStore();
    c.damage(data.Stores[0].Root.SubFolders[0].Messages[0]);
    Logged l(std::move(data));
    auto message = l.FirstMessage();
    ASSERT_NE(message, nullptr) << c.name;
    EXPECT_FALSE(c.step(*message)) << c.name;
    EXPECT_EQ(l.session->LastError(), c.error) << c.name;
  }
  FakeMapiData data = OneStore();
  // An unopenable message gives no object at all: FirstMessage returns null, and the text is found
  // in the session.
  data.Stores[0].Root.SubFolders[0].Messages[0].FailOpen = true;
  Logged l(std::move(data));
  EXPECT_EQ(l.FirstMessage(), nullptr);
  EXPECT_EQ(l.session->LastError(), kErrOpenMessage);
}

TEST(SxMapiAttachment, ByValueOnlyWithNamesAndData) {
  FakeMapiData data = OneStore();
  FakeMessage& m = data.Stores[0].Root.SubFolders[0].Messages[0];
  FakeAttachment shown = FakeFileAttachment("long name.txt", "first");
  // With a display name present, Name() prefers it to the file name, while LongFileName() still
  // gives "long name.txt".
  shown.Props.push_back(PropValue::Text(PR_DISPLAY_NAME, "Shown"));
  m.Attachments.push_back(shown);
  FakeAttachment reference = FakeFileAttachment("ref.txt", "");
  reference.Method = ATTACH_BY_REFERENCE;
  m.Attachments.push_back(reference);
  FakeAttachment embedded;
  embedded.Method = ATTACH_EMBEDDED_MSG;
  m.Attachments.push_back(embedded);
  FakeAttachment short_name;
  // This replaces the property list, so there is neither a display name nor a long file name, and
  // Name() falls back to PR_ATTACH_FILENAME.
  short_name.Props = {PropValue::Text(PR_ATTACH_FILENAME, "SHORT.TXT"),
                      PropValue::Long(PR_ATTACH_SIZE, 99)};
  m.Attachments.push_back(short_name);  // no data property
  Logged l(std::move(data));
  auto message = l.FirstMessage();
  // The attachment by reference and the embedded message are skipped, and indexes count what
  // remains: the fourth attachment of the message becomes Attachment(1).
  ASSERT_EQ(message->AttachmentCount(), 2);
  EXPECT_EQ(message->Attachment(0)->Name(), "Shown");
  EXPECT_EQ(message->Attachment(0)->LongFileName(), "long name.txt");
  EXPECT_EQ(message->Attachment(0)->Size(), 5);
  EXPECT_EQ(message->Attachment(1)->Name(), "SHORT.TXT");
  // The size comes from the property and not from the data, which this attachment lacks.
  EXPECT_EQ(message->Attachment(1)->Size(), 99);
  EXPECT_EQ(message->Attachment(2), nullptr);
  // Old content must be replaced, not appended to.
  std::string bytes = "stale";
  ASSERT_TRUE(message->Attachment(0)->CopyDataTo(bytes));
  EXPECT_EQ(bytes, "first");
  ASSERT_TRUE(message->Attachment(0)->CopyDataTo(bytes));  // read again from the start
  EXPECT_EQ(bytes, "first");
  // An attachment without a data property copies as empty and succeeds, unlike one whose stream
  // fails.
  ASSERT_TRUE(message->Attachment(1)->CopyDataTo(bytes));
  EXPECT_EQ(bytes, "");
}

// A stream that claims more bytes than it has gives what it has, and a body
// is read in steps, never allocated at the claimed size up front.
TEST(SxMapiStream, ReadStreamStopsAtTheRealEnd) {
  // Hands out 100000 bytes while Stat claims 0xFFFFFFFF, so a reader that relies on the claimed
  // size goes wrong.
  class Short : public MapiStream {
   public:
    HResult Read(void* Buffer, uint32_t Count, uint32_t& Done) override {
      // Gives the smaller of what is left and what is asked for. At the end Done is 0 with kOk, so
      // the reader has to take an empty read as the end.
      Done = left_ < Count ? left_ : Count;
      std::fill_n(static_cast<char*>(Buffer), Done, 'a');
      left_ -= Done;
      return kOk;
    }
    HResult Seek(int64_t, int, uint64_t& NewPosition) override {
      NewPosition = 0;
      return kOk;
    }
    HResult Stat(uint64_t& Size) override {
      Size = 0xFFFFFFFFull;
      return kOk;
    }
    uint32_t left_ = 100000;
  } stream;
  std::string bytes;
  // The limit of 0x7FFFFFFF is far above the real length, so it is the end of the data that stops
  // the reading.
  ASSERT_EQ(ReadStream(stream, 0x7FFFFFFF, bytes), kOk);
  EXPECT_EQ(bytes.size(), 100000u);
  // Less than 1 MiB of capacity for 100000 bytes shows that the buffer grew with the data.
  EXPECT_LT(bytes.capacity(), 1u << 20);
}

TEST(SxMapiTypes, HexEntryIds) {
  // The explicit length is needed because the bytes begin with a zero, where a plain C string
  // would end.
  EXPECT_EQ(BytesToHex(std::string("\x00\x1f\xab\xff", 4)), "001FABFF");
  std::string bytes;
  ASSERT_TRUE(HexToBytes("001fAbFF", bytes));
  EXPECT_EQ(bytes, std::string("\x00\x1f\xab\xff", 4));
  // An odd number of digits and a character outside 0-9 and A-F are both refused. Lower case is
  // accepted on input, though output is upper case.
  EXPECT_FALSE(HexToBytes("ABC", bytes));
  EXPECT_FALSE(HexToBytes("0G", bytes));
}

}  // namespace
