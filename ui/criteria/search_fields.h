// The main window's search fields as plain values, and the search they make:
// the criteria array (text and field kind per entry, in a fixed order, the
// source filter last), the date type and range, the number of refining
// fields filled in, and the request the window hands to the engine.
//
// Only the fields of visible criteria panels count; which panels are visible
// is the criteria panel's business (TMySearchPanel). Pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/search_date_range.h"
#include "engine/search/search_criteria.h"
#include "platform/date_time.h"

// The criteria panels by key.
enum TCriteriaPanel : int32_t {
  cpDate = 1,
  cpDocTypes = 2,
  cpFolderFile = 3,
  cpAudio = 4,
  cpMail = 5,
  cpContacts = 6,
};

// The source buttons by number.
enum TSearchSource : int32_t {
  ssAll = 0,
  ssDocuments = 1,
  ssEmails = 2,
  ssMusic = 3,
  ssVideos = 4,
  ssPictures = 5,
  ssFavorites = 6,
  ssHistory = 7,
  ssContacts = 8,
};

struct TSearchFieldValues {
  std::string Main;
  // Panels shown, indexed by TCriteriaPanel (element 0 unused).
  bool PanelVisible[7] = {};
  int32_t Source = ssAll;
  // Combo item indexes: 0 is "Any" (the date combo's "Any" as well).
  int32_t DocType = 0;
  int32_t Size = 0;
  int32_t Importance = 0;
  int32_t DateIndex = 0;
  TDateTime DateFrom = 0;  // the left date picker
  TDateTime DateTo = 0;    // the right date picker
  std::string FileName, Folder;
  std::string ContactName, ContactCompany;
  std::string MailSubject, MailSender, MailRecipient, MailFolder;
  std::string AudioTitle, AudioArtist, AudioAlbum, AudioGenre;
};

// What GetSearchCriterias gives.
struct TSearchCriteriaResult {
  TSearchCriterias Criterias{};
  int32_t Count = 0;
  TSearchDateRange DateRange{};
  int32_t DateType = 0;
  int32_t FilledCount = 0;
};

// The format codes of the type combo's items 1 to 7.
inline constexpr int32_t kDocTypeCodes[] = {1, 2, 3, 4, 5, 10, 14};

// The criteria of the fields. With CheckOnly it stops at the first counted
// field (FilledCount 1 then) and leaves Count 0. Now is the moment the date
// range is taken relative to.
TSearchCriteriaResult GetSearchCriterias(const TSearchFieldValues& Fields, bool CheckOnly,
                                         TDateTime Now);

// A folder criterion's text: the folder with a trailing separator, its
// letter case kept.
std::string FolderCriterionText(const std::string& Folder);

// A search as the main window starts it.
struct TWindowSearchRequest {
  TSearchCriterias Criterias{};
  int32_t Count = 0;
  TSearchDateRange DateRange{};
  bool DetailView = true;
  bool KeepSelection = false;
  int32_t SmartFolder = -1;
  int32_t SortOrder = 1;  // by weight
};
