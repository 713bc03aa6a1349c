// TFlash_Rec: one queued live change, and the live-update queue that holds
// them. The folder monitors, the add-in reader and the Outlook Express timer
// queue records through the engine; the crawler's live step (Flash_Go) takes
// them from the head. Every look at the queue and every change of it happens
// under the engine's live-queue lock (TINDXSPIDER::FlashLock).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/common/indx_types.h"

struct TFlash_Rec {
  // Full path of the file or folder; for mail the add-in's record text or
  // "oe" (without the leading 0 byte of the report).
  std::string Name;
  int32_t Category = 0;  // 0 for deletions of files and folders
  int32_t Format = 0;    // 0 for deletions of files and folders
  int32_t Action = 0;    // TFlashAction
  // The reporting monitor's folder ids (empty for mail). A copy: the monitor
  // may be gone by the time the record is served.
  std::vector<int32_t> FolderIds;
  // The report was a modification: the file is indexed only when it changed.
  bool Modified = false;
  // Live steps that found the file not readable yet; after
  // kFlashMaxTries the record is dropped.
  int32_t Tries = 0;

  int32_t FolderIdCount() const { return static_cast<int32_t>(FolderIds.size()); }
};

inline constexpr int32_t kFlashMaxTries = 5;

// The queue, head first.
using TFlashList = std::deque<TFlash_Rec>;
