/*
 * Checks the record queue within one process, then the worker that broadcasts for a sender, and
 * last the parser that splits a record's text. Records go in through Send, or through the worker's
 * Add, and come back through Get, newest first. The fixture's senders and readers log into one
 * capture, and broadcasts land in a list. Tests that need to see or spoil the count and the slots
 * open the same block by name beside the sender and reader.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/little_endian.h"
#include "platform/named_memory.h"
#include "platform/named_mutex.h"
#include "platform/window_messages.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_get.h"
#include "plugmsg/plug_msg_send.h"
#include "plugmsg/plug_send_thread.h"
#include "plugmsg/split_plug_msg.h"
#include "test_support/log_capture.h"
#include "test_support/runtime_dir_env.h"

namespace {

struct Record {
  int32_t kind;
  std::string text;
};

class PlugMsgQueueTest : public RuntimeDirEnv {
 protected:
  // A sender that counts its broadcasts instead of sending them.
  std::unique_ptr<TPlugMsgSend> Sender() {
    // The callback holds a pointer to the fixture, so a sender must be gone before the fixture is.
    // Test bodies keep theirs in locals, which end first.
    return std::make_unique<TPlugMsgSend>(log_.To(),
                                          [this](uint32_t message, int64_t wparam, int64_t lparam) {
                                            broadcasts_.push_back({message, wparam, lparam});
                                          });
  }
  std::unique_ptr<TPlugMsgGet> Reader() { return std::make_unique<TPlugMsgGet>(log_.To()); }
  // Get removes what it returns, so this leaves the queue empty and the vector in reading order,
  // newest record first.
  static std::vector<Record> Drain(TPlugMsgGet& reader) {
    std::vector<Record> out;
    Record r;
    while (reader.Get(r.kind, r.text)) out.push_back(r);
    return out;
  }
  // The block as another writer of the user sees it.
  static std::unique_ptr<platform::NamedMemory> Raw() {
    // Opening a block that already exists keeps its contents: tests read through this view the
    // count a sender has just written.
    return platform::NamedMemory::Create(kPlugMsgMapName, kPlugQueueSize);
  }

  struct Broadcast {
    uint32_t message;
    int64_t wparam, lparam;
  };
  LogCapture log_;
  std::vector<Broadcast> broadcasts_;
};

TEST_F(PlugMsgQueueTest, RecordsComeBackNewestFirstWithTheirLimits) {
  struct Case {
    const char* name;
    std::vector<std::string> sent;
    std::vector<std::string> read;  // in the order Get gives them
  };
  // Longer than the 1024 bytes a slot's text can hold, so that the cut shows.
  const std::string long_text(1500, 'x');
  std::vector<std::string> hundred_and_one;
  for (int i = 0; i <= 100; ++i) hundred_and_one.push_back("r" + std::to_string(i));
  // The 101st replaces the oldest (slot 0): read last, with the new text.
  std::vector<std::string> hundred_read;
  // r0 is missing because r100 took its slot. Reading runs from the last slot down, giving r99 to
  // r1 and then r100 from slot 0.
  for (int i = 99; i >= 1; --i) hundred_read.push_back("r" + std::to_string(i));
  hundred_read.push_back("r100");
  const Case cases[] = {
      {"three", {"a", "b", "c"}, {"c", "b", "a"}},
      {"one more than the slots", hundred_and_one, hundred_read},
      {"a long text is cut", {long_text}, {std::string(1024, 'x')}},
      {"an empty text", {""}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = Reader();
    auto sender = Sender();
    ASSERT_TRUE(reader->Mapped());
    // The list outlives a case, so it is cleared for the size check below to count this case's
    // sends alone.
    broadcasts_.clear();
    for (const auto& t : c.sent) EXPECT_TRUE(sender->Send(pmMailItem, t));
    EXPECT_EQ(broadcasts_.size(), c.sent.size());
    auto raw = Raw();
    // The count stops at the number of slots: 101 sends leave 100, while three leave 3.
    EXPECT_EQ(platform::le::GetI32(raw->data() + kPlugCount),
              std::min<int32_t>(static_cast<int32_t>(c.sent.size()), kPlugSlotCount));
    const auto got = Drain(*reader);
    ASSERT_EQ(got.size(), c.read.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, pmMailItem) << i;
      EXPECT_EQ(got[i].text, c.read[i]) << i;
    }
  }
  for (const auto& b : broadcasts_) {
    EXPECT_EQ(b.message, platform::RegisterWindowMessage(kPlugWmMessageName));
    // Both parameters are zero: the broadcast carries no record, it just tells receivers to look
    // in the block.
    EXPECT_EQ(b.wparam, 0);
    EXPECT_EQ(b.lparam, 0);
  }
}

// Any process of the user can write the block: the reader keeps a slot's
// Length inside the slot and mends a Count outside 0..100.
TEST_F(PlugMsgQueueTest, AForeignWritersFieldsAreKeptInBounds) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t length;  // of slot count - 1
    bool got;
    size_t text_size;
  };
  // Length 5,000 is cut to 1024, -7 becomes 0 and 1,024 fits exactly, all still giving a record. A
  // count of 5,000 or -1 gives none, whatever the length.
  const Case cases[] = {
      {"length 5,000", 2, 5000, true, 1024}, {"length -7", 2, -7, true, 0},
      {"length 1,024", 1, 1024, true, 1024}, {"count 5,000", 5000, 3, false, 0},
      {"count -1", -1, 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = Reader();
    auto raw = Raw();
    uint8_t* block = raw->data();
    // Filling the block with a nonzero byte gives the slots text to return, so the size of the
    // result depends on how Get bounds the length.
    for (size_t i = 0; i < kPlugQueueSize; ++i) block[i] = 'y';
    platform::le::PutI32(block + kPlugCount, c.count);
    // The test's own write must stay in the block too: a count of 5,000 would address slot 4999,
    // and -1 slot -2.
    if (c.count >= 1 && c.count <= kPlugSlotCount)
      platform::le::PutI32(block + (c.count - 1) * kPlugSlotSize + kPlugSlotLength, c.length);
    log_.Clear();
    // Neither start value is one a failed Get may leave: it has to set kind to 0 and empty the
    // text.
    int32_t kind = -1;
    std::string text = "old";
    EXPECT_EQ(reader->Get(kind, text), c.got);
    EXPECT_EQ(text.size(), c.text_size);
    if (!c.got) {
      // The damaged queue is emptied, with a log line, and works again.
      EXPECT_EQ(kind, 0);
      const std::vector<std::string> lines = log_.Lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("damaged queue"), std::string::npos);
      EXPECT_EQ(platform::le::GetI32(block + kPlugCount), 0);
      auto sender = Sender();
      ASSERT_TRUE(sender->Send(pmMailItem, "after"));
      EXPECT_TRUE(reader->Get(kind, text));
      EXPECT_EQ(text, "after");
    }
  }
}

TEST_F(PlugMsgQueueTest, ASenderFindingADamagedCountWritesInsideTheBlock) {
  auto sender = Sender();
  auto raw = Raw();
  // The sender takes the impossible count for an empty queue, so the record goes in as the first
  // and the count becomes 1, not 5,001.
  platform::le::PutI32(raw->data() + kPlugCount, 5000);
  ASSERT_TRUE(sender->Send(pmMailItem, "fresh"));
  EXPECT_EQ(platform::le::GetI32(raw->data() + kPlugCount), 1);
  auto reader = Reader();
  const auto got = Drain(*reader);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "fresh");
}

// A peer that holds the mutex and hangs costs the sender one record, not
// its thread: no write, no broadcast, a log line.
TEST_F(PlugMsgQueueTest, ASenderGivesUpOnAMutexHeldTooLong) {
  auto sender = Sender();
  // A short wait keeps the test quick, as Send has to use it up before it gives up.
  sender->MutexWaitMs = 100;
  auto held = platform::NamedMutex::Create(kPlugMutexName);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->Lock(0));
  bool sent = true;
  std::thread t([&] { sent = sender->Send(pmMailItem, "blocked"); });
  // The mutex stays held until the thread has ended, so Send cannot get it late. The join also
  // makes the thread's write to sent visible here.
  t.join();
  held->Unlock();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(broadcasts_.empty());
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("not had in time"), std::string::npos);
  auto raw = Raw();
  EXPECT_EQ(platform::le::GetI32(raw->data() + kPlugCount), 0);
}

// Each record is in the queue when Add returns; the worker's broadcasts
// cover them, a few for the lot rather than one each.
TEST_F(PlugMsgQueueTest, TheSenderWorkerWritesEveryRecordInOrderAndBroadcastsOnOneThread) {
  std::shared_ptr<TPlugMsgSend> sender = Sender();
  auto reader = Reader();
  {
    TPlugSendThread worker(sender);
    // Building the worker starts no thread; the count rises to 1 with the records added below and
    // stays there for all 50.
    EXPECT_EQ(TPlugSendThread::RunningCount(), 0);
    for (int i = 0; i < 50; ++i) worker.Add(pmMailItem, "m" + std::to_string(i));
    EXPECT_EQ(TPlugSendThread::RunningCount(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (worker.Pending() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(worker.Pending(), 0u);
  }
  // The worker's destructor has ended its thread, so the broadcast list can be read from here
  // without a lock.
  EXPECT_EQ(TPlugSendThread::RunningCount(), 0);
  EXPECT_GE(broadcasts_.size(), 1u);
  EXPECT_LE(broadcasts_.size(), 50u);
  const auto got = Drain(*reader);
  ASSERT_EQ(got.size(), 50u);
  // Newest first turns the order round: index 0 holds m49 and index 49 holds m0.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i].text, "m" + std::to_string(49 - i));
}

TEST_F(PlugMsgQueueTest, TheSenderWorkerSendsWhatIsQueuedBeforeItEnds) {
  std::shared_ptr<TPlugMsgSend> sender = Sender();
  auto reader = Reader();
  {
    TPlugSendThread worker(sender);
    // Nothing waits for Pending here, so the destructor runs straight after the last Add. Twenty
    // records fit in the slots, so none is replaced and all must be read back.
    for (int i = 0; i < 20; ++i) worker.Add(pmMailItem, "q" + std::to_string(i));
  }
  EXPECT_EQ(Drain(*reader).size(), 20u);
}

TEST(SplitPlugMsgTest, SplitsTheThreeFieldsOrRefuses) {
  struct Case {
    std::string text;
    bool ok;
    const char* entry;
    const char* folder;
    int32_t count;
  };
  // Some literals are split before the count because a hex escape takes in every hex digit after
  // it: \x02 followed directly by 3 would be the single character 0x23.
  const Case cases[] = {
      {"00AB\x01\x02Inbox\x01\x02"
       "3",
       true, "00AB", "Inbox", 3},
      {"00AB\x01\x02\x01\x02"
       "0",
       true, "00AB", "", 0},
      {"00AB\x01\x02Sub\x01folder\x01\x02"
       "12",
       true, "00AB", "Sub\x01folder", 12},
      {"00AB\x01\x02Inbox\x01\x02x", false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02", false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02"
       "3x",
       false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02-1", false, "", "", 0},
      // No message holds more attachments than the bound.
      {"00AB\x01\x02Inbox\x01\x02" + std::to_string(kPlugMaxAttachCount), true, "00AB", "Inbox",
       kPlugMaxAttachCount},
      {"00AB\x01\x02Inbox\x01\x02" + std::to_string(kPlugMaxAttachCount + 1), false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02"
       "2147483647",
       false, "", "", 0},
      {"00AB\x01\x02Inbox", false, "", "", 0},
      {"00AB", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The outputs start with values no case expects, so a refusal must clear both strings and set
    // the count to 0 instead of leaving them untouched.
    std::string entry = "e", folder = "f";
    int32_t count = 99;
    EXPECT_EQ(SplitPlugMsg(c.text, entry, folder, count), c.ok);
    EXPECT_EQ(entry, c.entry);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
