// The add-in's sender against receivers of the user that do not answer: a
// burst of records costs one wait on such a receiver, not one per record;
// a sender killed before its worker broadcast leaves every record it wrote
// in the queue; the end of the sender waits out about one broadcast. The
// broadcasts are the platform's own, to stand-in receivers in the message
// socket folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_get.h"
#include "plugmsg/plug_msg_send.h"
#include "plugmsg/plug_send_thread.h"
#include "test_support/runtime_dir_env.h"
#include "test_support/stand_in_receiver.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// One broadcast's longest wait on one receiver.
constexpr auto kOneWait = std::chrono::milliseconds(platform::kReplyTimeoutMs);

class PlugSendThreadTest : public RuntimeDirEnv {
 protected:
  static std::set<std::string> Drain(TPlugMsgGet& reader) {
    std::set<std::string> out;
    int32_t kind = 0;
    std::string text;
    while (reader.Get(kind, text)) out.insert(text);
    return out;
  }
  static std::set<std::string> Texts(int n) {
    std::set<std::string> out;
    for (int i = 0; i < n; ++i) out.insert("item " + std::to_string(i));
    return out;
  }
  // A hung receiver and an answering one in the socket folder.
  bool OpenReceivers() {
    hung_ = std::make_unique<StandInReceiver>(StandInReceiver::Kind::kSilent, "1");
    window_ = std::make_unique<StandInReceiver>(StandInReceiver::Kind::kAnswering, "2");
    return hung_->ok() && window_->ok();
  }
  static void AddItems(TPlugSendThread& worker, int n) {
    for (int i = 0; i < n; ++i) worker.Add(pmMailItem, "item " + std::to_string(i));
  }
  // n records from one worker (ended at once after them, or once it is
  // done): the hung receiver is asked once, the answering one gets one
  // broadcast or two, all in less than a wait per record, and every record
  // is in the queue.
  void ExpectABurstCostsOneWait(const std::shared_ptr<TPlugMsgSend>& sender, TPlugMsgGet& reader,
                                int n, bool end_at_once) {
    const auto start = Clock::now();
    {
      TPlugSendThread worker(sender);
      AddItems(worker, n);
      if (!end_at_once) {
        ASSERT_TRUE(WaitDone(worker, n * kOneWait + seconds(30)));
      }
    }
    EXPECT_EQ(TPlugSendThread::RunningCount(), 0);
    EXPECT_LT(Clock::now() - start, n * kOneWait);
    EXPECT_EQ(hung_->Connections(), 1);
    EXPECT_GE(window_->Connections(), 1);
    EXPECT_LE(window_->Connections(), 2);
    EXPECT_EQ(Drain(reader), Texts(n));
  }
  static bool WaitDone(const TPlugSendThread& worker, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (worker.Pending() != 0) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::unique_ptr<StandInReceiver> hung_, window_;
};

// Six records while a receiver hangs: it is asked once, the answering
// receiver gets one broadcast or two, and every record is in the queue. One
// broadcast per record would ask the hung receiver six times and take six
// waits.
TEST_F(PlugSendThreadTest, AHungReceiverCostsABurstOneWaitNotOnePerRecord) {
  ASSERT_TRUE(OpenReceivers());
  TPlugMsgGet reader;
  auto sender = std::make_shared<TPlugMsgSend>();
  ExpectABurstCostsOneWait(sender, reader, 6, false);

  // The burst is over: the next record's broadcast asks the hung receiver
  // again.
  {
    TPlugSendThread worker(sender);
    worker.Add(pmMailItem, "later");
    ASSERT_TRUE(WaitDone(worker, kOneWait + seconds(30)));
  }
  EXPECT_EQ(hung_->Connections(), 2);
  EXPECT_EQ(Drain(reader), std::set<std::string>{"later"});
}

// A host killed while its worker waits on a hung receiver: every record an
// event wrote is in the queue, none was only in the worker's hands.
TEST_F(PlugSendThreadTest, ASenderKilledBeforeItsBroadcastsLeavesEveryRecordItWrote) {
  StandInReceiver hung(StandInReceiver::Kind::kSilent, "1");
  ASSERT_TRUE(hung.ok());
  TPlugMsgGet reader;  // holds the block while the child goes
  ASSERT_TRUE(reader.Mapped());
  constexpr int kRecords = 50;
  const pid_t child = Fork([] {
    auto sender = std::make_shared<TPlugMsgSend>();
    auto worker = std::make_unique<TPlugSendThread>(sender);
    AddItems(*worker, kRecords);
    _exit(0);  // as a kill: no destructor, no worker join
    return 0;
  });
  EXPECT_EQ(Join(child), 0);
  EXPECT_EQ(Drain(reader), Texts(kRecords));
}

// The end of the sender while a receiver hangs: the broadcast under way
// ends, the one still owed leaves the hung receiver out, and the end comes
// after about one wait, not one per record.
TEST_F(PlugSendThreadTest, TheEndWithAHungReceiverWaitsAboutOneBroadcast) {
  ASSERT_TRUE(OpenReceivers());
  TPlugMsgGet reader;
  auto sender = std::make_shared<TPlugMsgSend>();
  ExpectABurstCostsOneWait(sender, reader, 20, true);
}

// A burst's receivers that did not reply are left out of its later
// broadcasts; a broadcast without a burst asks every receiver.
TEST_F(PlugSendThreadTest, ABroadcastBurstLeavesOutTheReceiversThatDidNotReply) {
  ASSERT_TRUE(OpenReceivers());
  hung_->Release();  // it takes and closes: no reply, and no wait
  const uint32_t message = platform::RegisterWindowMessage(kPlugWmMessageName);
  platform::BroadcastBurst burst;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::BroadcastMessage(message, 0, 0, &burst), 1);
  EXPECT_EQ(burst.Skipped(), 1u);
  EXPECT_EQ(hung_->Connections(), 1);
  EXPECT_EQ(window_->Connections(), 3);
  EXPECT_EQ(platform::BroadcastMessage(message, 0, 0), 1);
  EXPECT_EQ(hung_->Connections(), 2);
}

}  // namespace
