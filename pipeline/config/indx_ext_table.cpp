/*
 * Merges the excluded, default and enabled extension lists into one vector of entries, plus a hash
 * that holds indices into it, and answers lookups by extension or path. Build counts list items to
 * size the hash, then passes the lists to AddList in order of precedence. FindExt normalises its
 * text and hands over to FindNormalized, which GetFileFormat and IsExcludedExt reach through it.
 * AddList also uses FindNormalized to detect duplicates, so insertion and search must keep the
 * same HomeSlot and the same step of one slot.
 */
#include "pipeline/config/indx_ext_table.h"

#include "engine/common/crc_32.h"
#include "engine/common/path_helpers.h"
#include "pipeline/config/indx_formats.h"

bool NormalizeExt(std::string& Ext) {
  size_t b = 0, e = Ext.size();
  while (b < e && static_cast<unsigned char>(Ext[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(Ext[e - 1]) <= ' ') --e;
  Ext = Ext.substr(b, e - b);
  if (Ext.empty()) return false;
  // Adding the dot when it is missing makes "DOC" and ".doc" the same key after lower-casing.
  if (Ext[0] != '.') Ext.insert(Ext.begin(), '.');
  for (char& c : Ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return true;
}

// Empty items count too: ".wma," gives 2 although the splitter delivers one item. The surplus just
// leaves spare slots.
int32_t CountExtItems(std::string_view List) {
  int32_t n = 1;
  for (char c : List)
    if (c == ',' || c == ';') ++n;
  return n;
}

std::shared_ptr<const TIndxExtTable> TIndxExtTable::Empty() {
  static const std::shared_ptr<const TIndxExtTable> empty = std::make_shared<TIndxExtTable>();
  return empty;
}

std::shared_ptr<const TIndxExtTable> TIndxExtTable::Build(
    const std::vector<TIndxCategoryEntry>& Categories) {
  using namespace indx_formats;
  int64_t items = CountExtItems(ExcludedExts);
  // This counts the default lists of all categories, although the loop below registers the file
  // categories alone, so the total is an upper bound.
  for (int c = 1; c <= kCategoryCount; ++c)
    for (int f : CategoryFormats[c]) {
      if (f == ifNone) break;
      items += CountExtItems(DefaultFormatExts(c, f));
    }
  for (const TIndxCategoryEntry& entry : Categories) {
    if (!IsFileCategory(entry.Category)) continue;
    for (const TIndxFilterOptions& opt : entry.Formats) items += CountExtItems(opt.ExtList);
  }
  auto table = std::make_shared<TIndxExtTable>();
  if (items <= 0) return table;
  // Sizing must precede the first AddList, because HomeSlot divides by the hash size.
  table->ext_hash_.assign(static_cast<size_t>(items * 2), -1);

  // Being first makes exclusion final: ".xml" is also in the HTML list, but its entry stays
  // excluded even when HTML is enabled.
  table->AddList(ExcludedExts, 0, 0, kExtExcluded);
  // Table order settles shared extensions: ".mp2" goes to music, and the video list cannot claim
  // it later.
  for (int c : FileCategories)
    for (int f : CategoryFormats[c]) {
      if (f == ifNone) break;
      table->AddList(DefaultFormatExts(c, f), c, f, kExtDefaultOnly);
    }
  for (const TIndxCategoryEntry& entry : Categories) {
    if (!IsFileCategory(entry.Category)) continue;
    for (const TIndxFilterOptions& opt : entry.Formats)
      table->AddList(opt.ExtList, entry.Category, opt.Format, kExtConfigured);
  }
  return table;
}

uint32_t TIndxExtTable::HomeSlot(const std::string& Ext) const {
  return (StringCrc32(Ext) ^ 0x80000000u) % static_cast<uint32_t>(ext_hash_.size());
}

void TIndxExtTable::AddList(std::string_view List, int Category, int Format, uint8_t State) {
  ForEachExtItem(List, [&](std::string_view item) {
    std::string ext(item);
    if (!NormalizeExt(ext)) return;
    int32_t found = -1;
    if (FindNormalized(ext, found)) {
      TConfFmtFltItem& e = ext_table_[static_cast<size_t>(found)];
      if (e.State == kExtDefaultOnly && State != kExtDefaultOnly && e.Category == Category &&
          e.Format == Format) {
        e.State = State;
        // A repeated configured item finds State already raised, so the extension is not listed
        // twice.
        if (State == kExtConfigured) configured_exts_.push_back(ext);
      }
      return;
    }
    // The hash has twice as many slots as there are list items, so there is
    // always a free slot.
    uint32_t slot = HomeSlot(ext);
    while (ext_hash_[slot] != -1) slot = (slot + 1) % static_cast<uint32_t>(ext_hash_.size());
    // The index is the vector's size before push_back, so the slot must be filled first.
    ext_hash_[slot] = static_cast<int32_t>(ext_table_.size());
    ext_table_.push_back(
        TConfFmtFltItem{ext, static_cast<uint8_t>(Format), static_cast<uint8_t>(Category), State});
    if (State == kExtConfigured) configured_exts_.push_back(ext);
  });
}

bool TIndxExtTable::FindNormalized(const std::string& Ext, int32_t& Index) const {
  if (ext_hash_.empty() || ext_table_.empty()) return false;
  const uint32_t home = HomeSlot(Ext);
  uint32_t slot = home;
  do {
    int32_t i = ext_hash_[slot];
    // A free slot ends the probe chain. That holds because entries are not removed.
    if (i == -1) return false;
    if (ext_table_[static_cast<size_t>(i)].Ext == Ext) {
      Index = i;
      return true;
    }
    slot = (slot + 1) % static_cast<uint32_t>(ext_hash_.size());
  } while (slot != home);
  return false;
}

bool TIndxExtTable::FindExt(std::string_view Ext, int32_t& Index) const {
  std::string ext(Ext);
  if (!NormalizeExt(ext)) return false;
  return FindNormalized(ext, Index);
}

// A default-only entry fills Category and Format even when IncludeDefaults is false and the result
// is false; unknown and excluded extensions leave both at none.
bool TIndxExtTable::GetFileFormat(std::string_view Path, bool IncludeDefaults, int32_t& Category,
                                  int32_t& Format) const {
  Category = icNone;
  Format = ifNone;
  std::string ext = LowerFileExt(Path);
  int32_t i = -1;
  if (ext.empty() || !FindExt(ext, i)) return false;
  const TConfFmtFltItem& e = ext_table_[static_cast<size_t>(i)];
  if (e.State == kExtExcluded) return false;
  Category = e.Category;
  Format = e.Format;
  return IncludeDefaults || e.State != kExtDefaultOnly;
}

bool TIndxExtTable::IsExcludedExt(std::string_view Ext) const {
  int32_t i = -1;
  return FindExt(Ext, i) && ext_table_[static_cast<size_t>(i)].State == kExtExcluded;
}
