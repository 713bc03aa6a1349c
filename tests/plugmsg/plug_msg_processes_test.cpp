// The queue between two processes: one block, one mutex, the broadcast.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_get.h"
#include "plugmsg/plug_msg_send.h"
#include "test_support/runtime_dir_env.h"

namespace {

class PlugMsgProcessesTest : public RuntimeDirEnv {};

// The reader opens the block first (and empties it); a sender in another
// process opens the same block without emptying it, writes three records and
// broadcasts; the reader, woken by the broadcast, takes them newest first.
TEST_F(PlugMsgProcessesTest, AnotherProcessesRecordsAndBroadcastsReachTheReader) {
  TPlugMsgGet reader;
  ASSERT_TRUE(reader.Mapped());
  const uint32_t plug_message = platform::RegisterWindowMessage(kPlugWmMessageName);
  int woken = 0;
  auto receiver = platform::MessageReceiver::Open([&](uint32_t message, int64_t, int64_t) {
    if (message == plug_message) ++woken;
    return int64_t{0};
  });
  ASSERT_TRUE(receiver);

  const pid_t child = Fork([] {
    TPlugMsgSend sender;
    if (!sender.Mapped()) return 2;
    for (const char* t : {"one", "two", "three"})
      if (!sender.Send(pmMailItem, t)) return 3;
    return 0;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (woken < 3 && std::chrono::steady_clock::now() < deadline)
    receiver->Serve(std::chrono::milliseconds(200));
  EXPECT_EQ(Join(child), 0);
  EXPECT_EQ(woken, 3);

  std::vector<std::string> got;
  int32_t kind = 0;
  std::string text;
  while (reader.Get(kind, text)) got.push_back(text);
  EXPECT_EQ(got, (std::vector<std::string>{"three", "two", "one"}));
}

// Records written while the reader's process is away stay in the block for
// as long as a sender holds it; the process that opens it then reads them.
TEST_F(PlugMsgProcessesTest, RecordsWaitForAReaderThatOpensLater) {
  TPlugMsgSend sender({}, [](uint32_t, int64_t, int64_t) {});
  ASSERT_TRUE(sender.Send(pmMailItem, "early"));
  const pid_t child = Fork([] {
    TPlugMsgGet reader;
    int32_t kind = 0;
    std::string text;
    if (!reader.Get(kind, text)) return 2;
    if (text != "early" || kind != pmMailItem) return 3;
    return reader.Get(kind, text) ? 4 : 0;
  });
  EXPECT_EQ(Join(child), 0);
}

}  // namespace
