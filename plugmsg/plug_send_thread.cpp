#include "plugmsg/plug_send_thread.h"

#include <string>

#include "platform/runtime_folder.h"

std::atomic<int> TPlugSendThread::running_{0};

TPlugSendThread::TPlugSendThread(std::shared_ptr<TPlugMsgSend> Sender)
    : Sender(std::move(Sender)) {}

TPlugSendThread::~TPlugSendThread() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void TPlugSendThread::Add(int32_t Kind, std::string Text) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.emplace_back(Kind, std::move(Text));
    if (!worker_.joinable()) {
      // Counted before the thread exists, so no moment passes in which the
      // worker runs uncounted.
      running_.fetch_add(1);
      worker_ = std::thread([this] {
        Execute();
        running_.fetch_sub(1);
      });
    }
  }
  wake_.notify_one();
}

size_t TPlugSendThread::Pending() const {
  std::lock_guard<std::mutex> guard(lock_);
  return queue_.size() + in_flight_;
}

void TPlugSendThread::Execute() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    auto [kind, text] = std::move(queue_.front());
    queue_.pop_front();
    in_flight_ = 1;
    guard.unlock();
    const bool sent = Sender && Sender->Send(kind, text);
    guard.lock();
    in_flight_ = 0;
    if (!sent && stopping_ && !queue_.empty()) {
      platform::IpcLog("TPlugSendThread: " + std::to_string(queue_.size()) +
                       " records dropped at shutdown");
      queue_.clear();
      return;
    }
  }
}
