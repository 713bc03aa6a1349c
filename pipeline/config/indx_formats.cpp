/*
 * Stores the format tables and answers questions about them by category and format number.
 * CategoryFormats gives the formats of a category, while kRows holds the name and default
 * extensions of each pair, found through FindRow. The two must be kept in step: a pair without a
 * row in kRows gets an empty name and an empty list. RefOnlyExtList combines RefOnlyFormats with
 * those rows into one string on first use.
 */
#include "pipeline/config/indx_formats.h"

namespace indx_formats {

// The first row is a placeholder so that category numbers index directly. The documents row fills
// all eight places with seven formats and the closing ifNone, so one more document format needs a
// larger kFormatsPerRow.
const std::array<std::array<int, kFormatsPerRow>, kCategoryCount + 1> CategoryFormats = {{
    {ifNone},
    {ifWord, ifExcel, ifPlainText, ifHtml, ifRtf, ifReference, ifPdf, ifNone},  // documents
    {ifOutlook, ifOutlookExpress, ifThunderbird, ifTheBat, ifNone},             // mail
    {ifMusic, ifNone},                                                          // music
    {ifReference, ifNone},                                                      // video
    {ifReference, ifNone},                                                      // pictures
    {ifIeFavorites, ifFirefoxBookmarks, ifNone},  // favourites and bookmarks
    {ifIeHistory, ifFirefoxHistory, ifNone},      // history
    {ifAddressBook, ifNone},                      // contacts
    {ifArchive, ifNone},                          // archives
}};

// Indexed by category like the table above; ifNone makes RefOnlyExtList skip the category.
const std::array<int, kCategoryCount + 1> RefOnlyFormats = {
    ifNone,
    ifReference,  // documents
    ifNone,       // mail
    ifMusic,      // music
    ifReference,  // video
    ifReference,  // pictures
    ifNone,       // favourites and bookmarks
    ifNone,       // history
    ifNone,       // contacts
    ifArchive,    // archives
};

namespace {

// Category and format form the key together, because ifReference occurs under documents, video and
// pictures with different names and lists.
struct FormatRow {
  int category;
  int format;
  std::string_view name;
  std::string_view exts;
};

// Long lists are adjacent literals that the language joins, so the comma at the end of a piece
// must stay or two extensions would merge. ForEachExtItem drops the empty item after a closing
// comma, and NormalizeExt lower-cases ".IVF" when the table is built.
constexpr FormatRow kRows[] = {
    {icDocuments, ifWord, "Word documents", ".doc"},
    {icDocuments, ifExcel, "Excel documents", ".xls"},
    // The Windows program's list and the formats Linux users write prose in.
    {icDocuments, ifPlainText, "Plain Text documents",
     ".txt,.asp,.cs,.csv,.ini,.java,.pas,.c,.cpp,.h,.php,.pl,.js,.md,.markdown,.rst,.org,.adoc,"
     ".tex"},
    {icDocuments, ifHtml, "HTML documents", ".htm,.html,.xml"},
    {icDocuments, ifRtf, "RTF documents", ".rtf"},
    {icDocuments, ifReference, "Documents (indexed as reference)", ".ppt"},
    {icDocuments, ifPdf, "PDF documents", ".pdf"},
    {icMail, ifOutlook, "Outlook", ""},
    {icMail, ifOutlookExpress, "Outlook Express", ""},
    {icMail, ifThunderbird, "Thunderbird", ""},
    {icMail, ifTheBat, "The Bat!", ""},
    {icMusic, ifMusic, "Music files",
     ".aa,.aac,.acp,.aif,.aifc,.aiff,.au,.cda,.cdda,.m3u,.m4a,.m4b,.mid,.midi,.mp2,.mp3,.mpga,"
     ".pls,.ra,.ram,.rmi,.rmm,.rpm,.sd2,.snd,.wav,.wave,.wax,.wma,"},
    {icVideo, ifReference, "Video files",
     ".3g2,.3gp,.asf,.asx,.avi,.dif,.dv,.IVF,.m1v,.m2v,.m4e,.mov,.mp2,.mp2v,.mp4,.mpa,.mpe,.mpeg,"
     ".mpg,.mps,.mpv,.mpv2,.qt,.ram,.rv,.wm,.wmp,.wmv,.wmx,.wvx,"},
    {icPictures, ifReference, "Pictures",
     ".bmp,.cgm,.dib,.gif,.ico,.jfif,.jpe,.jpeg,.jpg,.mac,.pct,.pcx,.pic,.pict,.png,.pnt,.pntg,"
     ".psd,.qti,.qtif,.rf,.rp,.svg,.svgz,.tif,.tiff,.xbm,"},
    {icFavorites, ifIeFavorites, "Internet Explorer Favorites", ""},
    {icFavorites, ifFirefoxBookmarks, "Firefox Bookmarks", ""},
    {icHistory, ifIeHistory, "Internet Explorer History", ""},
    {icHistory, ifFirefoxHistory, "Firefox History", ""},
    {icContacts, ifAddressBook, "Windows Address Book/Outlook Contacts", ""},
    {icArchives, ifArchive, "Archives",
     ".chm,.zip,.rar,.mht,.gz,.xxe,.z,.zoo,.ace,.arc,.arj,.bh,.cab,.enc,.ha,.jar,.lha,.lzh,.pak,"
     ".pk3,.pk_,.tar,.tgz"},
};

// The pointer refers to the constant table and stays valid; an unknown pair gives null, which both
// callers turn into an empty view.
const FormatRow* FindRow(int category, int format) {
  for (const FormatRow& r : kRows)
    if (r.category == category && r.format == format) return &r;
  return nullptr;
}

}  // namespace

std::string_view FormatName(int category, int format) {
  const FormatRow* r = FindRow(category, format);
  return r ? r->name : std::string_view();
}

std::string_view DefaultFormatExts(int category, int format) {
  const FormatRow* r = FindRow(category, format);
  return r ? r->exts : std::string_view();
}

bool CategoryHasFormat(int category, int format) {
  // The range check has to come first, since category is used as an array index below.
  if (category <= icNone || category > kCategoryCount || format <= ifNone) return false;
  for (int f : CategoryFormats[category]) {
    if (f == ifNone) break;
    if (f == format) return true;
  }
  return false;
}

// False for mail, favourites, history and contacts, whose configured lists TIndxExtTable::Build
// therefore passes over.
bool IsFileCategory(int category) {
  for (int c : FileCategories)
    if (c == category) return true;
  return false;
}

const std::string& RefOnlyExtList() {
  // The lambda runs once, at the first call, and the language makes that initialisation
  // thread-safe.
  static const std::string list = [] {
    std::string s;
    for (int c = 1; c <= kCategoryCount; ++c) {
      int f = RefOnlyFormats[c];
      if (f == ifNone) continue;
      s += DefaultFormatExts(c, f);
      // The added comma separates this list from the next one. Music already ends in a comma, so
      // the text reads ".wma,,.3g2" there, and a splitter has to tolerate empty items.
      s += ',';
    }
    return s;
  }();
  return list;
}

}  // namespace indx_formats
