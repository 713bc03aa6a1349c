// TSmartFolder and TSmartFolders: named, saved searches (criteria, a date
// type and a date range) kept in the INI file sf.txt. Section "folders" lists
// the names in order (keys with empty values); each folder has a section of
// its own name: "c_n" the number of criteria, one key per criterion (its
// field index in decimal, the value its text), and, when the range is
// active, "d" the date type and the dates as dd/mm/yyyy ("d_2" alone for the
// one-date types, "d_1" and "d_2" for the type between two dates). The
// engine reads the list once at start and looks folders up by index for the
// result header's folder name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/search_date_range.h"
#include "engine/search/search_criteria.h"

struct TSmartFolder {
  int32_t Count = 0;
  TSearchCriterias Criteria{};
  TSearchDateRange DateRange{};
  int32_t DateType = 0;
  std::string Name;
};

class TSmartFolders {
 public:
  // An empty list, then Load(FileName).
  explicit TSmartFolders(std::string FileName);
  ~TSmartFolders();
  TSmartFolders(const TSmartFolders&) = delete;
  TSmartFolders& operator=(const TSmartFolders&) = delete;

  // Appends the folders of FileName when it exists; a file that cannot be
  // read adds nothing. Criteria of a kind outside -1..19 and priority
  // criteria (kind 8) whose text is not a whole number are skipped; a bad
  // date or a date type other than 1 to 10 leaves the range inactive.
  void Load(const std::string& FileName);

  // Appends a folder (under the list's lock when Lock) and, with Save,
  // writes the file. False, and nothing added, for a name the file cannot
  // give back: empty, "folders", already listed (letter case ignored), with
  // blanks around it, or holding "]", "=" or a line break; or for a
  // criterion whose text holds a line break.
  bool Add(const std::string& Name, const TSearchCriterias& Criteria, int32_t Count,
           const TSearchDateRange& DateRange, int32_t DateType, bool Lock, bool Save);

  // The folder at Index (from 0); false when there is none. Under the
  // list's lock when Lock.
  bool GetFolder(int32_t Index, bool Lock, TSmartFolder& Folder) const;

  // Writes the list to FileName (nothing when the list is empty): a new file
  // beside the old one, renamed over it, so a failed save leaves the old
  // file. False on a failure.
  bool Save(const std::string& FileName) const;
  bool Save() const { return Save(file_name_); }

  void Clear();
  size_t Size() const;

  // Whether Name can be stored and read back as a folder name.
  static bool NameStorable(std::string_view Name);

 private:
  const std::string file_name_;
  mutable std::mutex lock_;
  std::vector<TSmartFolder> folders_;
};
