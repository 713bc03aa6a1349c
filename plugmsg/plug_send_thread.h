// TPlugSendThread: the add-in's sender. An item event writes its record into
// the queue at once, on the event's own thread (Add), so a host that is
// killed loses only records that were never written; the one worker thread
// then broadcasts, and one broadcast covers every record written before it.
// Records that come while a broadcast is under way are covered by the next
// one, so a burst of events costs a few broadcasts, not one per record, and
// the worker hands every broadcast of a burst one platform::BroadcastBurst:
// a receiver that does not reply is left out for the rest of the burst,
// which ends when the worker finds nothing left to announce.
//
// Add waits for the queue's mutex only briefly (kPlugEventMutexWaitMs): when
// a peer holds it longer, the record is kept for the worker, which writes it
// (waiting up to the sender's MutexWaitMs, or dropping it with a log line)
// before its next broadcast; while any record is kept, later ones are kept
// behind it, in order.
//
// Finish (also the destructor, which then joins the worker) takes no more
// records: the worker ends the broadcast under way, makes the one still
// owed (the receivers that did not reply in this burst left out, so it does
// not wait on them again) and ends; records still kept are written if the
// mutex is had within one broadcast's wait from Finish, else dropped with a
// log line. So the end waits about one broadcast, however many records
// came. RunningCount() tells how
// many workers of this library are running, for the library's unload check.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/window_messages.h"
#include "plugmsg/plug_msg_send.h"

// How long an item event waits for the queue's mutex before it leaves its
// record to the worker.
inline constexpr uint32_t kPlugEventMutexWaitMs = 100;

class TPlugSendThread {
 public:
  explicit TPlugSendThread(std::shared_ptr<TPlugMsgSend> Sender);
  ~TPlugSendThread();
  TPlugSendThread(const TPlugSendThread&) = delete;
  TPlugSendThread& operator=(const TPlugSendThread&) = delete;

  // Writes one record into the queue (or keeps it for the worker) and has
  // the worker broadcast, starting it when none runs yet.
  void Add(int32_t Kind, std::string Text);

  // No more records; the worker makes what broadcast is owed and ends.
  void Finish();

  // What the worker still has to do: records kept, plus one for a broadcast
  // owed or under way. 0 when it is done.
  size_t Pending() const;

  // Worker threads of any TPlugSendThread that are running library code:
  // from their start until they return.
  static int RunningCount() { return running_.load(); }

 private:
  void Execute();
  void StartWorkerLocked();
  // Writes the kept records, oldest first, until none is left or the
  // worker is told to finish; called and returning with lock_ held.
  void WriteKeptLocked(std::unique_lock<std::mutex>& guard);

  std::shared_ptr<TPlugMsgSend> Sender;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  // Records not yet written, oldest first.
  std::deque<std::pair<int32_t, std::string>> kept_;
  // A record was written since the last broadcast began.
  bool owed_ = false;
  // The worker is writing a kept record or broadcasting.
  bool busy_ = false;
  // Read by the worker between its waits for the mutex without lock_.
  std::atomic<bool> stopping_{false};
  // When the kept records are given up after Finish (steady clock ticks).
  std::atomic<int64_t> end_by_{0};
  static constexpr std::chrono::milliseconds kEndWait{platform::kReplyTimeoutMs};
  std::thread worker_;
  // The worker's own: the receivers left out of the rest of this burst.
  platform::BroadcastBurst burst_;
  static std::atomic<int> running_;
};
