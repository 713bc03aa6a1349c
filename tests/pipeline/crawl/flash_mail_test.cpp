// Live Outlook and Outlook Express mail: the new-mail monitor's reader of
// the add-in queue (a record written while the reader ends, Connect and
// Disconnect racing the main thread's StartPlugGet), a record in the queue
// reaching the index through the engine and a search (a change of the same
// item leaving one copy), and the Outlook Express store watcher (a burst of
// writes giving one scan). Waits are bounded polls.
#include "pipeline/crawl/flash_mail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/timers/timer_thread.h"
#include "platform/little_endian.h"
#include "platform/mapi/fake_mapi.h"
#include "platform/mapi/pff_mapi.h"
#include "platform/named_memory.h"
#include "platform/named_mutex.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_send.h"
#include "test_support/dbx_builder.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::mapi::FakeMapiData;
using platform::mapi::FakeMapiProvider;

constexpr auto kGuard = 60s;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::steady_clock::duration limit = kGuard) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string LowerHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string Record(const std::string& entry_id, const std::string& folder, int attachments) {
  return entry_id + std::string(PlugFieldSeparator) + folder + std::string(PlugFieldSeparator) +
         std::to_string(attachments);
}

// One store, its Inbox holding a message with a text attachment and a
// second, plain message.
FakeMapiData Mailbox() {
  using namespace platform::mapi;
  FakeMapiData data;
  FakeStore store;
  store.Name = "Personal";
  store.Root.Name = "Top";
  FakeFolder inbox;
  inbox.Name = "Inbox";
  inbox.ContainerClass = "IPF.Note";
  FakeMessage m;
  m.Props = FakeMessageProps("livesubject report", "Ann Sender", "ann@example.com",
                             94353120000000000ull + 864000000000ull, 1);
  m.Body = "livebodyword in the message";
  m.Recipients = {{"Bob", MAPI_TO}};
  m.Attachments.push_back(FakeFileAttachment("notes.txt", "attachword inside"));
  inbox.Messages.push_back(m);
  FakeMessage plain;
  plain.Props = FakeMessageProps("second", "Cy", "cy@example.com", 94353120000000000ull, 1);
  plain.Body = "plainword";
  inbox.Messages.push_back(plain);
  store.Root.SubFolders.push_back(inbox);
  store.InboxPath = {0};
  data.Stores.push_back(store);
  return data;
}

// What reached the engine's live callback, from the reader's thread.
class MailLog {
 public:
  void Add(const std::string& name) {
    std::lock_guard lock(mu_);
    names_.push_back(name);
  }
  std::vector<std::string> Names() {
    std::lock_guard lock(mu_);
    return names_;
  }
  size_t Size() {
    std::lock_guard lock(mu_);
    return names_.size();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> names_;
};

class FlashMailTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    conf_ = std::make_unique<TINDXCONF>(false);
    conf_->MapiAvailable = true;
    provider_ = std::make_shared<FakeMapiProvider>(Mailbox());
    sender_ = std::make_unique<TPlugMsgSend>(TLogTo{}, [](uint32_t, int64_t, int64_t) {});
  }
  void TearDown() override {
    flash_.reset();
    conf_.reset();
    sender_.reset();
    ConfTestEnv::TearDown();
  }
  void MakeFlash() {
    TFlashMailLinks links;
    links.OnMail = [this](TDirMon*, int32_t change, const std::string& name, const std::string&) {
      if (change == 1 && !name.empty() && name[0] == '\0') mail_.Add(name.substr(1));
    };
    links.MapiProvider = provider_;
    flash_ = std::make_unique<TFlashMail>(conf_.get(), std::move(links));
  }
  static int32_t QueuedCount() {
    auto raw = platform::NamedMemory::Create(kPlugMsgMapName, kPlugQueueSize);
    return raw ? platform::le::GetI32(raw->data() + kPlugCount) : -1;
  }

  std::unique_ptr<TINDXCONF> conf_;
  std::shared_ptr<FakeMapiProvider> provider_;
  std::unique_ptr<TFlashMail> flash_;
  MailLog mail_;
  // Made after the fixture's environment, so it opens the test's own queue.
  std::unique_ptr<TPlugMsgSend> sender_;
};

