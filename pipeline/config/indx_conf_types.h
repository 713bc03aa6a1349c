// Records of the configuration: the enabled formats per category as conf.txt
// holds them, one entry of the extension table, a highlight colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One enabled format of a category and its extension list as written
// (comma- or semicolon-separated, "-" for an empty list).
struct TIndxFilterOptions {
  int32_t Format = 0;
  std::string ExtList;
  bool operator==(const TIndxFilterOptions&) const = default;
};

// One category with at least one enabled format; options in the order they
// were added.
struct TIndxCategoryEntry {
  int32_t Category = 0;
  std::vector<TIndxFilterOptions> Formats;
  bool operator==(const TIndxCategoryEntry&) const = default;
};

// States of an extension-table entry.
enum TConfExtState : uint8_t {
  kExtDefaultOnly = 1,  // named only by a default list
  kExtExcluded = 2,     // in the excluded list
  kExtConfigured = 3,   // named by a configured (enabled) list
};

// One entry of the extension table.
struct TConfFmtFltItem {
  std::string Ext;  // lower case, with the dot
  uint8_t Format = 0;
  uint8_t Category = 0;
  uint8_t State = 0;
};

struct TIndxColor {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TIndxColor&) const = default;
};
