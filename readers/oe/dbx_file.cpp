/*
 * Reads folder lists, message lists and message texts from a store file whose records point at
 * each other by byte offset. LoadFolders and LoadMessages give WalkTree a callback; it walks the
 * node tree and passes on each distinct item offset, ReadItem loads that item and ItemFields
 * decodes its index table. ReadMessageText follows a separate chain of text blocks. Nodes, items
 * and blocks each hold their own offset, and one that does not match is dropped. Open must come
 * first: it fixes the file size that bounds the reads and the budgets against overlapping records.
 */
#include "readers/oe/dbx_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "platform/date_time.h"
#include "platform/io_error.h"
#include "platform/little_endian.h"
#include "platform/log.h"
#include "readers/oe/dbx_format.h"

namespace le = platform::le;

namespace {

// The fields of one item as the index table gives them.
class ItemFields {
 public:
  // Bytes is only viewed and must outlive this object. It must hold at least Count index entries,
  // which ReadItem has checked; with fewer, substr would throw. The rest after the table is the
  // data area, from which offsets count.
  ItemFields(std::string_view Bytes, uint32_t Count) : Bytes_(Bytes), Count_(Count) {
    Data_ = Bytes.substr(Count * dbx::kIndexEntrySize);
  }
  uint32_t Count() const { return Count_; }
  uint8_t Id(uint32_t i) const { return static_cast<uint8_t>(Bytes_[i * dbx::kIndexEntrySize]); }
  // The upper 24 bits of entry i: the value itself or an offset into the data area.
  uint32_t Value(uint32_t i) const {
    // The id is the lowest byte of a little-endian entry: bytes 05 10 00 00 give id 5 and, after
    // the shift, value 16.
    return le::Get32(reinterpret_cast<const uint8_t*>(Bytes_.data()) + i * dbx::kIndexEntrySize) >>
           8;
  }
  // Width bytes of the data area at entry i's offset; false when they do not lie in it.
  bool DataBytes(uint32_t i, size_t Width, uint8_t* Out) const {
    const size_t at = Value(i);
    // Testing the offset first keeps the unsigned subtraction from wrapping. In a 10-byte area,
    // offset 8 leaves 2 bytes, so a Width of 4 is refused and Out stays untouched.
    if (at > Data_.size() || Data_.size() - at < Width) return false;
    std::memcpy(Out, Data_.data() + at, Width);
    return true;
  }
  // The zero-terminated text at entry i's offset, cut at the end of the data
  // area when it has no terminator there; false when the offset lies outside.
  bool Text(uint32_t i, std::string& Out) const {
    const size_t at = Value(i);
    if (at >= Data_.size()) return false;
    std::string_view rest = Data_.substr(at);
    Out.assign(rest.substr(0, rest.find('\0')));
    return true;
  }

 private:
  std::string_view Bytes_;
  std::string_view Data_;
  uint32_t Count_;
};

}  // namespace