// The add-in writes a record after the reader's last empty read, and its
// broadcast reaches StartPlugGet while the reader is still running: the
// reader reads once more instead of leaving the record for the next mail.
TEST_F(FlashMailTest, ARecordWrittenWhileTheReaderEndsIsServed) {
  MakeFlash();
  flash_->Connect(true, false);
  ASSERT_TRUE(flash_->OutlookConnected());
  std::atomic<int> ends{0};
  flash_->BeforeReaderEnds = [&] {
    if (ends.fetch_add(1) != 0) return;
    ASSERT_TRUE(sender_->Send(pmMailItem, "late"));
    flash_->StartPlugGet();  // the broadcast, handled on the main thread
  };
  ASSERT_TRUE(sender_->Send(pmMailItem, "first"));
  flash_->StartPlugGet();
  EXPECT_TRUE(WaitFor([&] { return mail_.Size() == 2 && !flash_->ReaderRunning(); }));
  EXPECT_EQ(mail_.Names(), (std::vector<std::string>{"first", "late"}));
  EXPECT_EQ(QueuedCount(), 0);
}

// Without Outlook connected a broadcast starts no reader and the records
// wait in the queue; once connected, the next broadcast serves them.
TEST_F(FlashMailTest, RecordsWaitWhileOutlookIsNotConnected) {
  MakeFlash();
  flash_->Connect(false, false);
  ASSERT_TRUE(sender_->Send(pmMailItem, "a"));
  ASSERT_TRUE(sender_->Send(pmMailItem, "b"));
  flash_->StartPlugGet();
  EXPECT_FALSE(flash_->ReaderRunning());
  EXPECT_EQ(mail_.Size(), 0u);

  conf_->MapiAvailable = false;
  flash_->Connect(true, false);
  EXPECT_FALSE(flash_->OutlookConnected());
  flash_->StartPlugGet();
  EXPECT_EQ(mail_.Size(), 0u);

  conf_->MapiAvailable = true;
  flash_->Connect(true, false);
  ASSERT_TRUE(flash_->OutlookConnected());
  flash_->StartPlugGet();
  EXPECT_TRUE(WaitFor([&] { return mail_.Size() == 2 && !flash_->ReaderRunning(); }));
  EXPECT_EQ(mail_.Names(), (std::vector<std::string>{"b", "a"}));
}

// On a machine with no Outlook data file every logon fails, at every start
// and run: that is no news, so it is not logged. Where a data file is
// configured (here one that does not open) the failure is logged, once in
// the monitor's life.
TEST_F(FlashMailTest, AFailedOutlookLogonIsLoggedOnceAndOnlyWhereADataFileIsExpected) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  conf_->Log.SetMaxLevel(TIndxLog::kNotice);
  const auto logons_logged = [&] {
    const std::string log = ReadFile(conf_->Log.FileName());
    size_t n = 0;
    for (size_t at = log.find("Outlook logon failed"); at != std::string::npos;
         at = log.find("Outlook logon failed", at + 1))
      ++n;
    return n;
  };
  TFlashMailLinks links;  // the provider over the data files of the setting
  flash_ = std::make_unique<TFlashMail>(conf_.get(), std::move(links));
  for (int run = 0; run < 3; ++run) {
    flash_->Connect(true, false);
    EXPECT_FALSE(flash_->OutlookConnected());
  }
  EXPECT_EQ(logons_logged(), 0u) << ReadFile(conf_->Log.FileName());

  WriteFile(tmp_.str() + "broken.pst", "not an Outlook data file");
  CreateKey(platform::RegRoot::CurrentUser, platform::mapi::kOutlookSettingsKey)
      ->WriteString(platform::mapi::kDataFilesValue, tmp_.str() + "broken.pst");
  for (int run = 0; run < 3; ++run) {
    flash_->Connect(true, false);
    EXPECT_FALSE(flash_->OutlookConnected());
  }
  EXPECT_EQ(logons_logged(), 1u) << ReadFile(conf_->Log.FileName());
}

