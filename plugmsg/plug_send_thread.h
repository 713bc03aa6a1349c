// TPlugSendThread: the add-in's one sender worker. Item events only queue a
// record here (one record per item) and return at once; the worker sends
// them in order through TPlugMsgSend, so neither the wait for the mutex nor
// the broadcast runs on the host's thread, and thousands of events start one
// thread, not thousands.
//
// The worker starts with the first record and lives until the object is
// destroyed; the destructor lets it send what is queued, except that after a
// record the worker could not write (the mutex not had in time) the records
// still waiting are dropped with a log line, so a hung peer does not hold up
// the host's shutdown for every one of them. RunningCount() tells how many
// workers of this library are running, for the library's unload check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "plugmsg/plug_msg_send.h"

class TPlugSendThread {
 public:
  explicit TPlugSendThread(std::shared_ptr<TPlugMsgSend> Sender);
  ~TPlugSendThread();
  TPlugSendThread(const TPlugSendThread&) = delete;
  TPlugSendThread& operator=(const TPlugSendThread&) = delete;

  // Queues one record for the worker (starting it when none runs yet).
  void Add(int32_t Kind, std::string Text);

  // Records queued and not yet sent (the one being sent counts).
  size_t Pending() const;

  // Worker threads of any TPlugSendThread that are running library code:
  // from their start until they return.
  static int RunningCount() { return running_.load(); }

 private:
  void Execute();

  std::shared_ptr<TPlugMsgSend> Sender;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::pair<int32_t, std::string>> queue_;
  size_t in_flight_ = 0;
  bool stopping_ = false;
  std::thread worker_;
  static std::atomic<int> running_;
};