bool TDbxFile::Open(const std::string& Path) {
  Close();
  Path_ = Path;
  int err = 0;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check then turns away
  // what is not a regular file.
  File_ = platform::FileHandle::Open(Path, O_RDONLY | O_NONBLOCK, 0, &err);
  struct stat st {};
  if (!File_.Valid() || fstat(File_.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (File_.Valid()) err = S_ISDIR(st.st_mode) ? EISDIR : err != 0 ? err : errno;
    platform::IoError failure;
    failure.Note(Path_, err, "open");
    Log(
        [&] {
          return failure.ErrorAfter(std::string("TDbxFile ") + Path_ + ": " + "cannot be opened" +
                                    (err ? " (errno " + std::to_string(err) + ")" : std::string()));
        },
        TIndxLog::kNotice);
    File_.Close();
    return false;
  }
  Size_ = st.st_size;
  // ReadItem draws on this budget and a load does not renew it, so all loads after one Open share
  // it.
  ItemBudget_ = Size_;
  return true;
}

void TDbxFile::Close() {
  File_.Close();
  Size_ = 0;
  ItemBudget_ = 0;
}

// All or nothing: a range that leaves the file or a short read gives false. Offset is compared
// with Size_ before the subtraction, so that cannot overflow. The callers pass offsets straight
// from the file and rely on negative ones being refused here.
bool TDbxFile::ReadAt(int64_t Offset, void* Buffer, int64_t Count) {
  if (!File_.Valid() || Offset < 0 || Count < 0 || Offset > Size_ || Size_ - Offset < Count)
    return false;
  return File_.ReadAt(Buffer, static_cast<size_t>(Count), Offset) == Count;
}

Toe5_FileHeader TDbxFile::ReadHeader() {
  Toe5_FileHeader h;
  uint8_t b[4];
  if (ReadAt(dbx::kItemCountOffset, b, 4)) h.ItemCount = le::GetI32(b);
  return h;
}

// Walks the tree depth first. For a node with linked node B, child C and entries x (with child D)
// and y, the items come as those of B, those of C, x, those of D, then y. The explicit stack keeps
// a long chain of nodes from exhausting the call stack. False means that there are no items or the
// root is unreadable; a damaged node further down is skipped with what hangs below it.
template <typename F>
bool TDbxFile::WalkTree(F&& OnItem) {
  if (ReadHeader().ItemCount <= 0) return false;
  uint8_t b[dbx::kNodeHeaderSize];
  if (!ReadAt(dbx::kRootNodeOffset, b, 4)) return false;
  const int64_t root = le::GetI32(b);

  // One frame per node being walked: first its linked node, then its child
  // node, then its entries in order (each entry's item, then its child).
  struct Frame {
    int64_t Node;
    int Stage = 0;
    int64_t Linked = 0, Child = 0;
    int64_t Count = 0, Next = 0;
  };
  std::vector<Frame> stack{Frame{root}};
  std::unordered_set<int64_t> visited;
  std::unordered_set<int64_t> items;
  // Shared by all nodes of the walk. Overlapping nodes can each pass their own size check; this
  // keeps the entries taken from covering more bytes than the file has.
  int64_t entry_budget = Size_;
  bool root_read = false;
  while (!stack.empty()) {
    // A push may move the frames and leave f dangling, so the stage or index is advanced and the
    // next offset copied before it, and f is not touched afterwards.
    Frame& f = stack.back();
    if (f.Stage == 0) {
      if (!ReadAt(f.Node, b, dbx::kNodeHeaderSize)) {
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "node at " + std::to_string(f.Node) +
                     " lies outside the file";
            },
            TIndxLog::kNotice);
        stack.pop_back();
        continue;
      }
      if (le::GetI32(b) != f.Node) {
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "node at " + std::to_string(f.Node) +
                     " does not hold its own offset";
            },
            TIndxLog::kNotice);
        stack.pop_back();
        continue;
      }
      // The first node to get this far is the root, since the others are reached only through it,
      // so the flag tells whether the root was readable.
      root_read = true;
      // Marked before its links are followed, so a link back to this node is not pushed again and
      // a cycle ends.
      visited.insert(f.Node);
      f.Child = le::GetI32(b + dbx::kNodeChild);
      f.Linked = le::GetI32(b + dbx::kNodeLinked);
      f.Count = le::Get32(b + dbx::kNodeCount) >> 8;
      const int64_t room = (Size_ - f.Node - dbx::kNodeHeaderSize) / dbx::kNodeEntrySize;
      if (f.Count > room) {
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "node at " + std::to_string(f.Node) +
                     " lists " + std::to_string(f.Count) + " entries, the file holds " +
                     std::to_string(room);
            },
            TIndxLog::kNotice);
        // The entries that fit are still walked: 9 listed with room for 5 gives 5.
        f.Count = room;
      }
      if (f.Count * dbx::kNodeEntrySize > entry_budget) {
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "node at " + std::to_string(f.Node) +
                     ": the node tables cover more than the file";
            },
            TIndxLog::kNotice);
        f.Count = entry_budget / dbx::kNodeEntrySize;
      }
      entry_budget -= f.Count * dbx::kNodeEntrySize;
      f.Stage = 1;
      const int64_t linked = f.Linked;
      if (linked > 0 && !visited.count(linked)) stack.push_back(Frame{linked});
      continue;
    }
    if (f.Stage == 1) {
      f.Stage = 2;
      const int64_t child = f.Child;
      if (child > 0 && !visited.count(child)) stack.push_back(Frame{child});
      continue;
    }
    if (f.Next >= f.Count) {
      stack.pop_back();
      continue;
    }
    uint8_t e[dbx::kNodeEntrySize];
    const int64_t at = f.Node + dbx::kNodeHeaderSize + f.Next * dbx::kNodeEntrySize;
    ++f.Next;
    if (!ReadAt(at, e, dbx::kNodeEntrySize)) continue;
    const int64_t item = le::GetI32(e + dbx::kEntryItem);
    const int64_t child = le::GetI32(e + dbx::kEntryChild);
    if (item > 0) {
      // An item named by two entries is handed over once, so the lists get no duplicate and the
      // item budget is not charged twice.
      if (items.insert(item).second)
        OnItem(item);
      else
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "item at " + std::to_string(item) +
                     " is listed more than once";
            },
            TIndxLog::kNotice);
    }
    if (child > 0 && !visited.count(child)) stack.push_back(Frame{child});
  }
  return root_read;
}