// Connect and Disconnect on the indexing thread race the main thread's
// StartPlugGet and the add-in's writes: no record is lost or served twice,
// and no reader uses a queue that was given up.
TEST_F(FlashMailTest, ConnectAndDisconnectRacingStartPlugGetLoseNoRecord) {
  MakeFlash();
  // No more than the queue holds: a 101st record would replace the oldest.
  constexpr int kRecords = kPlugSlotCount;
  std::atomic<bool> done{false};
  std::thread indexing([&] {
    for (int i = 0; i < 150; ++i) {
      flash_->Connect(true, false);
      flash_->Disconnect();
    }
    done.store(true);
  });
  std::thread main_thread([&] {
    while (!done.load()) flash_->StartPlugGet();
  });
  for (int i = 0; i < kRecords; ++i) ASSERT_TRUE(sender_->Send(pmMailItem, std::to_string(i)));
  indexing.join();
  main_thread.join();
  flash_->Connect(true, false);
  flash_->StartPlugGet();
  EXPECT_TRUE(WaitFor([&] { return mail_.Size() == kRecords && !flash_->ReaderRunning(); }));
  const auto names = mail_.Names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), size_t{kRecords});
  EXPECT_EQ(QueuedCount(), 0);
}

// The engine with live updates over the in-memory Extended MAPI: a record in
// the add-in queue reaches the index (the message and its attachment) and a
// search finds it; the add-in's change of the same item (its entry id in
// the lower case Outlook may give) leaves one copy of each.
class LiveOutlookMailTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    WriteFile(tree_ + "file.txt", "filetext");
    TINDXCONF conf(true);
    ASSERT_TRUE(conf.LoadFromFile(0, false, false));
    SetIndexedFolders(conf, {tree_});
    ASSERT_TRUE(conf.SaveToFile());
    provider_ = std::make_shared<FakeMapiProvider>(Mailbox());
    sender_ = std::make_unique<TPlugMsgSend>(TLogTo{}, [](uint32_t, int64_t, int64_t) {});
    std::string name;
    TIndxEngineOptions options;
    options.LiveUpdates = true;
    options.MapiProvider = provider_;
    engine_ = std::make_unique<TIndxEngine>(name, std::move(options));
    ASSERT_TRUE(engine_->Store().IsLivePossible());
    engine_->StopRunTimers();
    TINDXCONF& c = engine_->Config();
    SetIndexedFormats(c, {{1, 3, ".txt"}, {2, 6, ""}});
    SetIndexedFolders(c, {tree_});
    engine_->Spider->StartMonitors();
  }
  void TearDown() override {
    engine_.reset();
    sender_.reset();
    ConfTestEnv::TearDown();
  }
  bool Idle() { return !engine_->New_Indx_Busy(0) && engine_->FlashQueueSize() == 0; }
  // Hands a record to the queue and the broadcast to the engine, then waits
  // until the reader has served it and the live job has ended.
  bool Deliver(const std::string& text) {
    if (!sender_->Send(pmMailItem, text)) return false;
    engine_->StartPlugGet();
    return WaitFor(
        [&] { return !engine_->Spider->FlashMail().ReaderRunning() && QueueEmpty() && Idle(); });
  }
  // Writes a record into the queue field by field, through its layout, as
  // any process of the user could, then hands the broadcast to the engine
  // and waits as Deliver does.
  bool DeliverRaw(const std::string& text) {
    {
      auto raw = platform::NamedMemory::Create(kPlugMsgMapName, kPlugQueueSize);
      auto mutex = platform::NamedMutex::Create(kPlugMutexName);
      if (!raw || !mutex) return false;
      platform::NamedMutexLock lock(*mutex, kPlugMutexWaitMs);
      if (!lock.held()) return false;
      uint8_t* block = raw->data();
      const int32_t count = platform::le::GetI32(block + kPlugCount);
      if (count < 0 || count >= kPlugSlotCount || text.size() > kPlugMaxText) return false;
      uint8_t* slot = block + static_cast<size_t>(count) * kPlugSlotSize;
      platform::le::PutI32(slot + kPlugSlotKind, pmMailItem);
      platform::le::PutI32(slot + kPlugSlotLength, static_cast<int32_t>(text.size()));
      std::memcpy(slot + kPlugSlotText, text.data(), text.size());
      platform::le::PutI32(block + kPlugCount, count + 1);
    }
    engine_->StartPlugGet();
    return WaitFor(
        [&] { return !engine_->Spider->FlashMail().ReaderRunning() && QueueEmpty() && Idle(); });
  }
  static bool QueueEmpty() {
    auto raw = platform::NamedMemory::Create(kPlugMsgMapName, kPlugQueueSize);
    return raw && platform::le::GetI32(raw->data() + kPlugCount) == 0;
  }
  size_t Count(const std::string& query) { return FoundIds(*engine_, query).size(); }

  std::string tree_;
  std::shared_ptr<FakeMapiProvider> provider_;
  std::unique_ptr<TIndxEngine> engine_;
  // Made after the fixture's environment, so it opens the test's own queue.
  std::unique_ptr<TPlugMsgSend> sender_;
};

