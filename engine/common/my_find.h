// MyFindFirst / MyFindNext / MyFindClose: the folder listing of the walker,
// the mail-store scanners and the folder tree, over platform::DirList (see
// platform/dir_list.h for patterns, attributes, and what "." and ".." are).
// Entries that carry hidden, system, volume or folder attributes not asked
// for in Attr are skipped; other attribute bits never exclude. The read-only
// bit is reported only when Attr asks for it (it takes an access check per
// entry). Results are 0
// or a Windows error code (18 = no more files); nothing throws. A search
// record belongs to one thread; it is movable (the walker keeps a stack of
// them) and closes its listing when destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dir_list.h"
#include "platform/win_errors.h"

// Attribute bits of a search record (same values as the listing's).
constexpr uint32_t faReadOnly = platform::kFileAttrReadOnly;
constexpr uint32_t faHidden = platform::kFileAttrHidden;
constexpr uint32_t faSysFile = platform::kFileAttrSystem;
constexpr uint32_t faVolumeID = platform::kFileAttrVolume;
constexpr uint32_t faDirectory = platform::kFileAttrDirectory;
constexpr uint32_t faArchive = platform::kFileAttrArchive;
constexpr uint32_t faAnyFile = 0x3F;

struct TMySearchRec {
  // Last modification as a local DOS date-time.
  uint32_t Time = 0;
  // The low 32 bits of the size; Size64 is the whole size.
  uint32_t Size = 0;
  int64_t Size64 = 0;
  uint32_t Attr = 0;
  std::string Name;
  // Attributes that make an entry skipped: the complement of the asked mask
  // within 0x1E.
  uint32_t ExcludeAttr = 0;
  // The open listing (the find handle).
  platform::DirList FindHandle;
  // Everything the listing knows of the entry, the full-resolution
  // modification time included.
  platform::DirEntry FindData;
};

// Lists Pattern (a folder + "/*.*", "/*", or a name): 0 and the first
// acceptable entry in SearchRec, or a Windows error code (the listing is
// then closed; 18 when entries exist but every one is excluded). Without
// DotEntries "." and ".." are left out of the listing (never examined), so
// an empty folder gives 2.
uint32_t MyFindFirst(const std::string& Pattern, uint32_t Attr, TMySearchRec& SearchRec,
                     bool DotEntries = true);
// The next acceptable entry: 0, or a Windows error code (18 at the end).
uint32_t MyFindNext(TMySearchRec& SearchRec);
// Ends the listing; safe to call more than once.
void MyFindClose(TMySearchRec& SearchRec);
