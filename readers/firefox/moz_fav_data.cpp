/*
 * Gives bookmarks one at a time from one of two sources that Start picks. Those of a database are
 * all read into Places before the first is given, while those of an HTML file are taken from its
 * parser as they are asked for. GoNext serves both and also produces Start's own result, so it has
 * nothing to give until Start has run.
 */
#include "readers/firefox/moz_fav_data.h"

#include <utility>
#include <vector>

#include "engine/common/indx_types.h"
#include "platform/utf8.h"
#include "readers/firefox/moz_bookmarks_html.h"
#include "readers/firefox/moz_files.h"
#include "readers/firefox/moz_places.h"
#include "readers/thunderbird/moz_profile.h"

namespace {

// A bookmarks file larger than this is not read.
constexpr int64_t kBookmarksLimit = int64_t{256} << 20;

}  // namespace

void MozBookmarkToSpiderFile(TSpiderFile& Doc) {
  Doc.Source = nullptr;
  // The suffix is added to whatever Path holds, so this must run just once for each item.
  Doc.Path += ".url";
  Doc.Text.clear();
  Doc.Size = 0;
  Doc.Category = icFavorites;
  Doc.Format = ifFirefoxBookmarks;
  Doc.ArchiveEntry = false;
  Doc.FromArchive = false;
  Doc.BodyRead = false;
}

struct TMozFavData::TState {
  std::string ProfileDir;
  std::string BookmarksFile;
  bool Incomplete = false;
  std::unique_ptr<TMozBookmarksHtml> Html;
  std::vector<TMozBookmark> Places;
  size_t Next = 0;
};

TMozFavData::TMozFavData(std::string TempDir)
    : TempDir_(std::move(TempDir)), State_(std::make_unique<TState>()) {
  while (TempDir_.size() > 1 && TempDir_.back() == '/') TempDir_.pop_back();
}

TMozFavData::~TMozFavData() = default;

void TMozFavData::UseProfile(std::string ProfileDir) {
  State_->ProfileDir = std::move(ProfileDir);
}

void TMozFavData::UseBookmarksFile(std::string FileName) {
  State_->BookmarksFile = std::move(FileName);
}

bool TMozFavData::Start(std::string& URL, std::string& Title, TDateTime& AddDate) {
  TState& s = *State_;
  s.Incomplete = false;
  s.Html.reset();
  s.Places.clear();
  s.Next = 0;
  std::string file = s.BookmarksFile;
  if (file.empty()) {
    const std::string profile =
        s.ProfileDir.empty() ? FindMozProfile(kFirefoxProductFolder) : s.ProfileDir;
    if (profile.empty()) return false;
    // places.sqlite holds every bookmark; bookmarks.html only those of
    // Firefox's last export, so it is read only when the database cannot
    // be.
    TMozPlaces places;
    if (places.Open(profile, TempDir_, "moz_bookmarks.sqlite")) {
      // A database read to its end settles the matter even when it holds no bookmarks;
      // bookmarks.html is not tried then.
      if (places.ReadBookmarks(s.Places)) return GoNext(URL, Title, AddDate);
      s.Incomplete = true;
    } else {
      // An empty Error is taken as a profile without a database, which leaves nothing incomplete.
      s.Incomplete = !places.Error().empty();
    }
    file = mozfiles::FindAnyCase(profile, "bookmarks.html");
  }
  std::string text;
  if (file.empty() || mozfiles::RegularFileSize(file) < 0 ||
      !mozfiles::ReadRange(file, 0, kBookmarksLimit, text)) {
    // What a damaged database gave, if anything.
    return GoNext(URL, Title, AddDate);
  }
  // The HTML file replaces the partial list from the database, so no bookmark is given from both,
  // and the earlier failure no longer counts.
  s.Places.clear();
  s.Incomplete = false;
  s.Html = std::make_unique<TMozBookmarksHtml>(platform::ToUtf8Guess(text));
  return GoNext(URL, Title, AddDate);
}

bool TMozFavData::GoNext(std::string& URL, std::string& Title, TDateTime& AddDate) {
  TState& s = *State_;
  TMozBookmark bookmark;
  if (s.Html) {
    if (!s.Html->Next(bookmark)) {
      // Start left Places empty when it set Html, so further calls also end in false.
      s.Html.reset();
      return false;
    }
  } else if (s.Next < s.Places.size()) {
    bookmark = std::move(s.Places[s.Next++]);
  } else {
    return false;
  }
  URL = std::move(bookmark.URL);
  Title = std::move(bookmark.Path);
  AddDate = bookmark.AddDate;
  return true;
}

bool TMozFavData::Incomplete() const {
  return State_->Incomplete;
}
