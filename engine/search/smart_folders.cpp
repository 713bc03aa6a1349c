/*
 * Keeps the named smart folders in memory and stores them in an ini file. One section lists the
 * folder names in order, and each folder has a section of its own with its criteria as kind=text
 * entries and, for an active date range, the date type and the dates that type needs. The
 * constructor loads the file; Add checks that a folder can be written and read back unchanged
 * before it takes it, and can then save. lock_ guards the folder list, and Save takes it itself.
 */
#include "engine/search/smart_folders.h"

#include <cstdio>

#include "engine/search/date_ranges.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"

namespace {

constexpr const char* kFoldersSection = "folders";
constexpr int32_t kPriorityKind = 8;
constexpr int32_t kLowestKind = kRawQueryKind;
constexpr int32_t kHighestKind = 19;
constexpr int32_t kHighestDateType = 10;
constexpr double kNoDate = -1.0;

// Folds only the ASCII letters; other bytes must be equal, so names differing in the case of an
// accented letter count as different.
bool EqualNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t k = 0; k < A.size(); ++k) {
    char a = A[k], b = B[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool HasLineBreak(std::string_view Text) {
  return Text.find_first_of("\r\n") != std::string_view::npos;
}

// The whole part of Date as dd/mm/yyyy.
std::string FormatDate(double Date) {
  const platform::DateParts p =
      platform::DecodeDateTime(static_cast<double>(static_cast<int64_t>(Date)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.day, p.month, p.year);
  return buf;
}

// At most four digits, so the value stays within 9999 and cannot overflow; signs and blanks are
// refused.
bool ParseNumber(std::string_view Text, int& Value) {
  if (Text.empty() || Text.size() > 4) return false;
  Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  return true;
}

// dd/mm/yyyy (one or two digits for day and month) as written by Save;
// false for anything else or a day that does not exist.
bool ParseDate(std::string_view Text, double& Date) {
  const size_t s1 = Text.find('/');
  if (s1 == std::string_view::npos) return false;
  const size_t s2 = Text.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return false;
  int day = 0, month = 0, year = 0;
  if (!ParseNumber(Text.substr(0, s1), day) ||
      !ParseNumber(Text.substr(s1 + 1, s2 - s1 - 1), month) ||
      !ParseNumber(Text.substr(s2 + 1), year) || s2 + 1 >= Text.size() || Text.size() - s2 - 1 != 4)
    return false;
  if (day < 1 || month < 1 || month > 12 || year < 1) return false;
  platform::DateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  const double value = platform::EncodeDateTime(p);
  const platform::DateParts back = platform::DecodeDateTime(value);
  if (back.year != year || back.month != month || back.day != day) return false;
  Date = value;
  return true;
}

// A range counts only when the dates its type needs are there: none for one control, To for two,
// both for three. Type 0 or an unreadable entry turns the filter off.
bool ActiveRange(bool BadDate, int32_t DateType, const TSearchDateRange& Range) {
  if (BadDate || DateType == 0) return false;
  switch (DateTypeControlCount(DateType)) {
    case 1:
      return true;
    case 2:
      return Range.To != kNoDate;
    case 3:
      return Range.To != kNoDate && Range.From != kNoDate;
    default:
      return false;
  }
}

}  // namespace

TSmartFolders::TSmartFolders(std::string FileName) : file_name_(std::move(FileName)) {
  Load(file_name_);
}

TSmartFolders::~TSmartFolders() {
  Clear();
}

// A name serves both as a section header and as a key in the list of folders, so it must survive
// both: ']' would end the header and '=' the key. The list section's own name is refused in any
// case, since the folder's entries would mix with the list.
bool TSmartFolders::NameStorable(std::string_view Name) {
  if (Name.empty() || EqualNoCase(Name, kFoldersSection)) return false;
  if (Name.find_first_of("]=\r\n") != std::string_view::npos) return false;
  // The file drops blanks around names; such a name would read back as
  // another one.
  const char first = Name.front(), last = Name.back();
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return false;
  // Lines starting so are comments or section lines.
  if (first == ';' || first == '[') return false;
  return true;
}

// Takes no lock; the constructor runs it before another thread can hold the object. A missing or
// unreadable file leaves the list as it was.
void TSmartFolders::Load(const std::string& FileName) {
  if (!platform::IniFile::Exists(FileName)) return;
  platform::IniFile ini;
  if (!ini.Load(FileName)) return;
  for (const std::string& name : ini.ReadSection(kFoldersSection)) {
    TSmartFolder folder;
    folder.Name = name;
    folder.DateRange.From = kNoDate;
    folder.DateRange.To = kNoDate;
    folder.DateRange.Active = false;
    bool bad_date = false;
    // Numeric keys are criteria, counted as they are accepted; the stored c_n is not consulted, so
    // skipped entries leave no gaps. Entries beyond kSearchCriteriaCount are dropped.
    for (const auto& [key, value] : ini.ReadSectionValues(name)) {
      int32_t kind = 0;
      if (platform::IniFile::ParseInt32(key, kind)) {
        if (kind < kLowestKind || kind > kHighestKind) continue;
        int32_t priority = 0;
        // The text of this kind has to be an integer; an entry that is not is left out while the
        // rest of the folder is kept.
        if (kind == kPriorityKind && !platform::IniFile::ParseInt32(value, priority)) continue;
        if (folder.Count >= kSearchCriteriaCount) continue;
        folder.Criteria[static_cast<size_t>(folder.Count)] = {value, kind};
        ++folder.Count;
      } else if (EqualNoCase(key, "d")) {
        int32_t type = 0;
        if (platform::IniFile::ParseInt32(value, type) && type <= kHighestDateType)
          folder.DateType = type;
        else
          bad_date = true;
      } else if (EqualNoCase(key, "d_1")) {
        // After one bad date entry the later ones are not parsed, and the folder is still loaded,
        // with its range inactive.
        if (!bad_date && !ParseDate(value, folder.DateRange.From)) bad_date = true;
      } else if (EqualNoCase(key, "d_2")) {
        if (!bad_date && !ParseDate(value, folder.DateRange.To)) bad_date = true;
      }
    }
    folder.DateRange.Active = ActiveRange(bad_date, folder.DateType, folder.DateRange);
    folders_.push_back(std::move(folder));
  }
}

// Refuses a name already present in any ASCII case, and a text with a line break, which would
// spill into a second line of the file. With Lock false the caller must itself keep other threads
// away from the list.
bool TSmartFolders::Add(const std::string& Name, const TSearchCriterias& Criteria, int32_t Count,
                        const TSearchDateRange& DateRange, int32_t DateType, bool Lock, bool Save) {
  if (!NameStorable(Name) || Count < 0 || Count > kSearchCriteriaCount) return false;
  for (int32_t k = 0; k < Count; ++k)
    if (HasLineBreak(Criteria[static_cast<size_t>(k)].Text)) return false;
  {
    std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
    if (Lock) guard.lock();
    for (const TSmartFolder& f : folders_)
      if (EqualNoCase(f.Name, Name)) return false;
    TSmartFolder folder;
    folder.Name = Name;
    folder.Criteria = Criteria;
    folder.Count = Count;
    folder.DateRange = DateRange;
    folder.DateType = DateType;
    folders_.push_back(std::move(folder));
  }
  // Called after the guard's scope has ended, because Save locks the same non-recursive mutex.
  if (Save) this->Save(file_name_);
  return true;
}

// Hands out a copy, so the caller's folder stays valid when the list later grows or is cleared.
bool TSmartFolders::GetFolder(int32_t Index, bool Lock, TSmartFolder& Folder) const {
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (Lock) guard.lock();
  if (Index < 0 || static_cast<size_t>(Index) >= folders_.size()) return false;
  Folder = folders_[static_cast<size_t>(Index)];
  return true;
}

bool TSmartFolders::Save(const std::string& FileName) const {
  platform::IniFile ini;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (folders_.empty()) return true;
    // All names are written first, in list order, which is the order Load restores.
    for (const TSmartFolder& f : folders_) ini.AppendEntry(kFoldersSection, f.Name, "");
    for (const TSmartFolder& f : folders_) {
      ini.WriteInteger(f.Name, "c_n", f.Count);
      for (int32_t k = 0; k < f.Count; ++k) {
        const TSearchCriteria& c = f.Criteria[static_cast<size_t>(k)];
        // Appended rather than set by key, because two criteria of one folder may share a kind and
        // both have to be kept.
        ini.AppendEntry(f.Name, std::to_string(c.Kind), c.Text);
      }
      if (!f.DateRange.Active) continue;
      ini.WriteInteger(f.Name, "d", f.DateType);
      // Mirrors ActiveRange: a type with three controls stores both dates, with two only d_2, with
      // one neither.
      const int controls = DateTypeControlCount(f.DateType);
      if (controls == 3) ini.WriteString(f.Name, "d_1", FormatDate(f.DateRange.From));
      if (controls == 2 || controls == 3)
        ini.WriteString(f.Name, "d_2", FormatDate(f.DateRange.To));
    }
  }
  // The lock is already released here, so the disk write does not hold up other users of the list.
  return ini.Save(FileName);
}

void TSmartFolders::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  folders_.clear();
}

size_t TSmartFolders::Size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return folders_.size();
}
