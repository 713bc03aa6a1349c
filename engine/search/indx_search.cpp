// TIndx_Search: file handles and the record of the threads that serve a
// connection.
#include "engine/search/indx_search.h"

#include <algorithm>

#include "engine/store/indx.h"

void TIndx_Search::CloseFiles() {
  std::lock_guard<std::recursive_mutex> g(Lock);
  FilesOpen = false;
  DictStream.reset();
  JoinDictStream.reset();
  DocsStream.reset();
  BinsStream.reset();
}

bool TIndx_Search::OpenFiles() { return indx_ && indx_->New_Search_Open_Files(this); }

bool TIndx_Search::BeginUse() {
  std::lock_guard<std::mutex> g(use_mutex_);
  if (IsClosed()) return false;
  users_.push_back(std::this_thread::get_id());
  return true;
}

void TIndx_Search::EndUse() {
  {
    std::lock_guard<std::mutex> g(use_mutex_);
    auto it = std::find(users_.begin(), users_.end(), std::this_thread::get_id());
    if (it != users_.end()) users_.erase(it);
  }
  use_cv_.notify_all();
}

void TIndx_Search::WaitForOtherUsers() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(use_mutex_);
  use_cv_.wait(g, [&] {
    return std::all_of(users_.begin(), users_.end(), [&](std::thread::id t) { return t == self; });
  });
}