// The header is checked before Bytes is resized, so no memory is taken for a length the file
// cannot hold. After false, Out may still hold the previous item or incomplete bytes and must not
// be used.
bool TDbxFile::ReadItem(int64_t Offset, Item& Out) {
  uint8_t h[dbx::kItemHeaderSize];
  const std::string where = "item at " + std::to_string(Offset);
  if (!ReadAt(Offset, h, dbx::kItemHeaderSize)) {
    Log([&] { return std::string("TDbxFile ") + Path_ + ": " + where + " lies outside the file"; },
        TIndxLog::kNotice);
    return false;
  }
  if (le::GetI32(h) != Offset) {
    Log(
        [&] {
          return std::string("TDbxFile ") + Path_ + ": " + where + " does not hold its own offset";
        },
        TIndxLog::kNotice);
    return false;
  }
  const int64_t length = le::GetI32(h + dbx::kItemLength);
  const uint32_t count = h[dbx::kItemIndexCount];
  // The count is never negative, so this also turns away a negative length, which the cast in the
  // resize below would make huge.
  if (length < static_cast<int64_t>(count) * dbx::kIndexEntrySize) {
    Log(
        [&] {
          return std::string("TDbxFile ") + Path_ + ": " + where + ": length " +
                 std::to_string(length) + " is shorter than its index table";
        },
        TIndxLog::kNotice);
    return false;
  }
  if (Size_ - Offset - dbx::kItemHeaderSize < length) {
    Log(
        [&] {
          return std::string("TDbxFile ") + Path_ + ": " + where + ": length " +
                 std::to_string(length) + " runs past the end of the file";
        },
        TIndxLog::kNotice);
    return false;
  }
  // Items at different offsets may overlap, so each can fit in the file while their sum does not;
  // the budget limits the sum.
  if (length + dbx::kItemHeaderSize > ItemBudget_) {
    Log(
        [&] {
          return std::string("TDbxFile ") + Path_ + ": " + where +
                 ": the items cover more than the file";
        },
        TIndxLog::kNotice);
    return false;
  }
  ItemBudget_ -= length + dbx::kItemHeaderSize;
  Out.Offset = Offset;
  Out.IndexCount = count;
  Out.Bytes.resize(static_cast<size_t>(length));
  if (!ReadAt(Offset + dbx::kItemHeaderSize, Out.Bytes.data(), length)) {
    Log([&] { return std::string("TDbxFile ") + Path_ + ": " + where + " cannot be read"; },
        TIndxLog::kNotice);
    return false;
  }
  return true;
}

