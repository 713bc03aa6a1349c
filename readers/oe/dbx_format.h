// The layout of an Outlook Express 5/6 .dbx store file, as far as the store
// reader reads it. All numbers are little-endian; offsets are file offsets.
//
//   file header   0x30: Int32 root node of the index tree
//                 0xC4: Int32 item count (0 or less: the file is empty)
//   tree node     24-byte header, then count entries of 12 bytes:
//                   0 own offset (a node that does not match is ignored)
//                   8 child node, 12 linked node (0 for none)
//                  16 entry count in bits 8 to 31 (the low byte is ignored)
//                 entry: 0 item offset, 4 child node (0 for none), 8 unused
//   item          12-byte header: 0 own offset, 4 length of what follows
//                 (index table plus data area), 10 index entry count n;
//                 then n index entries of 4 bytes (low byte the property id,
//                 upper 24 bits the value when the id has bit 7 set, else an
//                 offset into the data area), then the data area
//   text block    16-byte header: 0 own offset, 8 text bytes in this block
//                 (at most 512), 12 next block (0 for the last); then the text
//
// In a sound file the node entry tables, the items and the text blocks of
// one message never overlap, so the bytes each of them covers add up to no
// more than the file size; the reader holds every walk to that budget.
#pragma once

#include <cstdint>

namespace dbx {

inline constexpr int64_t kRootNodeOffset = 0x30;
inline constexpr int64_t kItemCountOffset = 0xC4;
inline constexpr int64_t kHeaderBytes = kItemCountOffset + 4;

inline constexpr int64_t kNodeHeaderSize = 24;
inline constexpr int64_t kNodeChild = 8;
inline constexpr int64_t kNodeLinked = 12;
inline constexpr int64_t kNodeCount = 16;
inline constexpr int64_t kNodeEntrySize = 12;
inline constexpr int64_t kEntryItem = 0;
inline constexpr int64_t kEntryChild = 4;

inline constexpr int64_t kItemHeaderSize = 12;
inline constexpr int64_t kItemLength = 4;
inline constexpr int64_t kItemIndexCount = 10;
inline constexpr int64_t kIndexEntrySize = 4;
// Property ids from this one up carry their value in the index entry.
inline constexpr uint8_t kDirectValueId = 0x80;

inline constexpr int64_t kBlockHeaderSize = 16;
inline constexpr int64_t kBlockTextMax = 512;
inline constexpr int64_t kBlockSize = kBlockHeaderSize + kBlockTextMax;
inline constexpr int64_t kBlockCount = 8;
inline constexpr int64_t kBlockNext = 12;

// Folder items (folders.dbx).
inline constexpr uint8_t kFolderIndexId = 0x80;
inline constexpr uint8_t kFolderParentId = 0x81;
inline constexpr uint8_t kFolderNameId = 0x02;
inline constexpr uint8_t kFolderFileId = 0x03;
// A folder item is kept only when one of its index entries has id 3 or 6.
inline constexpr uint8_t kFolderKeepIdA = 0x03;
inline constexpr uint8_t kFolderKeepIdB = 0x06;

// Message items (a folder's .dbx).
inline constexpr uint8_t kMsgIndexId = 0x80;
inline constexpr uint8_t kMsgFlagsId = 0x01;  // three bytes in the data area
inline constexpr uint8_t kMsgFlagsValueId = 0x81;
inline constexpr uint8_t kMsgText1BId = 0x1B;
inline constexpr uint8_t kMsgText1AId = 0x1A;
inline constexpr uint8_t kMsgText07Id = 0x07;
inline constexpr uint8_t kMsgDateId = 0x02;        // FILETIME
inline constexpr uint8_t kMsgSecondDateId = 0x12;  // FILETIME
inline constexpr uint8_t kMsgSubjectId = 0x08;
inline constexpr uint8_t kMsgSenderNameId = 0x0D;
inline constexpr uint8_t kMsgText09Id = 0x09;
inline constexpr uint8_t kMsgRecipientsId = 0x13;
inline constexpr uint8_t kMsgSenderAddressId = 0x0E;
inline constexpr uint8_t kMsgText0AId = 0x0A;
inline constexpr uint8_t kMsgText0BId = 0x0B;
inline constexpr uint8_t kMsgNumberId = 0x91;
inline constexpr uint8_t kMsgTextOffsetId = 0x04;  // four bytes in the data area
inline constexpr uint8_t kMsgTextOffsetValueId = 0x84;

// Message flag: the message has attachments.
inline constexpr int32_t kMsgFlagHasAttachments = 0x4000;

}  // namespace dbx
