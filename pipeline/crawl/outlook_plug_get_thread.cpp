/*
 * Runs one thread that drains a shared queue into a callback, then asks a second callback whether
 * to go round again. The stop flag is looked at before each record and again after the queue runs
 * dry, so a stopped reader never calls OnEmpty.
 */
#include "pipeline/crawl/outlook_plug_get_thread.h"

#include <utility>

TOutlookPlugGetThread::TOutlookPlugGetThread(std::shared_ptr<TPlugMsgGet> Queue, TOnMail OnMail,
                                             std::function<bool()> OnEmpty)
    : Queue(std::move(Queue)), OnMail(std::move(OnMail)), OnEmpty(std::move(OnEmpty)) {}

TOutlookPlugGetThread::~TOutlookPlugGetThread() {
  Stop();
  Join();
}

void TOutlookPlugGetThread::Start() {
  // Assigning over a joinable std::thread terminates the process, so a second Start needs a Join
  // first.
  thread_ = std::thread([this] { Execute(); });
}

void TOutlookPlugGetThread::Join() {
  // A thread that joined itself would deadlock, so a call from the reader's own callbacks returns
  // at once.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TOutlookPlugGetThread::Execute() {
  for (;;) {
    int32_t kind = 0;
    std::string text;
    while (!stop_.load() && Queue && Queue->Get(kind, text)) {
      // The count constructor is needed: a "\0" literal would give an empty string and lose the
      // leading byte.
      if (OnMail) OnMail(nullptr, 1, std::string(1, '\0') + text, std::string());
    }
    if (stop_.load() || !OnEmpty || !OnEmpty()) return;
  }
}
