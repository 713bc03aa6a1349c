/*
 * Lists directory entries through a find handle and skips those whose attributes the caller did
 * not ask for. MyFindFirst fixes the exclusion mask that each MyFindNext reuses, so it must come
 * first.
 */
#include "engine/common/my_find.h"

namespace {

constexpr uint32_t kExcludableAttr = faHidden | faSysFile | faVolumeID | faDirectory;  // 0x1E

// Moves past excluded entries; fills the record's fields from the first
// acceptable one.
uint32_t FindMatching(TMySearchRec& rec, uint32_t result) {
  while (result == platform::kErrorSuccess && (rec.FindData.Attr & rec.ExcludeAttr) != 0)
    result = rec.FindHandle.Next(rec.FindData);
  if (result != platform::kErrorSuccess) return result;
  rec.Time = rec.FindData.DosTime;
  rec.Size64 = rec.FindData.Size;
  // Size holds only the low 32 bits; Size64 has the full value.
  rec.Size = static_cast<uint32_t>(static_cast<uint64_t>(rec.FindData.Size) & 0xFFFFFFFFu);
  rec.Attr = rec.FindData.Attr;
  rec.Name = rec.FindData.Name;
  return result;
}

}  // namespace

uint32_t MyFindFirst(const std::string& Pattern, uint32_t Attr, TMySearchRec& SearchRec,
                     bool DotEntries) {
  // Asking for faDirectory alone leaves 0x0E excluded; plain files still pass.
  SearchRec.ExcludeAttr = ~Attr & kExcludableAttr;
  uint32_t result =
      SearchRec.FindHandle.First(Pattern, SearchRec.FindData, (Attr & faReadOnly) != 0, DotEntries);
  result = FindMatching(SearchRec, result);
  // Also reached when every entry was excluded.
  if (result != platform::kErrorSuccess) SearchRec.FindHandle.Close();
  return result;
}

uint32_t MyFindNext(TMySearchRec& SearchRec) {
  return FindMatching(SearchRec, SearchRec.FindHandle.Next(SearchRec.FindData));
}

void MyFindClose(TMySearchRec& SearchRec) {
  SearchRec.FindHandle.Close();
}