TEST_F(LiveOutlookMailTest, AQueuedItemIsFoundAndItsChangeLeavesOneCopy) {
  std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", kWorkModeRebuild, false);
  ASSERT_TRUE(job && job->WaitFor(std::chrono::minutes(2)));
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_TRUE(engine_->Spider->FlashMail().OutlookConnected());
  EXPECT_EQ(Count("livebodyword"), 0u);

  const auto& inbox = provider_->Data().Stores[0].Root.SubFolders[0];
  const std::string text = Record(LowerHex(inbox.Messages[0].EntryId), "Inbox", 1);
  ASSERT_TRUE(Deliver(text));
  EXPECT_EQ(Count("livebodyword"), 1u);
  EXPECT_EQ(Count("livesubject"), 1u);
  EXPECT_EQ(Count("attachword"), 1u);
  EXPECT_EQ(Count("plainword"), 0u);

  ASSERT_TRUE(Deliver(text));
  EXPECT_EQ(Count("livebodyword"), 1u);
  EXPECT_EQ(Count("livesubject"), 1u);
  EXPECT_EQ(Count("attachword"), 1u);

  // A record naming no message of the store is dropped; the next is served.
  ASSERT_TRUE(Deliver(Record("00ff", "Inbox", 0)));
  ASSERT_TRUE(Deliver(Record(LowerHex(inbox.Messages[1].EntryId), "Inbox", 0)));
  EXPECT_EQ(Count("plainword"), 1u);
  EXPECT_EQ(Count("livebodyword"), 1u);
}

// Any process of the user can write the queue. A record whose attachment
// count no message holds (the largest int32, a negative count, one more
// than the bound) is dropped with a log line, and the live step goes on with
// the next record; a count at the bound is still a message's: its stored
// version goes and the message is read again.
TEST_F(LiveOutlookMailTest, ACountNoMessageHoldsIsDroppedAndTheBoundStillWorks) {
  std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", kWorkModeRebuild, false);
  ASSERT_TRUE(job && job->WaitFor(std::chrono::minutes(2)));
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  ASSERT_TRUE(engine_->Spider->FlashMail().OutlookConnected());
  const auto& inbox = provider_->Data().Stores[0].Root.SubFolders[0];
  const std::string id = LowerHex(inbox.Messages[0].EntryId);
  ASSERT_TRUE(DeliverRaw(Record(id, "Inbox", 1)));
  ASSERT_EQ(Count("livebodyword"), 1u);
  ASSERT_EQ(Count("attachword"), 1u);

  const std::string log_file = engine_->Config().Log.FileName();
  auto refusals = [&] {
    const std::string log = ReadFile(log_file);
    size_t n = 0;
    for (size_t at = log.find("attachment count"); at != std::string::npos;
         at = log.find("attachment count", at + 1))
      ++n;
    return n;
  };
  const std::string counts[] = {"2147483647", "-1", std::to_string(kPlugMaxAttachCount + 1)};
  for (const std::string& count : counts) {
    SCOPED_TRACE(count);
    const size_t before = refusals();
    const std::string text =
        id + std::string(PlugFieldSeparator) + "Inbox" + std::string(PlugFieldSeparator) + count;
    ASSERT_TRUE(DeliverRaw(text));
    // Both records of the report, the deletion and the read, are dropped.
    EXPECT_EQ(refusals(), before + 2);
    EXPECT_EQ(Count("livebodyword"), 1u);
    EXPECT_EQ(Count("attachword"), 1u);
  }
  // The next record is served as ever.
  ASSERT_TRUE(DeliverRaw(Record(LowerHex(inbox.Messages[1].EntryId), "Inbox", 0)));
  EXPECT_EQ(Count("plainword"), 1u);

  const size_t before = refusals();
  ASSERT_TRUE(DeliverRaw(Record(id, "Inbox", kPlugMaxAttachCount)));
  EXPECT_EQ(refusals(), before);
  EXPECT_EQ(Count("livebodyword"), 1u);
  EXPECT_EQ(Count("attachword"), 1u);
}

