// OutlookHostProcessTest: runs deskseek-outlook-host for one test with its
// own registry store and runtime folder (so its queue, mutex and message
// sockets are the test's own), writes its commands and reads its report
// lines, serving the broadcasts that reach the test process meanwhile and
// counting those of "Zelmar WM Plug Msg". OutlookHostTest
// (outlook_host_test.h) reads the add-in queue as well.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/window_messages.h"
#include "plugmsg/plug_msg_format.h"
#include "test_support/runtime_dir_env.h"

inline const std::string kHost = std::string(DESKSEEK_BIN_DIR) + "/deskseek-outlook-host";
inline const std::string kAddInLibrary = std::string(DESKSEEK_BIN_DIR) + "/libZMOffPlug.so";

// Two stores: the first with an Inbox (and a subfolder), an Outbox (and a
// child), and a contacts folder with a mail folder below it; the second
// with one subfolder.
inline const char* kTwoStores =
    "[Personal Folders]\n"
    "[Personal Folders/Inbox]\n"
    "[Personal Folders/Inbox/Sub]\n"
    "[Personal Folders/Outbox]\noutbox=1\n"
    "[Personal Folders/Outbox/Child]\n"
    "[Personal Folders/Contacts]\ntype=contact\n"
    "[Personal Folders/Contacts/Mailish]\n"
    "[Personal Folders/Calendar]\ntype=calendar\n"
    "[Archive]\n"
    "[Archive/Old]\n";

class OutlookHostProcessTest : public RuntimeDirEnv {
 protected:
  void SetUp() override {
    RuntimeDirEnv::SetUp();
    // A host that has ended reads no more: a write to it fails (EPIPE)
    // instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    platform::ResetRegistryCaches();
    plug_msg_ = platform::RegisterWindowMessage(kPlugWmMessageName);
    receiver_ = platform::MessageReceiver::Open([this](uint32_t m, int64_t w, int64_t l) {
      if (m == plug_msg_) {
        ++broadcasts_;
        if (w != 0 || l != 0) ++odd_broadcasts_;
      }
      return int64_t{0};
    });
    ASSERT_TRUE(receiver_);
  }
  void TearDown() override {
    Stop();
    receiver_.reset();
    unsetenv("DESKSEEK_REGISTRY");
    platform::ResetRegistryCaches();
    RuntimeDirEnv::TearDown();
  }

  // Runs the host with args to its end; its exit code.
  int RunHost(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kHost.c_str(), argv.data());
      _exit(127);
    }
    return Join(pid);
  }

  void Install() { ASSERT_EQ(RunHost({"--install", kAddInLibrary}), 0); }

  std::string WriteModel(const std::string& text) {
    const std::string path = tmp_.str() + "model.ini";
    std::ofstream(path) << text;
    return path;
  }

  // Starts the host over the model with extra arguments and waits for
  // "ready".
  void Start(const std::string& model_text, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{kHost, "--model", WriteModel(model_text)};
    args.insert(args.end(), extra.begin(), extra.end());
    Launch(args);
  }

  // Starts the host over an Outlook data file and waits for "ready".
  void StartPst(const std::string& pst) { Launch({kHost, "--pst", pst}); }

  // Starts the host with Args (Args[0] its path), its standard input and
  // output on pipes of this process, and waits for "ready".
  void Launch(std::vector<std::string> Args) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : Args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(kHost.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
    ASSERT_TRUE(WaitFor("ready"));
  }

  // The one item "state" lists: its folder path and entry id.
  std::pair<std::string, std::string> OnlyItem() {
    Send("state");
    EXPECT_TRUE(WaitFor("state "));
    auto items = Lines("item ");
    EXPECT_EQ(items.size(), 1u);
    if (items.empty()) return {};
    const std::string item = items[0].substr(5);
    return {item.substr(0, item.rfind(' ')), item.substr(item.rfind(' ') + 1)};
  }
  // A folder path as a command word.
  static std::string PathArg(std::string path) {
    for (char& c : path)
      if (c == ' ') c = '|';
    return path;
  }

  void Send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(write(to_host_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }

  // Reads lines (serving broadcasts) until one starts with prefix; false at
  // the deadline or the end of the output.
  bool WaitFor(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (; seen_ < lines_.size(); ++seen_)
        if (lines_[seen_].rfind(prefix, 0) == 0) {
          ++seen_;
          return true;
        }
      if (std::chrono::steady_clock::now() > deadline || from_host_ < 0) return false;
      pollfd fds[2] = {{from_host_, POLLIN, 0}, {receiver_->fd(), POLLIN, 0}};
      poll(fds, 2, 50);
      if (fds[1].revents) receiver_->Serve(std::chrono::milliseconds(0));
      if (fds[0].revents) {
        char buf[4096];
        ssize_t n = read(from_host_, buf, sizeof buf);
        if (n <= 0) {
          close(from_host_);
          from_host_ = -1;
          continue;
        }
        partial_.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
          lines_.push_back(partial_.substr(0, nl));
          partial_.erase(0, nl + 1);
        }
      }
    }
  }

  // Serves broadcasts until cond holds or the deadline passes.
  template <typename Cond>
  bool ServeUntil(Cond cond, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      receiver_->Serve(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The lines that start with prefix, read so far.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  // The advised folders as "state" reports them.
  std::vector<std::string> Advised() {
    const size_t from = lines_.size();
    Send("state");
    EXPECT_TRUE(WaitFor("state "));
    std::vector<std::string> out;
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].rfind("advised ", 0) == 0) out.push_back(lines_[i].substr(8));
    return out;
  }

  // Sends "shutdown" and waits for the host's exit code.
  int Stop() {
    if (pid_ <= 0) return -1;
    if (to_host_ >= 0) {
      // A host that a test's own "shutdown" ended may be gone already.
      const std::string l = "shutdown\n";
      const ssize_t n = Lines("bye").empty() ? write(to_host_, l.data(), l.size()) : 0;
      EXPECT_TRUE(n >= 0 || errno == EPIPE);
      close(to_host_);
      to_host_ = -1;
    }
    WaitFor("bye");
    if (from_host_ >= 0) close(from_host_);
    from_host_ = -1;
    int rc = Join(pid_);
    pid_ = -1;
    return rc;
  }

  static std::string Record(const std::string& entry_id, const std::string& folder, int count) {
    return entry_id + "\x01\x02" + folder + "\x01\x02" + std::to_string(count);
  }
  // The entry id of the last "added" line.
  std::string LastAdded() const {
    auto added = Lines("added ");
    return added.empty() ? "" : added.back().substr(added.back().rfind(' ') + 1);
  }

  uint32_t plug_msg_ = 0;
  int broadcasts_ = 0;
  int odd_broadcasts_ = 0;
  std::unique_ptr<platform::MessageReceiver> receiver_;
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  size_t seen_ = 0;
};
