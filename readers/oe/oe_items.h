// The records the Outlook Express store reader keeps of a .dbx file: one
// folder of folders.dbx, one message item of a folder's file, and the file
// header's item count. Plain values; fields whose property id does not occur
// in an item stay empty or 0.
#pragma once

#include <cstdint>
#include <string>

struct Toe5_FolderInfo {
  int32_t FolderIndex = 0;  // id 0x80
  int32_t ParentIndex = 0;  // id 0x81
  std::string FolderName;   // id 0x02
  std::string FileName;     // id 0x03: the folder's .dbx file in the store
};

struct Toe5_MessageInfo {
  int32_t MessageIndex = 0;  // id 0x80
  int32_t Flags = 0;         // id 0x01 (three bytes) or 0x81; 0x4000: has attachments
  std::string Text1B;
  std::string Text1A;
  std::string Text07;
  uint64_t MessageDate = 0;  // FILETIME, id 0x02
  uint64_t SecondDate = 0;   // FILETIME, id 0x12
  std::string Subject;       // id 0x08
  std::string SenderName;    // id 0x0D
  std::string Text09;
  std::string Recipients;     // id 0x13
  std::string SenderAddress;  // id 0x0E
  std::string Text0A;
  std::string Text0B;
  int32_t Number = 0;      // id 0x91
  int32_t TextOffset = 0;  // id 0x04 (four bytes) or 0x84: the first text block, the message key
  int32_t ItemOffset = 0;  // the item's own file offset
};

struct Toe5_FileHeader {
  int32_t ItemCount = 0;
};
