// StandInReceiver: a receiver of broadcasts in the message socket folder
// (platform/window_messages.h) under a name of the test's choosing, run by a
// thread of the test's process. It counts the connections it takes. An
// answering one replies to each request as a window would; a silent one
// takes every connection and never answers, as a hung process of the user
// does, until Release, which closes what it holds and every later
// connection at once.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime_folder.h"

class StandInReceiver {
 public:
  enum class Kind { kAnswering, kSilent };

  // name: the socket's name in the folder (digits, not this process's id).
  StandInReceiver(Kind kind, const std::string& name) : kind_(kind) {
    path_ = platform::MessageSocketFolder() + name;
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || pipe(stop_) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 64) != 0)
      return;
    ok_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  ~StandInReceiver() {
    if (thread_.joinable()) {
      char c = 's';
      [[maybe_unused]] ssize_t n = write(stop_[1], &c, 1);
      thread_.join();
    }
    for (int c : held_) close(c);
    if (fd_ >= 0) close(fd_);
    for (int p : stop_)
      if (p >= 0) close(p);
    unlink(path_.c_str());
  }
  StandInReceiver(const StandInReceiver&) = delete;
  StandInReceiver& operator=(const StandInReceiver&) = delete;

  bool ok() const { return ok_; }
  int Connections() const { return connections_.load(); }
  void Release() {
    released_.store(true);
    std::lock_guard lock(mu_);
    for (int c : held_) close(c);
    held_.clear();
  }

 private:
  void Run() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      connections_.fetch_add(1);
      if (kind_ == Kind::kAnswering) {
        Answer(c);
        close(c);
        continue;
      }
      std::lock_guard lock(mu_);
      if (released_.load())
        close(c);
      else
        held_.push_back(c);
    }
  }
  // Reads the request ("DSWM", name length, name, two int64) and replies.
  static void Answer(int c) {
    uint8_t head[8];
    if (!ReadAll(c, head, sizeof head)) return;
    const uint32_t length = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
                            static_cast<uint32_t>(head[6]) << 16 |
                            static_cast<uint32_t>(head[7]) << 24;
    std::vector<uint8_t> rest(length + 16);
    if (!ReadAll(c, rest.data(), rest.size())) return;
    const uint8_t reply[8] = {};
    [[maybe_unused]] ssize_t n = send(c, reply, sizeof reply, MSG_NOSIGNAL);
  }
  static bool ReadAll(int c, uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t r = recv(c, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  Kind kind_;
  std::string path_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::atomic<int> connections_{0};
  std::atomic<bool> released_{false};
  std::mutex mu_;
  std::vector<int> held_;
  std::thread thread_;
};
