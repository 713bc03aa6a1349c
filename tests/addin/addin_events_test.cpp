// What the add-in sends for item events: one record per mail item added or
// changed in a hooked folder, in the queue as the event returns, and
// broadcasts that cover them; nothing for the Outbox, a meeting request or
// an item whose details cannot be read; the sender work keeps the library
// loaded until it is done, and a receiver that hangs costs a burst of
// events and the host's end about one broadcast's wait.
#include <chrono>
#include <filesystem>

#include "addin/outlook_host_test.h"
#include "platform/named_mutex.h"
#include "platform/window_messages.h"
#include "test_support/stand_in_receiver.h"

namespace {

TEST_F(OutlookHostTest, OneRecordPerMailAddedOrChangedInAHookedFolderAndBroadcastsCoverThem) {
  Install();
  Start(kTwoStores);
  Send("add Personal|Folders/Inbox mail 2");
  ASSERT_TRUE(WaitFor("added "));
  const std::string first = LastAdded();
  // Not reported: the Outbox and its child, a meeting request in the Inbox,
  // a mail folder below the contacts.
  Send("add Personal|Folders/Outbox");
  Send("add Personal|Folders/Outbox/Child");
  Send("add Personal|Folders/Inbox meeting");
  Send("add Personal|Folders/Contacts/Mailish");
  Send("change " + first);
  Send("add Archive/Old mail 0");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(WaitFor("added "));
  const std::string last = LastAdded();
  Send("move " + first + " Personal|Folders/Inbox/Sub");
  ASSERT_TRUE(WaitFor("moved "));
  // Four records: the first mail, its change, the Archive mail and the
  // first one's move; a broadcast covers every record written before it, so
  // there are one to four of them.
  ASSERT_TRUE(ServeUntil([this] { return broadcasts_ >= 1; }));
  EXPECT_EQ(Stop(), 0);
  EXPECT_GE(broadcasts_, 1);
  EXPECT_LE(broadcasts_, 4);
  EXPECT_EQ(odd_broadcasts_, 0);
  EXPECT_EQ(DrainQueue(),
            (std::vector<std::string>{Record(first, "Inbox", 2), Record(first, "Inbox", 2),
                                      Record(last, "Old", 0), Record(first, "Sub", 2)}));
  EXPECT_EQ(Lines("refs 0 sinks 0").size(), 1u);
  EXPECT_EQ(Lines("offthread").size(), 0u);
}

TEST_F(OutlookHostTest, AnItemWhoseDetailsFailSendsNothingAndTheNextOneIsSent) {
  Install();
  for (const char* call : {"EntryID", "Parent", "Name", "Attachments", "Count"}) {
    Start(kTwoStores);
    Send(std::string("fail ") + call + " Personal|Folders/Inbox");
    Send("add Personal|Folders/Inbox mail 1");
    ASSERT_TRUE(WaitFor("added ")) << call;
    Send("add Archive mail 1");
    ASSERT_TRUE(WaitFor("added ")) << call;
    const std::string fence = LastAdded();
    ASSERT_TRUE(ServeUntil([this] { return broadcasts_ >= 1; })) << call;
    EXPECT_EQ(Stop(), 0) << call;
    EXPECT_EQ(DrainQueue(), std::vector<std::string>{Record(fence, "Archive", 1)}) << call;
    lines_.clear();
    seen_ = 0;
    broadcasts_ = 0;
  }
}

TEST_F(OutlookHostTest, AFolderNameTooLongForTheRecordIsShortenedAndTheCountStaysWhole) {
  Install();
  std::string name;
  while (name.size() < 1100) name += "\xC3\xA9";  // two-byte characters
  Start("[Store]\n[Store/" + name + "]\n");
  Send("add Store/" + name + " mail 7");
  ASSERT_TRUE(WaitFor("added "));
  const std::string id = LastAdded();
  ASSERT_TRUE(ServeUntil([this] { return broadcasts_ >= 1; }));
  EXPECT_EQ(Stop(), 0);
  auto records = DrainQueue();
  ASSERT_EQ(records.size(), 1u);
  const std::string& r = records[0];
  EXPECT_LE(r.size(), 1024u);
  const std::string tail = std::string("\x01\x02", 2) + "7";
  ASSERT_GE(r.size(), tail.size());
  EXPECT_EQ(r.substr(r.size() - tail.size()), tail);
  const std::string head = id + std::string("\x01\x02", 2);
  ASSERT_EQ(r.substr(0, head.size()), head);
  const std::string folder = r.substr(head.size(), r.size() - head.size() - tail.size());
  EXPECT_EQ(folder.size() % 2, 0u);  // whole characters only
  EXPECT_EQ(folder, name.substr(0, folder.size()));
  EXPECT_GE(folder.size(), 900u);
}

TEST_F(OutlookHostTest, TheLibraryStaysLoadedWhileItsSenderStillWorks) {
  Install();
  Start(kTwoStores);
  // A peer that holds the queue's mutex keeps the sender waiting.
  auto mutex = platform::NamedMutex::Create(kPlugMutexName);
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(mutex->Lock(1000));
  Send("add Personal|Folders/Inbox mail 0");
  ASSERT_TRUE(WaitFor("added "));
  const std::string id = LastAdded();
  Send("shutdown");
  ASSERT_TRUE(WaitFor("refs 0 sinks 0"));
  // Every add-in object is gone; the sender is not.
  ASSERT_TRUE(WaitFor("canunload S_FALSE "));
  EXPECT_TRUE(Lines("unloaded ").empty());
  mutex->Unlock();
  ASSERT_TRUE(WaitFor("unloaded "));
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(DrainQueue(), std::vector<std::string>{Record(id, "Inbox", 0)});
}

}  // namespace

