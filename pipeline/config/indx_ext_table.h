// TIndxExtTable: maps a file extension to its category, format and state
// (default list only, excluded, configured). Built from the enabled formats
// of the configuration and then never changed: the configuration hands out
// shared snapshots, so the crawler, the folder monitors and the readers keep
// a table alive while they use it even when a reload swaps in a new one.
//
// Building: the excluded list first (state 2), then the default list of every
// format of the file categories 1, 3, 4, 5, 9 (state 1), then every enabled
// list of those categories (state 3). The first registration of an extension
// wins, except that a default-only entry is raised to the state of a later
// list of the same category and format. Lists are separated by "," or ";".
// The hash is open addressing with linear probing: home slot
// (StringCrc32(ext) XOR 0x80000000) mod size, size twice the number of list
// items, -1 for an empty slot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/config/indx_conf_types.h"

// Trims blanks and control characters, puts "." in front when missing and
// lower-cases the ASCII letters; false (Ext only trimmed) for an empty text.
bool NormalizeExt(std::string& Ext);

// Number of items of an extension list: separators ("," and ";") plus one.
// Used for sizing the hash, so it counts as generously as the splitter.
int32_t CountExtItems(std::string_view List);

// Calls fn for every non-empty item of a list ("," and ";" both separate).
template <typename Fn>
void ForEachExtItem(std::string_view List, Fn&& fn) {
  size_t start = 0;
  for (size_t i = 0; i <= List.size(); ++i) {
    if (i == List.size() || List[i] == ',' || List[i] == ';') {
      if (i > start) fn(List.substr(start, i - start));
      start = i + 1;
    }
  }
}

class TIndxExtTable {
 public:
  // The table of these enabled formats. An empty configuration still
  // registers the excluded and default lists.
  static std::shared_ptr<const TIndxExtTable> Build(
      const std::vector<TIndxCategoryEntry>& Categories);
  // An empty table (nothing found).
  static std::shared_ptr<const TIndxExtTable> Empty();

  // Hash lookup of an extension, normalised first.
  bool FindExt(std::string_view Ext, int32_t& Index) const;
  // Category and format of a file by its extension; see TINDXCONF.
  bool GetFileFormat(std::string_view Path, bool IncludeDefaults, int32_t& Category,
                     int32_t& Format) const;
  // True when the extension's entry is excluded (state 2).
  bool IsExcludedExt(std::string_view Ext) const;

  const std::vector<TConfFmtFltItem>& ExtTable() const { return ext_table_; }
  const std::vector<int32_t>& ExtHash() const { return ext_hash_; }
  int32_t ExtHashSize() const { return static_cast<int32_t>(ext_hash_.size()); }
  // Every configured extension in insertion order.
  const std::vector<std::string>& ConfiguredExts() const { return configured_exts_; }

 private:
  void AddList(std::string_view List, int Category, int Format, uint8_t State);
  // FindExt of an already normalised extension.
  bool FindNormalized(const std::string& Ext, int32_t& Index) const;
  uint32_t HomeSlot(const std::string& Ext) const;

  std::vector<TConfFmtFltItem> ext_table_;
  std::vector<int32_t> ext_hash_;
  std::vector<std::string> configured_exts_;
};
