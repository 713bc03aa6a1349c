// The shared codes of the index: document categories and document formats,
// the engine's work modes, the states of a document-table entry and the
// actions of a live change. Categories and formats are stored as single bytes (the found-document
// record, the document record of "_d", the document table, the live queue) and name the sections of
// conf.txt. The enums are unscoped with a uint8_t base so that a code compares and converts
// directly with the byte fields that carry it.
#pragma once

#include <cstdint>

// Document categories 1 to 9 (0: no category, an item that is unavailable or
// an entry of no enabled format).
enum TIndxCategory : uint8_t {
  icNone = 0,
  icDocuments = 1,
  icMail = 2,
  icMusic = 3,
  icVideo = 4,
  icPictures = 5,
  icFavorites = 6,  // favourites and bookmarks
  icHistory = 7,
  icContacts = 8,
  icArchives = 9,
};

inline constexpr int kIndxCategoryCount = 9;

// Document formats 1 to 18. The mail formats (6, 7, 17, 18) double as the
// mail source codes.
enum TIndxFormat : uint8_t {
  ifNone = 0,
  ifWord = 1,
  ifExcel = 2,
  ifPlainText = 3,
  ifHtml = 4,
  ifRtf = 5,
  ifOutlook = 6,
  ifOutlookExpress = 7,
  ifIeHistory = 8,
  ifIeFavorites = 9,
  ifReference = 10,  // indexed by reference: presentations, video, pictures
  ifMusic = 11,
  ifAddressBook = 12,
  ifArchive = 13,
  ifPdf = 14,
  ifFirefoxBookmarks = 15,
  ifFirefoxHistory = 16,
  ifThunderbird = 17,
  ifTheBat = 18,
};

inline constexpr int kIndxFormatCount = 18;

// The categories whose documents are files or archive entries (documents,
// music, video, pictures, archives): they carry a size, a folder, folder ids
// and the archive flag.
constexpr bool IsFileLikeCategory(int category) {
  return category == icDocuments || category == icMusic || category == icVideo ||
         category == icPictures || category == icArchives;
}

// The engine's work modes: live updates between runs, a rebuild run, an
// update run (none before an index is connected).
enum TIndxWorkMode : int32_t {
  kWorkModeNone = 0,
  kWorkModeLive = 1,
  kWorkModeRebuild = 2,
  kWorkModeUpdate = 3,
};

// The work mode of a run: a rebuild or an update.
constexpr bool IsRunMode(int32_t Mode) {
  return Mode == kWorkModeRebuild || Mode == kWorkModeUpdate;
}

// What a save is writing, for the status line: nothing, the dictionary (the
// word lists), the items (the document records) or the views (the stored
// texts and positions).
enum TIndxSavePhase : int32_t {
  kSavePhaseNone = 0,
  kSavePhaseDictionary = 1,
  kSavePhaseItems = 2,
  kSavePhaseViews = 3,
};

// The state byte of a document-table entry ("_sd"). In an update run every
// loaded entry starts unseen; the change check sets what it meets to present
// or deleted, and the final write drops what is still unseen.
enum TDocState : uint8_t {
  kDocUnseen = 0,
  kDocDeleted = 1,
  kDocPresent = 2,
};

// What a live change asks for (the queued record's action, the found item's
// LiveAction).
enum TFlashAction : int32_t {
  kFlashDelete = 1,       // delete the document of Name (none: everything below it)
  kFlashIndexFile = 2,    // index the file (or read the mail again)
  kFlashIndexFolder = 3,  // walk the folder or archive and index what it holds
  kFlashDeleteBelow = 4,  // delete every document below Name
};
