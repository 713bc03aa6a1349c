// TDbxFile: one .dbx store file opened for reading, and the walks over it:
// the index tree (into folder or message records) and the text block chain
// of one message. The layout is in readers/oe/dbx_format.h.
//
// Everything read from the file is checked before it is used: every read
// lies inside the file, every field inside its item's data area, every text
// block inside the block; the tree and the block chains are walked
// iteratively with visited sets, each item is taken once, and the bytes the
// node tables, the items and one message's text cover are held to the file
// size. A damaged part gives one log line (through Conf, when given) and the
// walk goes on with the next part; what was read before stays. Not
// thread-safe: one thread uses an object at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "platform/file_handle.h"
#include "readers/oe/oe_items.h"

class TDbxFile {
 public:
  explicit TDbxFile(TIndxConfBase* Conf = nullptr) : Log(ConfLogOf(Conf)) {}
  TDbxFile(const TDbxFile&) = delete;
  TDbxFile& operator=(const TDbxFile&) = delete;

  // Opens Path read-only (a regular file only). False, with a log line,
  // when it cannot be opened.
  bool Open(const std::string& Path);
  void Close();
  int64_t Size() const { return Size_; }

  // The file header's item count; 0 when the header is shorter than the file.
  Toe5_FileHeader ReadHeader();

  // Clears List, then appends the folders (LoadFolders) or messages
  // (LoadMessages) of the index tree in walk order. False when the file is
  // empty by its header or its root node cannot be read; List keeps the
  // items read before any damage.
  bool LoadFolders(std::vector<Toe5_FolderInfo>& List);
  bool LoadMessages(std::vector<Toe5_MessageInfo>& List);

  // Appends to Text the text of the message whose first block lies at
  // Offset; nothing when Offset is 0 or less or the file is empty by its
  // header. False when no block could be read.
  bool ReadMessageText(int64_t Offset, std::string& Text);

 private:
  struct Item {
    int64_t Offset = 0;
    uint32_t IndexCount = 0;
    std::string Bytes;  // index table, then the data area
  };

  // Count bytes at Offset into Buffer; false unless all of them lie in the file.
  bool ReadAt(int64_t Offset, void* Buffer, int64_t Count);
  // Walks the tree from its root and calls OnItem(item offset) for each
  // entry's item, in walk order. False when the root cannot be read.
  template <typename F>
  bool WalkTree(F&& OnItem);
  // Reads the item at Offset; false (with a log line) when it does not
  // match its offset, does not fit the file or is beyond the item budget.
  bool ReadItem(int64_t Offset, Item& Out);

  // The configuration's log (the file's lines are notices, each beginning
  // with "TDbxFile" and the file's path).
  TLogTo Log;
  std::string Path_;
  platform::FileHandle File_;
  int64_t Size_ = 0;
  int64_t ItemBudget_ = 0;
};

// The FILETIME (100-nanosecond steps since 1 January 1601 UTC) as a local
// date-time.
double DbxFileTimeToDateTime(uint64_t FileTime);
