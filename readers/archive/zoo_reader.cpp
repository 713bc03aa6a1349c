/*
 * Walks a ZOO file's entry heads, which form a list linked by file offsets, and unpacks single
 * entries on request. Next keeps its place in pos_, remembers visited offsets in seen_ and stays
 * at the end once ended_ is set. Unpack takes all it needs from the entry it is given, so it does
 * not disturb the walk.
 */
#include "readers/archive/zoo_reader.h"

#include <algorithm>

#include "platform/little_endian.h"
#include "readers/archive/archive_crc.h"
#include "readers/archive/lzh_huffman.h"
#include "readers/archive/zoo_lzw.h"

namespace {

using platform::le::Get16;
using platform::le::Get32;

constexpr uint32_t kMark = 0xFDC4A7DCu;
constexpr size_t kArchiveHeadBytes = 34;
constexpr size_t kShortHeadBytes = 51;
constexpr size_t kLongHeadBytes = 56;
constexpr size_t kMaxEntries = 1 << 20;

std::string ZeroEnded(std::string_view Field) {
  return std::string(Field.substr(0, std::min(Field.find('\0'), Field.size())));
}

}  // namespace

bool TZooReader::Next(TOwnArchiveEntry& Entry) {
  Entry = TOwnArchiveEntry();
  const auto* data = reinterpret_cast<const uint8_t*>(Bytes_.data());
  if (!started_) {
    started_ = true;
    if (Bytes_.size() < kArchiveHeadBytes || Get32(data + 20) != kMark) {
      Error = "no archive head";
      ended_ = true;
      return false;
    }
    pos_ = Get32(data + 24);
  }
  while (!ended_) {
    // Assumed until this head proves good, so each return of false below leaves the walk ended and
    // later calls return false at once.
    ended_ = true;
    if (pos_ > Bytes_.size() || Bytes_.size() - pos_ < kShortHeadBytes ||
        Get32(data + pos_) != kMark) {
      Error = "damaged entry head at offset " + std::to_string(pos_);
      return false;
    }
    // Offsets come from the file and may point backwards, so a repeated one would keep the walk
    // going forever. Heads of deleted entries count towards the limit too.
    if (!seen_.insert(pos_).second || seen_.size() > kMaxEntries) {
      Error = "entry heads form a loop at offset " + std::to_string(pos_);
      return false;
    }
    const uint8_t* h = data + pos_;
    const uint64_t next = Get32(h + 6);
    if (next == 0) return false;  // the list's closing head
    Entry.Method = h[5];
    Entry.DataOffset = Get32(h + 10);
    Entry.Crc = Get16(h + 18);
    Entry.Size = Get32(h + 20);
    Entry.PackedSize = Get32(h + 24);
    const bool deleted = h[30] != 0;
    Entry.Name = ZeroEnded(Bytes_.substr(pos_ + 38, 13));
    if (h[4] == 2 && Bytes_.size() - pos_ >= kLongHeadBytes) {
      const size_t var_len = Get16(h + 51);
      // The variable part: name length, folder length, the name, the folder.
      if (var_len >= 2 && Bytes_.size() - pos_ >= kLongHeadBytes + var_len) {
        const size_t name_len = h[56];
        const size_t dir_len = h[57];
        // The two length bytes count as part of var_len. A 12-byte name with a 3-byte folder needs
        // var_len of at least 17; the name is then at 58 and the folder at 70. When the lengths do
        // not fit, the short name read above stays.
        if (2 + name_len + dir_len <= var_len) {
          const std::string long_name = ZeroEnded(Bytes_.substr(pos_ + 58, name_len));
          const std::string folder = ZeroEnded(Bytes_.substr(pos_ + 58 + name_len, dir_len));
          if (!long_name.empty()) Entry.Name = long_name;
          if (!folder.empty()) Entry.Name = folder + "/" + Entry.Name;
        }
      }
    }
    pos_ = next;
    // Tested before the deleted flag is looked at, so a deleted entry with a bad range ends the
    // walk as well.
    if (Entry.DataOffset > Bytes_.size() || Entry.PackedSize > Bytes_.size() - Entry.DataOffset) {
      Error = "entry " + Entry.Name + " passes the end of the file";
      return false;
    }
    ended_ = false;
    if (deleted) continue;
    Entry.CanUnpack = Entry.Method >= 0 && Entry.Method <= 2;
    return true;
  }
  return false;
}

TUnpackResult TZooReader::Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes,
                                 std::string& Out) {
  Out.clear();
  if (!Entry.CanUnpack) return TUnpackResult::NotSupported;
  if (Entry.Size > MaxBytes) return TUnpackResult::TooLarge;
  const std::string_view in = PackedBytes(Entry);
  // PackedBytes reports a bad range as an empty view, which differs in size from any entry that
  // claims packed bytes; an entry with none passes on to its method.
  if (in.size() != Entry.PackedSize) return TUnpackResult::Corrupt;
  bool ok = false;
  switch (Entry.Method) {
    case 0:
      ok = in.size() == Entry.Size;
      if (ok) Out.assign(in);
      break;
    case 1:
      ok = ZooDecodeLzw(in, Entry.Size, Out);
      break;
    case 2:
      ok = LzhDecodeHuffman(in, Entry.Size, kLh5, Out);
      break;
    default:
      return TUnpackResult::NotSupported;
  }
  // A decoder may stop early and still succeed, so the length is checked as well as the CRC.
  // Clearing Out keeps partial bytes from the caller.
  if (!ok || Out.size() != Entry.Size || Crc16Arc(Out) != Entry.Crc) {
    Out.clear();
    return TUnpackResult::Corrupt;
  }
  return TUnpackResult::Ok;
}
