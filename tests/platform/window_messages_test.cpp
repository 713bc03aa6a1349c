#include "platform/window_messages.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/little_endian.h"
#include "platform/main_dispatcher.h"
#include "platform/runtime_folder.h"
#include "test_support/log_capture.h"
#include "test_support/runtime_dir_env.h"

namespace {

using platform::BroadcastMessage;
using platform::MessageReceiver;
using platform::RegisterWindowMessage;

struct Received {
  std::string name;
  int64_t wparam = 0;
  int64_t lparam = 0;
};

class WindowMessagesTest : public RuntimeDirEnv {
 protected:
  std::unique_ptr<MessageReceiver> OpenReceiver() {
    return MessageReceiver::Open([this](uint32_t message, int64_t wparam, int64_t lparam) {
      received_.push_back({platform::RegisteredMessageName(message), wparam, lparam});
      return int64_t{0};
    });
  }
  // Serves until the child has ended; its exit code.
  static int ServeUntilExit(MessageReceiver& receiver, pid_t child) {
    for (;;) {
      receiver.Serve(std::chrono::milliseconds(20));
      int status = 0;
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (done < 0) return -1;
    }
  }
  // A request as the wire format lays it out.
  static std::vector<uint8_t> Request(const std::string& name, uint32_t length_field) {
    std::vector<uint8_t> r(8 + name.size() + 16);
    std::memcpy(r.data(), "DSWM", 4);
    platform::le::Put32(&r[4], length_field);
    std::memcpy(&r[8], name.data(), name.size());
    platform::le::Put64(&r[8 + name.size()], 11);
    return r;
  }
  // Connects to path, sends bytes, and tells whether a reply came.
  static bool SendRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool replied = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      uint8_t reply[8];
      replied = recv(fd, reply, sizeof reply, MSG_WAITALL) == 8;
    }
    close(fd);
    return replied;
  }

  std::vector<Received> received_;
};

TEST_F(WindowMessagesTest, ANameGetsOneNumberForTheProcess) {
  const uint32_t a = RegisterWindowMessage("Test Message A");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("Test Message A"), a);
  EXPECT_NE(RegisterWindowMessage("Test Message B"), a);
  EXPECT_EQ(platform::RegisteredMessageName(a), "Test Message A");
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(std::string(300, 'x')), 0u);
}

TEST_F(WindowMessagesTest, ABroadcastCarriesTheNameAndBothParametersAndWaitsForTheReply) {
  auto receiver = OpenReceiver();
  ASSERT_TRUE(receiver);
  pid_t child = Fork([] {
    const uint32_t number = RegisterWindowMessage("Test Broadcast");
    return BroadcastMessage(number, -7, int64_t{1} << 40);
  });
  EXPECT_EQ(ServeUntilExit(*receiver, child), 1);  // one receiver replied
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].name, "Test Broadcast");
  EXPECT_EQ(received_[0].wparam, -7);
  EXPECT_EQ(received_[0].lparam, int64_t{1} << 40);
}

TEST_F(WindowMessagesTest, ABroadcastSkipsTheSendersOwnSocketAndRemovesStaleOnes) {
  auto receiver = OpenReceiver();
  ASSERT_TRUE(receiver);
  // A socket whose process is gone: bound, never listened on.
  const std::string stale = platform::MessageSocketFolder() + "999999999";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);

  EXPECT_EQ(BroadcastMessage(RegisterWindowMessage("Test Own"), 1, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ(receiver->Serve(std::chrono::milliseconds(0)), 0);
  EXPECT_TRUE(received_.empty());
}

TEST_F(WindowMessagesTest, MalformedRequestsAreDroppedAndTheReceiverGoesOn) {
  auto receiver = OpenReceiver();
  ASSERT_TRUE(receiver);
  const std::string path = receiver->path();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"name length beyond the limit", Request("x", 100000)},
      {"name length 0", Request("", 0)},
      {"truncated parameters",
       [] {
         auto r = Request("abc", 3);
         r.resize(12);
         return r;
       }()},
      {"wrong magic",
       [] {
         auto r = Request("abc", 3);
         r[0] = 'X';
         return r;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t child = Fork([&] { return SendRaw(path, c.bytes) ? 1 : 0; });
    EXPECT_EQ(ServeUntilExit(*receiver, child), 0);
  }
  EXPECT_TRUE(received_.empty());
  pid_t child = Fork([&] { return SendRaw(path, Request("Good", 4)) ? 1 : 0; });
  EXPECT_EQ(ServeUntilExit(*receiver, child), 1);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].name, "Good");
}

