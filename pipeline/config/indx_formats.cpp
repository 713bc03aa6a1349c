#include "pipeline/config/indx_formats.h"

namespace indx_formats {

const std::array<std::array<int, kFormatsPerRow>, kCategoryCount + 1> CategoryFormats = {{
    {0},
    {1, 2, 3, 4, 5, 10, 14, 0},  // documents
    {6, 7, 17, 18, 0},           // mail
    {11, 0},                     // music
    {10, 0},                     // video
    {10, 0},                     // pictures
    {9, 15, 0},                  // favourites and bookmarks
    {8, 16, 0},                  // history
    {12, 0},                     // contacts
    {13, 0},                     // archives
}};

const std::array<int, kCategoryCount + 1> RefOnlyFormats = {0, 10, 0, 11, 10, 10, 0, 0, 0, 13};

namespace {

struct FormatRow {
  int category;
  int format;
  std::string_view name;
  std::string_view exts;
};

constexpr FormatRow kRows[] = {
    {1, 1, "Word documents", ".doc"},
    {1, 2, "Excel documents", ".xls"},
    {1, 3, "Plain Text documents", ".txt,.asp,.cs,.csv,.ini,.java,.pas,.c,.cpp,.h,.php,.pl,.js"},
    {1, 4, "HTML documents", ".htm,.html,.xml"},
    {1, 5, "RTF documents", ".rtf"},
    {1, 10, "Documents (indexed as reference)", ".ppt"},
    {1, 14, "PDF documents", ".pdf"},
    {2, 6, "Outlook", ""},
    {2, 7, "Outlook Express", ""},
    {2, 17, "Thunderbird", ""},
    {2, 18, "The Bat!", ""},
    {3, 11, "Music files",
     ".aa,.aac,.acp,.aif,.aifc,.aiff,.au,.cda,.cdda,.m3u,.m4a,.m4b,.mid,.midi,.mp2,.mp3,.mpga,"
     ".pls,.ra,.ram,.rmi,.rmm,.rpm,.sd2,.snd,.wav,.wave,.wax,.wma,"},
    {4, 10, "Video files",
     ".3g2,.3gp,.asf,.asx,.avi,.dif,.dv,.IVF,.m1v,.m2v,.m4e,.mov,.mp2,.mp2v,.mp4,.mpa,.mpe,.mpeg,"
     ".mpg,.mps,.mpv,.mpv2,.qt,.ram,.rv,.wm,.wmp,.wmv,.wmx,.wvx,"},
    {5, 10, "Pictures",
     ".bmp,.cgm,.dib,.gif,.ico,.jfif,.jpe,.jpeg,.jpg,.mac,.pct,.pcx,.pic,.pict,.png,.pnt,.pntg,"
     ".psd,.qti,.qtif,.rf,.rp,.svg,.svgz,.tif,.tiff,.xbm,"},
    {6, 9, "Internet Explorer Favorites", ""},
    {6, 15, "Firefox Bookmarks", ""},
    {7, 8, "Internet Explorer History", ""},
    {7, 16, "Firefox History", ""},
    {8, 12, "Windows Address Book/Outlook Contacts", ""},
    {9, 13, "Archives",
     ".chm,.zip,.rar,.mht,.gz,.xxe,.z,.zoo,.ace,.arc,.arj,.bh,.cab,.enc,.ha,.jar,.lha,.lzh,.pak,"
     ".pk3,.pk_,.tar,.tgz"},
};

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
  if (category < 1 || category > kCategoryCount || format <= 0) return false;
  for (int f : CategoryFormats[category]) {
    if (f == 0) break;
    if (f == format) return true;
  }
  return false;
}

bool IsFileCategory(int category) {
  for (int c : FileCategories)
    if (c == category) return true;
  return false;
}

const std::string& RefOnlyExtList() {
  static const std::string list = [] {
    std::string s;
    for (int c = 1; c <= kCategoryCount; ++c) {
      int f = RefOnlyFormats[c];
      if (f == 0) continue;
      s += DefaultFormatExts(c, f);
      s += ',';
    }
    return s;
  }();
  return list;
}

}  // namespace indx_formats
