// Registered window messages and their broadcast between the processes of
// one user.
//
// RegisterWindowMessage gives a number per name (the same number for the
// same name within the process, from 0xC000 up); across processes the name
// is what travels. A process that receives broadcasts opens a
// MessageReceiver: a Unix stream socket named after its process id in the
// message socket folder (platform/runtime_folder.h). BroadcastMessage sends
// to every socket there but the sender's own, one after the other, and waits
// for each reply at most kReplyTimeoutMs; a socket nobody listens on any more
// (its process died) is skipped and removed. A sender that broadcasts again
// and again while changes keep coming (a burst) hands every broadcast of the
// burst one BroadcastBurst: a receiver that did not reply to one of them is
// not tried again in the rest of the burst, so a hung receiver costs the
// burst one wait, not one per broadcast.
//
// Wire format, little-endian: the request is "DSWM", the name's length
// (uint32, 1 to kMaxNameLength), the name's bytes, wParam (int64) and lParam
// (int64); the reply is the handler's result (int64). A receiver accepts only
// peers of its own user (SO_PEERCRED), and a sender only talks to listeners
// of its own user.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kMaxMessageNameLength = 255;
inline constexpr int kReplyTimeoutMs = 5000;

// 0 for an empty or too long name.
uint32_t RegisterWindowMessage(std::string_view name);
// The name registered for a number; "" when none.
std::string RegisteredMessageName(uint32_t message);

// The receivers that did not reply to a broadcast of one burst. Used by one
// thread at a time.
class BroadcastBurst {
 public:
  bool Skips(const std::string& socket) const { return skipped_.count(socket) != 0; }
  void Skip(const std::string& socket) { skipped_.insert(socket); }
  size_t Skipped() const { return skipped_.size(); }
  // The burst is over: every receiver is tried again.
  void Clear() { skipped_.clear(); }

 private:
  std::set<std::string> skipped_;
};

// Sends the message to every receiver of this user but this process's own
// (SendMessage to HWND_BROADCAST) and returns how many replied. With a
// burst, the receivers it lists are left out and the ones that do not reply
// now are added to it.
int BroadcastMessage(uint32_t message, int64_t wparam, int64_t lparam,
                     BroadcastBurst* burst = nullptr);

class MessageReceiver {
 public:
  using Handler = std::function<int64_t(uint32_t message, int64_t wparam, int64_t lparam)>;

  // Listens on this process's socket (a stale one of the same id is
  // replaced). Null on failure, with a log line.
  static std::unique_ptr<MessageReceiver> Open(Handler handler);
  ~MessageReceiver();
  MessageReceiver(const MessageReceiver&) = delete;
  MessageReceiver& operator=(const MessageReceiver&) = delete;

  // Handles the broadcasts that arrive, waiting up to max_wait for the first
  // one; returns how many were handled. The wait also ends when wake_fd (a
  // descriptor of the caller's, -1 none) becomes readable, so that a loop
  // that serves other work as well (QueueDispatcher::WakeFd) serves it at
  // once. Call from one thread (the main one).
  int Serve(std::chrono::milliseconds max_wait, int wake_fd = -1);

  // The listening socket, for an event loop that watches it.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  MessageReceiver(int fd, std::string path, Handler handler)
      : fd_(fd), path_(std::move(path)), handler_(std::move(handler)) {}

 private:
  // Reads one request from a connected peer, runs the handler, replies.
  bool HandleConnection(int conn);

  int fd_;
  std::string path_;
  Handler handler_;
};

}  // namespace platform
