#include "readers/firefox/moz_fav_data.h"

#include <utility>

struct TMozFavData::TState {
  std::string ProfileDir;
  std::string BookmarksFile;
  bool Incomplete = false;
};

TMozFavData::TMozFavData(std::string TempDir)
    : TempDir_(std::move(TempDir)), State_(std::make_unique<TState>()) {}

TMozFavData::~TMozFavData() = default;

void TMozFavData::UseProfile(std::string ProfileDir) {
  State_->ProfileDir = std::move(ProfileDir);
}

void TMozFavData::UseBookmarksFile(std::string FileName) {
  State_->BookmarksFile = std::move(FileName);
}

bool TMozFavData::Start(std::string& URL, std::string& Title, TDateTime& AddDate) {
  return GoNext(URL, Title, AddDate);
}

bool TMozFavData::GoNext(std::string& /*URL*/, std::string& /*Title*/, TDateTime& /*AddDate*/) {
  return false;
}

bool TMozFavData::Incomplete() const {
  return State_->Incomplete;
}
