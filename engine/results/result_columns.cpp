/*
 * Keeps one constant table of columns per result category and answers the questions the result
 * list asks about it. The column id ties the parts together: the table gives ids in display order,
 * widths and highlight fields are looked up by id, and MakeResultColumns matches ids to line up a
 * category's cells with the mixed list's columns. The only state written is the maps the caller
 * passes in.
 */
#include "engine/results/result_columns.h"

#include <algorithm>

#include "engine/common/indx_fields.h"
#include "engine/readback/doc_fields.h"

namespace {

// Indexed by result category, so the order of the entries matters. Each leading count must equal
// the number of titles and ids after it, since loops stop at the count and unused slots stay null
// or 0. Ids can be reused under other titles: category 8 shows "Name" and "Email" through the
// title and sender columns.
const std::array<TResultColumnSet, kResultCategories> kColumns = {{
    {5,
     {"Title/Subject", "From", "Date", "Filename", "Folder"},
     {kColumnTitle, kColumnFrom, kColumnDate, kColumnFileName, kColumnFolder}},
    {5,
     {"Title", "Date", "Size", "Filename", "Folder"},
     {kColumnTitle, kColumnDate, kColumnSize, kColumnFileName, kColumnFolder}},
    {5,
     {"Subject", "From", "To", "Date", "Folder"},
     {kColumnTitle, kColumnFrom, kColumnTo, kColumnDate, kColumnFolder}},
    {8,
     {"Title", "Artist", "Album", "Genre", "Time", "Duration", "Filename", "Folder"},
     {kColumnTitle, kColumnArtist, kColumnAlbum, kColumnGenre, kColumnTime, kColumnDate,
      kColumnFileName, kColumnFolder}},
    {5,
     {"Title", "Size", "Date", "Filename", "Folder"},
     {kColumnTitle, kColumnSize, kColumnDate, kColumnFileName, kColumnFolder}},
    {5,
     {"Title", "Size", "Date", "Filename", "Folder"},
     {kColumnTitle, kColumnSize, kColumnDate, kColumnFileName, kColumnFolder}},
    {4, {"Title", "Url", "Date", "Folder"}, {kColumnTitle, kColumnUrl, kColumnDate, kColumnFolder}},
    {3, {"Title", "Url", "Date"}, {kColumnTitle, kColumnUrl, kColumnDate}},
    {6,
     {"Name", "Email", "Company", "Work Phone", "Home Phone", "Mobile Phone"},
     {kColumnTitle, kColumnFrom, kColumnCompany, kColumnWorkPhone, kColumnHomePhone,
      kColumnMobilePhone}},
    {5,
     {"Title", "Size", "Date", "Filename", "Folder"},
     {kColumnTitle, kColumnSize, kColumnDate, kColumnFileName, kColumnFolder}},
}};

const TResultColumnSet kNoColumns{};

}  // namespace

// The reference stays valid for the whole run. An unknown category yields a count of 0, so loops
// over its columns do nothing.
const TResultColumnSet& ResultColumns(int Category) {
  if (Category < 0 || Category >= kResultCategories) return kNoColumns;
  return kColumns[static_cast<size_t>(Category)];
}

int32_t ResultColumnWidth(int32_t FieldId) {
  switch (FieldId) {
    case kColumnTitle:
      return 250;
    case kColumnFolder:
      return 200;
    case kColumnFileName:
      return 100;
    case kColumnSize:
      return 50;
    case kColumnDate:
      return 115;
    case kColumnFrom:
      return 100;
    case kColumnTo:
      return 100;
    case kColumnArtist:
      return 100;
    case kColumnAlbum:
      return 100;
    case kColumnGenre:
      return 50;
    case kColumnTime:
      return 50;
    case kColumnUrl:
      return 200;
    case kColumnCompany:
      return 100;
    case kColumnWorkPhone:
      return 100;
    case kColumnHomePhone:
      return 115;
    case kColumnMobilePhone:
      return 115;
    default:
      return 0;
  }
}

void MakeResultColumns(int Category, TColumnMapTable& ColumnIds, TColumnMapTable& ColumnMap) {
  if (Category >= 1 && Category < kResultCategories) {
    const TResultColumnSet& cols = ResultColumns(Category);
    auto& ids = ColumnIds[static_cast<size_t>(Category - 1)];
    auto& map = ColumnMap[static_cast<size_t>(Category - 1)];
    ids[0] = cols.Count;
    map[0] = 0;
    for (int32_t k = 1; k <= cols.Count; ++k) {
      ids[static_cast<size_t>(k)] = cols.FieldIds[static_cast<size_t>(k - 1)];
      // Cells and shown columns come from the same set here, so the map is the identity.
      map[static_cast<size_t>(k)] = k;
    }
    return;
  }
  if (Category != 0) return;
  const TResultColumnSet& mixed = ResultColumns(0);
  for (int c = 1; c < kResultCategories; ++c) {
    const TResultColumnSet& cols = ResultColumns(c);
    auto& ids = ColumnIds[static_cast<size_t>(c - 1)];
    auto& map = ColumnMap[static_cast<size_t>(c - 1)];
    // Clears what an earlier result left in this line; a mixed column this category lacks is not
    // written below and would otherwise point at an old cell.
    for (int32_t k = 1; k <= mixed.Count + 1 && k < static_cast<int32_t>(map.size()); ++k)
      map[static_cast<size_t>(k)] = 0;
    int32_t n = 0;
    // Cells are numbered in the category's own order, skipping columns the mixed list lacks.
    // Category 1 has title, date, size, file name, folder: size is dropped, ids becomes 4 cells,
    // and map slots 1 to 5 become 1, 0, 2, 3, 4, the 0 being the sender.
    for (int32_t i = 0; i < cols.Count; ++i) {
      for (int32_t k = 0; k < mixed.Count; ++k) {
        if (cols.FieldIds[static_cast<size_t>(i)] != mixed.FieldIds[static_cast<size_t>(k)])
          continue;
        ++n;
        ids[static_cast<size_t>(n)] = cols.FieldIds[static_cast<size_t>(i)];
        map[static_cast<size_t>(k + 1)] = n;
      }
    }
    ids[0] = n;
  }
}

TColumnHitSources ColumnHitFields(int32_t FieldId) {
  switch (FieldId) {
    case kColumnTitle:
      return {3, {fldSubject, fldAudioTitle, fldCnTitle}};
    // A folder cell is highlighted for file name terms as well as folder terms.
    case kColumnFolder:
      return {2, {fldFileName, fldMFolder}};
    case kColumnFileName:
      return {1, {fldFileName}};
    case kColumnFrom:
      return {1, {fldSender}};
    case kColumnTo:
      return {1, {fldSenderTo}};
    case kColumnArtist:
      return {1, {fldAudioArtist}};
    case kColumnAlbum:
      return {1, {fldAudioAlbum}};
    case kColumnGenre:
      return {1, {fldAudioGenre}};
    case kColumnCompany:
      return {1, {fldCnComp}};
    default:
      return {};
  }
}
