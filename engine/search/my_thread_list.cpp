/*
 * Guards a plain pointer list with one recursive lock, which stays held between LockList and
 * UnlockList.
 */
#include "engine/search/my_thread_list.h"

#include <algorithm>

TMyThreadList::~TMyThreadList() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.clear();
}

void TMyThreadList::Add(TSearchThread* Thread) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.push_back(Thread);
}

void TMyThreadList::Remove(TSearchThread* Thread) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = std::find(list_.begin(), list_.end(), Thread);
  // A thread added twice loses only its earliest entry per call.
  if (it != list_.end()) list_.erase(it);
}

std::vector<TSearchThread*>& TMyThreadList::LockList() {
  lock_.lock();
  return list_;
}

// Must run on the thread that called LockList, once for each such call.
void TMyThreadList::UnlockList() {
  lock_.unlock();
}
