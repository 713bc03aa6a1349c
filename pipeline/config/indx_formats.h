// The configuration's format tables: which formats each document category
// offers (in display order), their names, their default extension lists and
// the excluded extensions. Categories are 1 documents, 2 mail, 3 music,
// 4 video, 5 pictures, 6 favourites, 7 history, 8 contacts, 9 archives; they
// also name the sections "1" to "9" of conf.txt. The tables are constant and
// safe to read from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/common/indx_types.h"

namespace indx_formats {

constexpr int kCategoryCount = kIndxCategoryCount;
constexpr int kMaxFormatId = kIndxFormatCount;
// Formats per category row, including the terminating 0.
constexpr int kFormatsPerRow = 8;

// Formats of category c (1-9) in display order; 0 ends the row.
extern const std::array<std::array<int, kFormatsPerRow>, kCategoryCount + 1> CategoryFormats;
// The reference-only format of category c, or 0.
extern const std::array<int, kCategoryCount + 1> RefOnlyFormats;

// The name of format f within category c ("Video files" is category 4,
// format 10; "Pictures" category 5, format 10).
std::string_view FormatName(int category, int format);
// The default extension list of format f within category c ("" for none).
// The lists are kept exactly as shipped: some end in ",", one holds ".IVF".
std::string_view DefaultFormatExts(int category, int format);

// Extensions never indexed; they win over every other list.
inline constexpr std::string_view ExcludedExts =
    ".tmp,.temp,.log,.pst,.dat,.000,.pf,.xml,.obj,.pdb";

// True when format is in the row of category.
bool CategoryHasFormat(int category, int format);

// The categories whose formats are file extensions (documents, music,
// video, pictures, archives), in table order.
inline constexpr std::array<int, 5> FileCategories = {icDocuments, icMusic, icVideo, icPictures,
                                                      icArchives};
bool IsFileCategory(int category);

// The archive category and format, and the mail formats.
constexpr int kArchiveCategory = icArchives;
constexpr int kArchiveFormat = ifArchive;

// The concatenation, over categories 1 to 9 and their reference-only
// formats, of each default list followed by ",".
const std::string& RefOnlyExtList();

}  // namespace indx_formats
