/*
 * Builds the criteria in one pass over the panels, skipping the fields of hidden ones. Texts go
 * through TCollector, which drops empty ones, counts and stores the rest, and in CheckOnly mode
 * returns true at the first counted one so that the caller leaves. The date range is counted apart
 * from the entries. The source filter comes last, because it depends on whether the source's own
 * panel gave an entry.
 */
#include "ui/criteria/search_fields.h"

#include "engine/search/date_ranges.h"

namespace {

// Collects entries; in CheckOnly mode it reports when the first counted one
// has been found.
class TCollector {
 public:
  TCollector(TSearchCriteriaResult& R, bool CheckOnly) : r_(R), check_only_(CheckOnly) {}
  // Adds {Text, Kind}; Counted entries raise FilledCount. True: stop now.
  bool Add(const std::string& Text, int32_t Kind, bool Counted = true) {
    if (Text.empty()) return false;
    if (Counted) ++r_.FilledCount;
    if (check_only_) return Counted;
    // Entries past the array's capacity are dropped, though FilledCount has already risen.
    if (r_.Count < kSearchCriteriaCount)
      r_.Criterias[static_cast<size_t>(r_.Count++)] = {Text, Kind};
    return false;
  }

 private:
  TSearchCriteriaResult& r_;
  const bool check_only_;
};

}  // namespace

std::string FolderCriterionText(const std::string& Folder) {
  // Letter case is kept: folder keys are case-sensitive, as Linux paths are.
  std::string text = Folder;
  // "/home/docs" becomes "/home/docs/"; an empty folder stays empty instead of turning into the
  // root.
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}

TSearchCriteriaResult GetSearchCriterias(const TSearchFieldValues& F, bool CheckOnly,
                                         TDateTime Now) {
  TSearchCriteriaResult r;
  TCollector c(r, CheckOnly);
  auto shown = [&F](TCriteriaPanel P) { return F.PanelVisible[P]; };
  if (!CheckOnly) c.Add(F.Main, 0, false);
  bool type_entry = false, contact_entry = false, mail_entry = false, audio_entry = false;
  if (shown(cpDocTypes) && F.DocType >= 1 && F.DocType <= 7) {
    type_entry = true;
    // Item 6 reads element 5 and is stored as "10" with kind 14.
    if (c.Add(std::to_string(kDocTypeCodes[F.DocType - 1]), 14)) return r;
  }
  if (shown(cpFolderFile)) {
    if (c.Add(F.FileName, 6)) return r;
    if (!F.Folder.empty() && c.Add(FolderCriterionText(F.Folder), 3)) return r;
    if (F.Size >= 1 && F.Size <= 6 && c.Add(std::to_string(F.Size), 15)) return r;
  }
  if (shown(cpContacts)) {
    contact_entry = !F.ContactName.empty() || !F.ContactCompany.empty();
    if (c.Add(F.ContactName, 16) || c.Add(F.ContactCompany, 17)) return r;
  }
  if (shown(cpMail)) {
    mail_entry = !F.MailSubject.empty() || !F.MailSender.empty() || !F.MailRecipient.empty() ||
                 !F.MailFolder.empty() || (F.Importance >= 1 && F.Importance <= 3);
    if (c.Add(F.MailSubject, 4) || c.Add(F.MailSender, 5) || c.Add(F.MailRecipient, 7) ||
        c.Add(F.MailFolder, 19))
      return r;
    // Items 1, 2 and 3 are stored reversed, as "2", "1" and "0".
    if (F.Importance >= 1 && F.Importance <= 3 && c.Add(std::to_string(3 - F.Importance), 8))
      return r;
  }
  if (shown(cpAudio)) {
    audio_entry = !F.AudioTitle.empty() || !F.AudioArtist.empty() || !F.AudioAlbum.empty() ||
                  !F.AudioGenre.empty();
    if (c.Add(F.AudioTitle, 12) || c.Add(F.AudioArtist, 9) || c.Add(F.AudioAlbum, 10) ||
        c.Add(F.AudioGenre, 11))
      return r;
  }
  if (shown(cpDate)) {
    // "Any" (index 0) gives type 1; type 0 remains only when the date panel is hidden.
    r.DateType = F.DateIndex + 1;
    GetDateRangeAt(r.DateType, r.DateRange, F.DateFrom, F.DateTo, Now);
    if (r.DateRange.Active) {
      ++r.FilledCount;
      if (CheckOnly) return r;
    }
  }
  if (CheckOnly) return r;
  std::string filter;
  switch (F.Source) {
    case ssContacts:
      // An empty filter is dropped by Add, so a contact name or company stands in for the source
      // filter.
      filter = contact_entry ? "" : "8";
      break;
    case ssDocuments:
      filter = type_entry ? "" : "1";
      break;
    case ssEmails:
      filter = mail_entry ? "" : "2";
      break;
    case ssMusic:
      filter = audio_entry ? "" : "3";
      break;
    case ssVideos:
      filter = "4";
      break;
    case ssPictures:
      filter = "5";
      break;
    case ssFavorites:
      filter = "6";
      break;
    case ssHistory:
      filter = "7";
      break;
    default:
      break;
  }
  // Uncounted, so choosing a source alone leaves FilledCount at 0.
  c.Add(filter, 2, false);
  return r;
}
