/*
 * Takes records from event threads and leaves the announcing to one worker, started by the first
 * accepted record. Add writes the record itself and sets owed_, or parks it in kept_; Execute
 * drains kept_, then broadcasts once if owed_ is set. These fields are touched only under lock_,
 * which is released around mutex waits and broadcasts so that Add and Finish are not stalled.
 */
#include "plugmsg/plug_send_thread.h"

#include <chrono>
#include <string>

#include "platform/runtime_folder.h"

std::atomic<int> TPlugSendThread::running_{0};

TPlugSendThread::TPlugSendThread(std::shared_ptr<TPlugMsgSend> Sender)
    : Sender(std::move(Sender)) {}

TPlugSendThread::~TPlugSendThread() {
  Finish();
  if (worker_.joinable()) worker_.join();
}

void TPlugSendThread::Finish() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the first Finish sets the deadline. end_by_ is stored before stopping_ because the
    // worker reads both without lock_ and must find the deadline once it sees the stop.
    if (!stopping_.load()) {
      end_by_.store((std::chrono::steady_clock::now() + kEndWait).time_since_epoch().count());
      stopping_.store(true);
    }
  }
  wake_.notify_all();
}

void TPlugSendThread::StartWorkerLocked() {
  if (worker_.joinable()) return;
  // Counted before the thread exists, so no moment passes in which the
  // worker runs uncounted.
  running_.fetch_add(1);
  worker_ = std::thread([this] {
    Execute();
    running_.fetch_sub(1);
  });
}

void TPlugSendThread::Add(int32_t Kind, std::string Text) {
  if (!Sender || !Sender->Mapped()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_.load()) {
      platform::IpcLog("TPlugSendThread: a record after the end, dropped");
      return;
    }
    StartWorkerLocked();
    if (!kept_.empty()) {
      kept_.emplace_back(Kind, std::move(Text));
      wake_.notify_one();
      return;
    }
  }
  const bool written = Sender->Write(Kind, Text, kPlugEventMutexWaitMs);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (written)
      owed_ = true;
    else
      kept_.emplace_back(Kind, std::move(Text));
  }
  wake_.notify_one();
}

size_t TPlugSendThread::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Owed and busy together add one, not two: two kept records, with the worker writing the first,
  // give 3.
  return kept_.size() + (owed_ || busy_ ? 1 : 0);
}

void TPlugSendThread::WriteKeptLocked(std::unique_lock<std::mutex>& guard) {
  using Clock = std::chrono::steady_clock;
  while (!kept_.empty()) {
    // Copied, not popped: the record stays in front while lock_ is released, so an Add meanwhile
    // finds kept_ filled and queues behind it.
    const auto [kind, text] = kept_.front();
    guard.unlock();
    const auto give_up = Clock::now() + std::chrono::milliseconds(Sender->MutexWaitMs);
    bool written = false;
    // Short waits, so that a Finish meanwhile is heeded soon.
    for (;;) {
      written = Sender->Write(kind, text, kPlugEventMutexWaitMs);
      if (written) break;
      const auto now = Clock::now();
      // Tested after the attempt, so a record gets at least one try even when end_by_ has already
      // passed.
      if (now >= give_up || (stopping_.load() && now.time_since_epoch().count() >= end_by_.load()))
        break;
    }
    guard.lock();
    if (written) {
      kept_.pop_front();
      owed_ = true;
    } else if (stopping_.load()) {
      platform::IpcLog("TPlugSendThread: " + std::to_string(kept_.size()) +
                       " records dropped at the end: \"Zelmar Plug Mutex\" not had");
      kept_.clear();
    } else {
      platform::IpcLog("TPlugSendThread: \"Zelmar Plug Mutex\" not had in time, record dropped");
      kept_.pop_front();
    }
  }
}

void TPlugSendThread::Execute() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!owed_ && kept_.empty()) {
      // Nothing left to announce: the burst is over.
      burst_.Clear();
      if (stopping_.load()) return;
      wake_.wait(guard, [this] { return stopping_.load() || owed_ || !kept_.empty(); });
      continue;
    }
    busy_ = true;
    WriteKeptLocked(guard);
    if (owed_) {
      // Cleared before lock_ is released: a record written during the broadcast sets it again and
      // gets another one, which clearing it afterwards would lose.
      owed_ = false;
      guard.unlock();
      Sender->Broadcast(&burst_);
      guard.lock();
    }
    busy_ = false;
  }
}
