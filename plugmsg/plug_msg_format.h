// The add-in queue's layout: the block of named memory through which the
// Outlook add-in hands new and changed mail items to deskseek. The add-in
// writes records (TPlugMsgSend), deskseek reads them (TPlugMsgGet); both
// include this header and nothing else defines the layout.
//
// "Zelmar Plug Msg File" is 103,200 bytes: 100 slots of 1,032 bytes, slot k
// at offset k x 1,032. Every integer is a little-endian int32.
//
//   offset             width  field
//   0                  4      Count: records queued, 0 to 100 (the same four
//                             bytes are slot 0's Kind)
//   k x 1,032          4      Kind of slot k
//   k x 1,032 + 4      4      Length of the text, 0 to 1,024
//   k x 1,032 + 8      1,024  the text's bytes, Length of them used
//
// The queue is a stack: a writer fills slot Count and raises Count, the
// reader takes slot Count - 1 (the newest record) and lowers it. With every
// slot used, a new record replaces the oldest one (slot 0's text) and Count
// stays 100. Any process of the user can write the block, so the reader
// keeps every Length inside 0..1,024 and treats a Count outside 0..100 as a
// damaged queue.
//
// "Zelmar Plug Mutex" guards the whole block: Count and the slots are read
// and written only while it is held. After writing, the add-in broadcasts
// the registered message "Zelmar WM Plug Msg" (wParam 0, lParam 0).
//
// A record of kind pmMailItem holds the item's entry id (hex text), the two
// bytes PlugFieldSeparator, the item's folder name, the same two bytes and
// the item's attachment count in decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr const char* kPlugMsgMapName = "Zelmar Plug Msg File";
inline constexpr const char* kPlugMutexName = "Zelmar Plug Mutex";
inline constexpr const char* kPlugWmMessageName = "Zelmar WM Plug Msg";

inline constexpr int32_t kPlugSlotCount = 100;
inline constexpr size_t kPlugSlotSize = 1032;
inline constexpr size_t kPlugQueueSize = kPlugSlotSize * kPlugSlotCount;  // 103,200
static_assert(kPlugQueueSize == 103200);

// Offsets: Count from the block's start, the others from a slot's start.
inline constexpr size_t kPlugCount = 0;
inline constexpr size_t kPlugSlotKind = 0;
inline constexpr size_t kPlugSlotLength = 4;
inline constexpr size_t kPlugSlotText = 8;
inline constexpr int32_t kPlugMaxText = 1024;
static_assert(kPlugSlotText + kPlugMaxText == kPlugSlotSize);

// The one record kind: a mail item was added to or changed in a watched
// folder.
inline constexpr int32_t pmMailItem = 1;

// Separates the fields of a pmMailItem record's text.
inline constexpr std::string_view PlugFieldSeparator = "\x01\x02";

// The largest attachment count a pmMailItem record may carry. The count
// comes from a block any process of the user can write, and the live delete
// of a message looks up one stored key per attachment, so a count is taken
// only up to what a message really holds: no mail client gives a message
// anywhere near 65,535 attachments, and at this bound the delete's lookups
// take milliseconds. A record with a larger count is no add-in record.
inline constexpr int32_t kPlugMaxAttachCount = 65535;

// How long a sender or the reader waits for "Zelmar Plug Mutex" before it
// gives up on one record (a peer that hangs holding it blocks no thread for
// longer).
inline constexpr uint32_t kPlugMutexWaitMs = 10000;
