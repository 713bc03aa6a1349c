// The result-list texts of a stored document: its record's title and name
// split back into the fields the result list shows (title, folder, file
// name, size, date, sender, recipients, the music tags, URL, the contact
// fields), indexed by column id. The result rows, the preview's fields and
// the column sort's text keys all come from here, so a column sorts by the
// very text it shows. Pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/readback/doc_view.h"
#include "platform/date_time.h"

// Column ids of the result list: 1 title, subject or name; 3 folder; 4 file
// name; 5 size; 6 date; 7 sender or e-mail address; 8 recipients; 12
// artist; 13 album; 14 genre; 15 time; 16 URL; 17 company; 18 work phone;
// 19 home phone; 20 mobile phone. 10 is the relevance column "%" and 11 the
// Type column (they have no field text).
inline constexpr int kColumnTitle = 1;
inline constexpr int kColumnFolder = 3;
inline constexpr int kColumnFileName = 4;
inline constexpr int kColumnSize = 5;
inline constexpr int kColumnDate = 6;
inline constexpr int kColumnFrom = 7;
inline constexpr int kColumnTo = 8;
inline constexpr int kColumnRelevance = 10;
inline constexpr int kColumnType = 11;
inline constexpr int kColumnArtist = 12;
inline constexpr int kColumnAlbum = 13;
inline constexpr int kColumnGenre = 14;
inline constexpr int kColumnTime = 15;
inline constexpr int kColumnUrl = 16;
inline constexpr int kColumnCompany = 17;
inline constexpr int kColumnWorkPhone = 18;
inline constexpr int kColumnHomePhone = 19;
inline constexpr int kColumnMobilePhone = 20;

// Element k holds the text of column id k + 1; an empty text means the value
// is not available.
inline constexpr size_t kDocFieldCount = 20;
using TDocFieldTexts = std::array<std::string, kDocFieldCount>;

// The number of result-list columns of a category (0 the mixed list; 0 for
// a value that is no category).
int32_t ResultColumnCount(int Category);

// The date cell "dd-mm-yyyy hh:mm:ss" (24-hour clock, local time as stored).
// Empty for a value that is no date (not finite, or outside the years 1 to
// 9999).
std::string FormatResultDate(TDateTime Date);

// The fields of View's document by its category; Count := the category's
// column count. Every field not set is empty.
void DocFields(const TDocView& View, TDocFieldTexts& Fields, int32_t& Count);

// A folder path inside a mail store or the bookmarks as the window shows it:
// the stored names keep "\" between the levels ("Local Folders\Inbox"), the
// window "/" as in every other path. StoredFolderPath turns a shown path
// back (the names of these folders hold no "/": they are the clients' file
// and folder names).
std::string ShownFolderPath(std::string_view Stored);
std::string StoredFolderPath(std::string_view Shown);