bool TDbxFile::LoadFolders(std::vector<Toe5_FolderInfo>& List) {
  List.clear();
  // One buffer serves all items. ItemFields only views it, so the texts are copied into the record
  // before the next ReadItem overwrites it.
  Item item;
  return WalkTree([&](int64_t offset) {
    if (!ReadItem(offset, item)) return;
    ItemFields fields(item.Bytes, item.IndexCount);
    bool keep = false;
    // A keep id may stand anywhere in the index table, so the whole table is scanned before a
    // field is taken; an item with neither id is left out of List.
    for (uint32_t i = 0; i < fields.Count(); ++i)
      if (fields.Id(i) == dbx::kFolderKeepIdA || fields.Id(i) == dbx::kFolderKeepIdB) keep = true;
    if (!keep) return;
    Toe5_FolderInfo f;
    for (uint32_t i = 0; i < fields.Count(); ++i) {
      bool ok = true;
      switch (fields.Id(i)) {
        case dbx::kFolderIndexId:
          f.FolderIndex = static_cast<int32_t>(fields.Value(i));
          break;
        case dbx::kFolderParentId:
          f.ParentIndex = static_cast<int32_t>(fields.Value(i));
          break;
        case dbx::kFolderNameId:
          ok = fields.Text(i, f.FolderName);
          break;
        case dbx::kFolderFileId:
          ok = fields.Text(i, f.FileName);
          break;
        default:
          break;
      }
      if (!ok)
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "item at " + std::to_string(offset) +
                     ": field " + std::to_string(fields.Id(i)) + " lies outside its data area";
            },
            TIndxLog::kNotice);
    }
    List.push_back(std::move(f));
  });
}

// Unlike LoadFolders, this lists every item that ReadItem accepts. Fields are taken in table
// order, so when an id repeats, or the flags or text offset come both as a value and as data, the
// later readable one wins. A field outside the data area is logged and the message is still
// listed.
bool TDbxFile::LoadMessages(std::vector<Toe5_MessageInfo>& List) {
  List.clear();
  Item item;
  return WalkTree([&](int64_t offset) {
    if (!ReadItem(offset, item)) return;
    ItemFields fields(item.Bytes, item.IndexCount);
    Toe5_MessageInfo m;
    for (uint32_t i = 0; i < fields.Count(); ++i) {
      uint8_t b[8] = {};
      bool ok = true;
      switch (fields.Id(i)) {
        case dbx::kMsgIndexId:
          m.MessageIndex = static_cast<int32_t>(fields.Value(i));
          break;
        case dbx::kMsgFlagsId:
          ok = fields.DataBytes(i, 3, b);
          // Three bytes, lowest first: 01 02 00 gives 1 + 2 * 256 = 513.
          if (ok) m.Flags = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16));
          break;
        case dbx::kMsgFlagsValueId:
          m.Flags = static_cast<int32_t>(fields.Value(i));
          break;
        case dbx::kMsgText1BId:
          ok = fields.Text(i, m.Text1B);
          break;
        case dbx::kMsgText1AId:
          ok = fields.Text(i, m.Text1A);
          break;
        case dbx::kMsgText07Id:
          ok = fields.Text(i, m.Text07);
          break;
        case dbx::kMsgDateId:
          ok = fields.DataBytes(i, 8, b);
          if (ok) m.MessageDate = le::Get64(b);
          break;
        case dbx::kMsgSecondDateId:
          ok = fields.DataBytes(i, 8, b);
          if (ok) m.SecondDate = le::Get64(b);
          break;
        case dbx::kMsgSubjectId:
          ok = fields.Text(i, m.Subject);
          break;
        case dbx::kMsgSenderNameId:
          ok = fields.Text(i, m.SenderName);
          break;
        case dbx::kMsgText09Id:
          ok = fields.Text(i, m.Text09);
          break;
        case dbx::kMsgRecipientsId:
          ok = fields.Text(i, m.Recipients);
          break;
        case dbx::kMsgSenderAddressId:
          ok = fields.Text(i, m.SenderAddress);
          break;
        case dbx::kMsgText0AId:
          ok = fields.Text(i, m.Text0A);
          break;
        case dbx::kMsgText0BId:
          ok = fields.Text(i, m.Text0B);
          break;
        case dbx::kMsgNumberId:
          m.Number = static_cast<int32_t>(fields.Value(i));
          break;
        case dbx::kMsgTextOffsetId:
          ok = fields.DataBytes(i, 4, b);
          if (ok) m.TextOffset = le::GetI32(b);
          break;
        case dbx::kMsgTextOffsetValueId:
          m.TextOffset = static_cast<int32_t>(fields.Value(i));
          break;
        default:
          break;
      }
      if (!ok)
        Log(
            [&] {
              return std::string("TDbxFile ") + Path_ + ": " + "item at " + std::to_string(offset) +
                     ": field " + std::to_string(fields.Id(i)) + " lies outside its data area";
            },
            TIndxLog::kNotice);
    }
    // The offset was read from a signed 32-bit field, so the cast loses nothing.
    m.ItemOffset = static_cast<int32_t>(offset);
    List.push_back(std::move(m));
  });
}