// Five writes into the Outlook Express store folder arm timer 1 once; its
// end queues one store scan, which finds the store's message; reading the
// store during the scan does not arm the timer again.
class OEStoreWatchTest : public ConfTestEnv {};

TEST_F(OEStoreWatchTest, ABurstOfStoreChangesGivesOneScan) {
  const std::string tree = tmp_.str() + "tree/";
  const std::string store = tmp_.str() + "oe store/";
  fs::create_directories(tree);
  fs::create_directories(store);
  WriteFile(tree + "file.txt", "filetext");
  DbxBuilder::Folders({{1, "Inbox", "Inbox.dbx"}}).Save(store + "Folders.dbx");
  DbxBuilder::Messages(
      {{"Harvest report", "Greta Gardener", "greta@example.org", "me@example.org",
        116444736000000000ull, 0, "Subject: Harvest report\r\n\r\nharvestword in the fields\r\n"}})
      .Save(store + "Inbox.dbx");
  auto oe = CreateKey(platform::RegRoot::CurrentUser, "Software\\Microsoft\\Outlook Express");
  ASSERT_TRUE(oe);
  ASSERT_TRUE(oe->WriteString("Store Root", store));
  {
    TINDXCONF conf(true);
    ASSERT_TRUE(conf.LoadFromFile(0, false, false));
    SetIndexedFolders(conf, {tree});
    ASSERT_TRUE(conf.SaveToFile());
  }
  std::string name;
  TIndxEngineOptions options;
  options.LiveUpdates = true;
  auto engine = std::make_unique<TIndxEngine>(name, std::move(options));
  ASSERT_TRUE(engine->Store().IsLivePossible());
  engine->StopRunTimers();
  TINDXCONF& c = engine->Config();
  ASSERT_FALSE(c.OEStoreRoot.empty());
  // Every detail, so the log shows each mail record queued.
  c.Log.SetMaxLevel(9);
  SetIndexedFormats(c, {{1, 3, ".txt"}});
  SetIndexedFolders(c, {tree});
  std::shared_ptr<TINDXThread> job = engine->New_Indx_Run(false, "1", kWorkModeRebuild, false);
  ASSERT_TRUE(job && job->WaitFor(std::chrono::minutes(2)));
  auto idle = [&] { return !engine->New_Indx_Busy(0) && engine->FlashQueueSize() == 0; };
  ASSERT_TRUE(WaitFor(idle));
  // Outlook Express mail joins the live updates only.
  c.SetFormatExts(2, 7, "");
  c.BuildExtTable();
  engine->Spider->StartMonitors();
  ASSERT_TRUE(engine->Spider->FlashMail().OutlookExpressConnected());
  EXPECT_TRUE(FoundIds(*engine, "harvestword").empty());

  for (int i = 0; i < 5; ++i) WriteFile(store + "change" + std::to_string(i) + ".tmp", "x");
  ASSERT_TRUE(WaitFor([&] { return engine->TimerRunning(kTimerOEChanged); }));
  EXPECT_EQ(engine->TimerInterval(kTimerOEChanged), kOEChangedIntervalMs);
  ASSERT_TRUE(WaitFor([&] { return FoundIds(*engine, "harvestword").size() == 1; }, 120s));
  ASSERT_TRUE(WaitFor([&] { return idle() && !engine->Spider->FlashMail().ScanRunning(); }));
  EXPECT_FALSE(engine->TimerRunning(kTimerOEChanged));
  const std::string log = ReadFile(c.Log.FileName());
  size_t scans = 0;
  for (size_t at = log.find("Flash_Indx_Call_Back_Proc MAIL"); at != std::string::npos;
       at = log.find("Flash_Indx_Call_Back_Proc MAIL", at + 1))
    ++scans;
  EXPECT_EQ(scans, 1u);
  engine.reset();
}

}  // namespace