// Only a root process can become another user; the folders are opened to
// that user so that the socket's peer check is what refuses it.
TEST_F(WindowMessagesTest, ABroadcastFromAnotherUsersSocketIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as the user nobody";
  auto receiver = OpenReceiver();
  ASSERT_TRUE(receiver);
  const std::string path = receiver->path();
  ASSERT_EQ(chmod(SharedFolder().c_str(), 0711), 0);
  ASSERT_EQ(chmod((SharedFolder() + "win").c_str(), 0711), 0);
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  pid_t child = Fork([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
    return SendRaw(path, Request("Zelmar External Exit", 20)) ? 1 : 0;
  });
  LogCapture capture;
  platform::SetIpcLog(capture.To());
  const int code = ServeUntilExit(*receiver, child);
  platform::SetIpcLog({});
  const std::vector<std::string> log = capture.Lines();
  chmod(SharedFolder().c_str(), 0700);
  EXPECT_EQ(code, 0) << "3: could not become nobody; 1: the receiver replied";
  EXPECT_TRUE(received_.empty());
  // The connection reached the receiver and its peer check turned it away.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "[Messages] refused a message from another user");
}

// A receiver that takes the connection and never answers costs the sender
// one bounded wait, not a hang.
TEST_F(WindowMessagesTest, AReceiverThatNeverRepliesIsGivenUp) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string folder = platform::MessageSocketFolder();
  pid_t child = Fork([&] {
    const std::string path = folder + std::to_string(getpid());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)
      return 1;
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) return 1;
    for (;;) pause();
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(BroadcastMessage(RegisterWindowMessage("Test Silent"), 0, 0), 0);
  kill(child, SIGKILL);
  Join(child);
  close(ready[0]);
  close(ready[1]);
}

// A program without an event loop waits for messages and for the calls its
// workers hand the main thread in one poll: a worker's call ends the wait
// at once, and the call runs in the same round. (A wait that heard only the
// socket would sit out its whole time for every call.)
TEST_F(WindowMessagesTest, AWaitForMessagesEndsWhenAWorkerHandsTheMainThreadACall) {
  auto receiver = OpenReceiver();
  ASSERT_TRUE(receiver);
  auto dispatcher = std::make_shared<platform::QueueDispatcher>();
  ASSERT_GE(dispatcher->WakeFd(), 0);
  platform::InstallMainDispatcher(dispatcher);
  constexpr auto kLongWait = std::chrono::seconds(20);
  std::atomic<int> ran{0};
  std::atomic<bool> worker_done{false};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) platform::Synchronize([&] { ran.fetch_add(1); });
    worker_done.store(true);
  });
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    receiver->Serve(kLongWait, dispatcher->WakeFd());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, kLongWait) << "round " << round;
    dispatcher->RunPending();
  }
  worker.join();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_TRUE(worker_done.load());
  EXPECT_TRUE(received_.empty());
  // A message still ends the wait, and nothing was left signalled.
  std::thread sender([&] { SendRaw(receiver->path(), Request("Test Wake", 9)); });
  EXPECT_EQ(receiver->Serve(kLongWait, dispatcher->WakeFd()), 1);
  sender.join();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].name, "Test Wake");
  platform::InstallMainDispatcher(nullptr);
}

}  // namespace
