#include "engine/readback/doc_fields.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/common/indx_types.h"
#include "engine/common/path_helpers.h"
#include "engine/store/stored_names.h"
#include "engine/words/text_filters.h"

namespace {

// Column counts of the result list by category 0 (mixed) to 9.
constexpr int32_t kColumnCounts[kIndxCategoryCount + 1] = {5, 5, 5, 8, 5, 5, 4, 3, 6, 5};

// Days of 1 January 0001 and of 31 December 9999 (the span of a date cell).
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958466.0;

// Walks a stored string whose parts are joined by separator bytes. A
// separator that is missing (the string was cut before it) makes the part
// run to the end and leaves every later part empty.
class TStoredParts {
 public:
  explicit TStoredParts(std::string_view s, size_t from = 0) : s_(s), at_(from) {}

  std::string Next(char sep) {
    if (at_ > s_.size()) return {};
    const size_t p = s_.find(sep, at_);
    if (p == std::string_view::npos) return Rest();
    std::string part(s_.substr(at_, p - at_));
    at_ = p + 1;
    return part;
  }

  std::string Rest() {
    if (at_ > s_.size()) return {};
    std::string part(s_.substr(at_));
    at_ = s_.size() + 1;
    return part;
  }

 private:
  std::string_view s_;
  size_t at_;
};

std::string SizeText(uint16_t SizeKB) {
  return std::to_string(SizeKB) + " KB";
}

std::string& Field(TDocFieldTexts& Fields, int ColumnId) {
  return Fields[ColumnId - 1];
}

// Folder and file name of a file's stored path.
void PathFields(std::string_view P, TDocFieldTexts& Fields) {
  Field(Fields, kColumnFolder) = MyExtractFileDir(P);
  Field(Fields, kColumnFileName) = MyExtractFileName(P);
}

// The sender as a mail header writes it: "name <address>", the name or the
// address alone when the other is missing or both are the same.
std::string SenderText(std::string_view Stored) {
  const size_t sep = Stored.find(kStoredSep1);
  const std::string_view name = Stored.substr(0, sep);
  const std::string_view address =
      sep == std::string_view::npos ? std::string_view() : Stored.substr(sep + 1);
  if (address.empty() || address == name) return std::string(name);
  if (name.empty()) return std::string(address);
  std::string from;
  from.reserve(name.size() + address.size() + 3);
  from.append(name).append(" <").append(address).append(">");
  return from;
}

void MailFields(std::string_view P, std::string_view T, TDocFieldTexts& Fields) {
  // The name: marker, two digits of the mail source, the subject, 0x01, key.
  if (P.size() > kMailTitleHeadSize) {
    const size_t p = P.find(kStoredSep1, 1);
    if (p == std::string_view::npos)
      Field(Fields, kColumnTitle) = std::string(P.substr(kMailTitleHeadSize));
    else if (p > kMailTitleHeadSize)
      Field(Fields, kColumnTitle) =
          std::string(P.substr(kMailTitleHeadSize, p - kMailTitleHeadSize));
  }
  // The title: sender name 0x01 address 0x02 recipients 0x03 mail folder.
  const size_t s1 = T.find(kStoredSep2);
  if (s1 == std::string_view::npos) return;
  Field(Fields, kColumnFrom) = SenderText(T.substr(0, s1));
  TStoredParts parts(T, s1 + 1);
  Field(Fields, kColumnTo) = parts.Next(kStoredSep3);
  Field(Fields, kColumnFolder) = ShownFolderPath(parts.Rest());
}

// The stored title is the favourite's path with its ".url" ending: below the
// Favorites folder ("/" between the levels) for a favourite file, the
// folders of the bookmarks tree ("\" between them, the first "Bookmarks")
// for a Firefox bookmark, whose own title may hold a "/".
void FavoriteFields(std::string_view P, std::string_view T, TDocFieldTexts& Fields) {
  const char sep = T.find('\\') != std::string_view::npos ? '\\' : '/';
  const size_t last = T.rfind(sep);
  const size_t start = last == std::string_view::npos ? 0 : last + 1;
  if (T.size() >= start + 4)
    Field(Fields, kColumnTitle) = std::string(T.substr(start, T.size() - 4 - start));
  if (sep == '/')
    Field(Fields, kColumnFolder) = MyExtractFileDir(T);
  else if (last != std::string_view::npos)
    Field(Fields, kColumnFolder) = ShownFolderPath(T.substr(0, last));
  Field(Fields, kColumnUrl) = std::string(P);
}

void MusicFields(std::string_view P, std::string_view T, TDocFieldTexts& Fields) {
  TStoredParts parts(T);
  Field(Fields, kColumnTitle) = parts.Next(kStoredSep1);
  Field(Fields, kColumnArtist) = parts.Next(kStoredSep2);
  Field(Fields, kColumnAlbum) = parts.Next(kStoredSep3);
  Field(Fields, kColumnGenre) = parts.Next(kStoredSep4);
  Field(Fields, kColumnTime) = parts.Rest();
  PathFields(P, Fields);
  if (Field(Fields, kColumnTitle).empty())
    Field(Fields, kColumnTitle) = Field(Fields, kColumnFileName);
}

void ContactFields(std::string_view P, std::string_view T, TDocFieldTexts& Fields) {
  TStoredParts title(T);
  Field(Fields, kColumnTitle) = title.Next(kStoredSep1);
  Field(Fields, kColumnCompany) = title.Next(kStoredSep2);
  TStoredParts name(P);
  Field(Fields, kColumnFrom) = name.Next(kStoredSep1);
  Field(Fields, kColumnWorkPhone) = name.Next(kStoredSep2);
  Field(Fields, kColumnHomePhone) = name.Next(kStoredSep3);
  Field(Fields, kColumnMobilePhone) = name.Next(kStoredSep4);
}

}  // namespace

