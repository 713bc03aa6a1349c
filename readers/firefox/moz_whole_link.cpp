/*
 * Each item of the profile is turned back into the form the crawler stores, and those whose stored
 * name equals the record's are collected with two flags, same date and same title. Choose then
 * tries three tests from strict to loose, each of which must be met by exactly one candidate.
 * MozWholeLink drives this and turns whatever stood in the way into the Problem text.
 */
#include "readers/firefox/moz_whole_link.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/common/indx_types.h"
#include "engine/common/spider_file.h"
#include "engine/store/stored_names.h"
#include "readers/firefox/moz_fav_data.h"
#include "readers/firefox/moz_hist_data.h"

namespace {

// Dates of one item read twice come from the same microseconds; this allows
// for the rounding of a date-time kept in days.
constexpr double kSameDateDays = 1e-8;

// A folder of its own in the temporary folder, removed with what is left in
// it; Path() is empty when it could not be made.
class TLookupDir {
 public:
  explicit TLookupDir(std::string TempDir) {
    while (TempDir.size() > 1 && TempDir.back() == '/') TempDir.pop_back();
    // mkdtemp overwrites the X's in place, so the pattern needs its own writable string; path_ is
    // set only on success, so the destructor never removes a folder it did not make.
    std::string pattern = TempDir + "/moz_link_XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = std::move(pattern);
  }
  ~TLookupDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TLookupDir(const TLookupDir&) = delete;
  TLookupDir& operator=(const TLookupDir&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct TCandidate {
  std::string Url;
  bool SameDate = false;
  bool SameTitle = false;
};

// Doc is one item of the profile as the crawler makes it: it is a candidate
// when its stored name is Rec's.
void Consider(const TIndxDocRec& Rec, const TSpiderFile& Doc, std::vector<TCandidate>& Found) {
  // A cut name is a prefix of its address, so this test drops other items before StoredName has to
  // be worked out.
  if (!Doc.Url.starts_with(Rec.Name) || StoredName(Doc) != Rec.Name) return;
  Found.push_back({Doc.Url, std::fabs(Doc.Date - Rec.Date) < kSameDateDays,
                   StoredTitle(Doc, nullptr) == Rec.Title});
}

std::string Choose(const std::vector<TCandidate>& Found) {
  auto only = [&](auto Matches) -> const TCandidate* {
    const TCandidate* one = nullptr;
    for (const TCandidate& c : Found) {
      if (!Matches(c)) continue;
      // A second match leaves the test undecided, which gives null just as no match does. Two
      // candidates with only the date right thus fail the first two tests, yet a third one alone
      // in having the title is still picked.
      if (one) return nullptr;
      one = &c;
    }
    return one;
  };
  const TCandidate* pick = only([](const TCandidate& c) { return c.SameDate && c.SameTitle; });
  if (!pick) pick = only([](const TCandidate& c) { return c.SameDate; });
  if (!pick) pick = only([](const TCandidate& c) { return c.SameTitle; });
  return pick ? pick->Url : std::string();
}

}  // namespace

bool MozLinkMayBeCut(std::string_view Name) {
  // With a limit of 255 bytes, a name of 252 may be cut and one of 251 is whole.
  return Name.size() + 3 >= kStoredNameMax;
}

std::string MozWholeLink(const TIndxDocRec& Rec, const std::string& TempDir,
                         const std::string& ProfileDir, std::string* Problem) {
  std::string problem;
  std::vector<TCandidate> found;
  if ((Rec.Category != icHistory && Rec.Category != icFavorites) || !MozLinkMayBeCut(Rec.Name)) {
    problem = "the address was stored whole";
  } else if (const TLookupDir dir(TempDir); dir.Path().empty()) {
    problem = "no folder for the copies in " + TempDir;
  } else if (Rec.Category == icHistory) {
    TMozHistData history(dir.Path());
    if (!ProfileDir.empty()) history.UseProfile(ProfileDir);
    history.SkipCaches();
    TSpiderFile doc;
    doc.Category = icHistory;
    for (bool more = history.Start(doc.Url, doc.HistoryTitle, doc.Date); more;
         more = history.GoNext(doc.Url, doc.HistoryTitle, doc.Date))
      Consider(Rec, doc, found);
    if (history.Incomplete()) problem = "the history was read in part: " + history.Problem();
  } else {
    TMozFavData bookmarks(dir.Path());
    if (!ProfileDir.empty()) bookmarks.UseProfile(ProfileDir);
    TSpiderFile doc;
    for (bool more = bookmarks.Start(doc.Url, doc.Path, doc.Date); more;
         more = bookmarks.GoNext(doc.Url, doc.Path, doc.Date)) {
      MozBookmarkToSpiderFile(doc);
      Consider(Rec, doc, found);
    }
    if (bookmarks.Incomplete()) problem = "the bookmarks were read in part";
  }
  std::string whole = Choose(found);
  if (whole.empty() && problem.empty())
    problem = found.empty() ? "no page or bookmark of the profile has that address"
                            : std::to_string(found.size()) + " pages or bookmarks match it alike";
  // A partial read is reported only when no address was found; a match made in spite of it clears
  // Problem.
  if (Problem) *Problem = whole.empty() ? problem : std::string();
  return whole;
}