// Appends to Text without clearing it, so a caller who wants this message alone passes an empty
// string. A damaged block ends the chain but the text gathered before it stays. True means that at
// least one block was read, even one without text.
bool TDbxFile::ReadMessageText(int64_t Offset, std::string& Text) {
  if (Offset <= 0 || ReadHeader().ItemCount <= 0) return false;
  std::unordered_set<int64_t> visited;
  int64_t budget = Size_;
  bool any = false;
  uint8_t h[dbx::kBlockHeaderSize];
  for (int64_t at = Offset;;) {
    const std::string where = "text block at " + std::to_string(at);
    if (!visited.insert(at).second) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where +
                   " loops back into its own chain";
          },
          TIndxLog::kNotice);
      break;
    }
    if (!ReadAt(at, h, dbx::kBlockHeaderSize)) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where + " lies outside the file";
          },
          TIndxLog::kNotice);
      break;
    }
    if (le::GetI32(h) != at) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where +
                   " does not hold its own offset";
          },
          TIndxLog::kNotice);
      break;
    }
    int64_t count = le::GetI32(h + dbx::kBlockCount);
    if (count < 0) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where + ": negative text size " +
                   std::to_string(count);
          },
          TIndxLog::kNotice);
      break;
    }
    if (count > dbx::kBlockTextMax) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where + ": text size " +
                   std::to_string(count) + " is more than a block holds";
          },
          TIndxLog::kNotice);
      count = dbx::kBlockTextMax;
    }
    const int64_t room = Size_ - at - dbx::kBlockHeaderSize;
    bool cut = false;
    if (count > room) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where +
                   ": its text runs past the end of the file";
          },
          TIndxLog::kNotice);
      count = room;
      // The next link of such a block is not followed: with 300 bytes listed and 120 left in the
      // file, 120 are appended and the chain ends.
      cut = true;
    }
    // Blocks at different offsets can overlap, which the visited set does not notice; the budget
    // stops the text from growing past the file's size.
    if (count > budget) {
      Log(
          [&] {
            return std::string("TDbxFile ") + Path_ + ": " + where +
                   ": the message's text covers more than the file";
          },
          TIndxLog::kNotice);
      break;
    }
    budget -= count;
    const size_t old = Text.size();
    Text.resize(old + static_cast<size_t>(count));
    if (!ReadAt(at + dbx::kBlockHeaderSize, Text.data() + old, count)) {
      // Takes back the zero bytes that the resize added for this block.
      Text.resize(old);
      Log([&] { return std::string("TDbxFile ") + Path_ + ": " + where + " cannot be read"; },
          TIndxLog::kNotice);
      break;
    }
    any = true;
    const int64_t next = le::GetI32(h + dbx::kBlockNext);
    // Only 0 ends the chain without a log line; a negative link is refused by ReadAt in the next
    // round.
    if (cut || next == 0) break;
    at = next;
  }
  return any;
}

double DbxFileTimeToDateTime(uint64_t FileTime) {
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
  // Whole seconds are split off before the epoch is moved, so the nanoseconds stay from 0 to
  // 999999900 even for times before 1970. For example, 116444736015000000 ticks are 11644473601
  // seconds and 5000000 ticks, which gives 1 second and 500000000 nanoseconds after the start of
  // 1970.
  const int64_t seconds = static_cast<int64_t>(FileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
  const int64_t nanoseconds = static_cast<int64_t>(FileTime % kTicksPerSecond) * 100;
  return platform::DateTimeFromUnix(seconds, nanoseconds);
}