std::string ShownFolderPath(std::string_view Stored) {
  std::string shown(Stored);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::string StoredFolderPath(std::string_view Shown) {
  std::string stored(Shown);
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

int32_t ResultColumnCount(int Category) {
  if (Category < 0 || Category > kIndxCategoryCount) return 0;
  return kColumnCounts[Category];
}

std::string FormatResultDate(TDateTime Date) {
  if (!std::isfinite(Date) || Date < kFirstDay || Date >= kLastDay) return {};
  const platform::DateParts d = platform::DecodeDateTime(Date);
  // Written digit by digit: every result row and every row of a date-less
  // column sort formats one.
  char buf[19];
  auto two = [&buf](int at, int v) {
    buf[at] = static_cast<char>('0' + v / 10 % 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, d.day);
  buf[2] = '-';
  two(3, d.month);
  buf[5] = '-';
  two(6, d.year / 100);
  two(8, d.year % 100);
  buf[10] = ' ';
  two(11, d.hour);
  buf[13] = ':';
  two(14, d.minute);
  buf[16] = ':';
  two(17, d.second);
  return std::string(buf, sizeof buf);
}

void DocFields(const TDocView& View, TDocFieldTexts& Fields, int32_t& Count) {
  for (std::string& f : Fields) f.clear();
  const TIndxDocRec& rec = View.DocRec;
  const std::string_view P = rec.Name;
  const std::string_view T = rec.Title;
  Count = ResultColumnCount(rec.Category);
  switch (rec.Category) {
    case icDocuments:
      PathFields(P, Fields);
      FilterText(T, false, false, Field(Fields, kColumnTitle));
      if (Field(Fields, kColumnTitle).empty())
        Field(Fields, kColumnTitle) = Field(Fields, kColumnFileName);
      Field(Fields, kColumnSize) = SizeText(rec.SizeKB);
      break;
    case icMail:
      MailFields(P, T, Fields);
      break;
    case icMusic:
      MusicFields(P, T, Fields);
      break;
    case icVideo:
    case icPictures:
      PathFields(P, Fields);
      Field(Fields, kColumnTitle) = Field(Fields, kColumnFileName);
      Field(Fields, kColumnSize) = SizeText(rec.SizeKB);
      break;
    case icFavorites:
      FavoriteFields(P, T, Fields);
      break;
    case icHistory:
      Field(Fields, kColumnTitle) = std::string(T);
      Field(Fields, kColumnUrl) = std::string(P);
      break;
    case icContacts:
      ContactFields(P, T, Fields);
      break;
    default:
      break;
  }
  Field(Fields, kColumnDate) = FormatResultDate(rec.Date);
}
