#include "readers/firefox/moz_hist_data.h"

#include <utility>

struct TMozHistData::TState {
  std::string ProfileDir;
  std::string CacheDir;
  bool Incomplete = false;
};

TMozHistData::TMozHistData(std::string TempDir)
    : TempDir_(std::move(TempDir)), State_(std::make_unique<TState>()) {}

TMozHistData::~TMozHistData() {
  Finish();
}

void TMozHistData::UseProfile(std::string ProfileDir, std::string CacheDir) {
  State_->ProfileDir = std::move(ProfileDir);
  State_->CacheDir = std::move(CacheDir);
}

bool TMozHistData::Start(std::string& URL, std::string& Title, TDateTime& LastVisited,
                         std::vector<std::string>* DebugLog) {
  return GoNext(URL, Title, LastVisited, DebugLog);
}

bool TMozHistData::GoNext(std::string& /*URL*/, std::string& /*Title*/, TDateTime& /*LastVisited*/,
                          std::vector<std::string>* /*DebugLog*/) {
  return false;
}

bool TMozHistData::Incomplete() const {
  return State_->Incomplete;
}

bool TMozHistData::ReadCache(const std::string& /*URL*/, TMozCachedPage& Page,
                             int64_t /*BodyLimit*/) {
  Page = {};
  return false;
}

void TMozHistData::Finish() {}