namespace {

int Threads(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    ++n;
  return n;
}

// While a peer holds the queue's mutex, the events keep their records for
// the worker, which writes them in order once it is free.
TEST_F(OutlookHostTest, ABurstOfItemEventsIsWrittenInOrderWithOneWorker) {
  Install();
  Start(kTwoStores);
  const int before = Threads(pid_);
  auto mutex = platform::NamedMutex::Create(kPlugMutexName);
  ASSERT_TRUE(mutex);
  ASSERT_TRUE(mutex->Lock(1000));
  constexpr int kMails = 40;
  for (int i = 0; i < kMails; ++i) Send("add Personal|Folders/Inbox mail " + std::to_string(i));
  for (int i = 0; i < kMails; ++i) ASSERT_TRUE(WaitFor("added "));
  // One sender thread at most, however many events came.
  EXPECT_LE(Threads(pid_), before + 1);
  mutex->Unlock();
  // The worker writes every kept record before it broadcasts.
  ASSERT_TRUE(ServeUntil([this] { return broadcasts_ >= 1; }));
  EXPECT_EQ(Stop(), 0);
  EXPECT_LE(broadcasts_, kMails);
  auto records = DrainQueue();
  ASSERT_EQ(records.size(), static_cast<size_t>(kMails));
  for (int i = 0; i < kMails; ++i)
    EXPECT_EQ(
        records[static_cast<size_t>(i)].substr(records[static_cast<size_t>(i)].rfind('\x02') + 1),
        std::to_string(i));
}

}  // namespace

namespace {

// Twenty changes while a receiver of the user hangs, then the host's end:
// the hung receiver is asked once for the whole burst, every record is in
// the queue, and the host ends after about one wait (one broadcast per
// record would ask it twenty times and hold the host for twenty waits).
TEST_F(OutlookHostTest, AHungReceiverCostsABurstAndTheEndAboutOneWait) {
  Install();
  Start(kTwoStores);
  StandInReceiver hung(StandInReceiver::Kind::kSilent, "1");
  ASSERT_TRUE(hung.ok());
  constexpr int kMails = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kMails; ++i) Send("add Personal|Folders/Inbox mail " + std::to_string(i));
  for (int i = 0; i < kMails; ++i) ASSERT_TRUE(WaitFor("added "));
  ASSERT_TRUE(ServeUntil([this] { return broadcasts_ >= 1; }));
  EXPECT_EQ(Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            kMails * std::chrono::milliseconds(platform::kReplyTimeoutMs));
  EXPECT_EQ(hung.Connections(), 1);
  EXPECT_EQ(DrainQueue().size(), static_cast<size_t>(kMails));
}

}  // namespace
