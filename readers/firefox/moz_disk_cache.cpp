/*
 * Reads a cache map into a list of entries and fetches their stored bytes. Load first collects the
 * folder's names, which every later path lookup goes through, then settles the byte order, then
 * walks the records. Each record's metadata is read and checked by CheckMozCacheMeta before its
 * data location is unpacked. Find returns an entry by address, and ReadData turns its location
 * back into a file and a range. All lookups depend on the state of the last Load.
 */
#include "readers/firefox/moz_disk_cache.h"

#include <dirent.h>

#include <charconv>
#include <cstdio>
#include <memory>

#include "platform/utf8.h"
#include "readers/firefox/moz_files.h"

namespace {

constexpr int64_t kHeaderSize = 4096;
constexpr int kRecords = 32 * 256;
constexpr int kRecordSize = 16;
// A separate metadata file larger than this is no metadata.
constexpr int64_t kMetaLimit = 1 << 20;

// Index 0 means a separate file and has no block size; callers branch on it before coming here.
int64_t BlockSize(int FileIndex) {
  return FileIndex == 1 ? 256 : FileIndex == 2 ? 1024 : 4096;
}

uint32_t Number(std::string_view Bytes, size_t At, bool BigEndian) {
  // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended into the
  // higher bits.
  const auto b = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(Bytes[At + i]));
  };
  return BigEndian ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)
                   : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
}

bool HeaderSane(std::string_view Header, bool BigEndian) {
  const uint32_t version = Number(Header, 0, BigEndian);
  const uint32_t entries = Number(Header, 8, BigEndian);
  const uint32_t dirty = Number(Header, 12, BigEndian);
  // The version's upper half tells the orders apart: bytes 00 01 00 05 read big-endian as
  // 0x00010005, upper half 1, but little-endian as 0x05000100, upper half 0x0500.
  return version >> 16 == 1 && dirty <= 1 && entries <= static_cast<uint32_t>(kRecords);
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// The value of a header line from After: the text up to the line's end.
std::string_view LineValue(std::string_view Bytes, size_t After) {
  // The length 3 is given because the set itself holds a zero byte, where a plain literal would
  // end.
  const size_t end = Bytes.find_first_of(std::string_view("\r\n\0", 3), After);
  return Trim(
      Bytes.substr(After, end == std::string_view::npos ? std::string_view::npos : end - After));
}

// Upper case, padded with zeros: 0x1A2B in 8 digits is "00001A2B".
std::string Hex(uint32_t Value, int Digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", Digits, Value);
  return text;
}

}  // namespace

bool MozCacheTypeIndexed(std::string_view Type) {
  static constexpr std::string_view kTypes[] = {
      "text/html",       "application/msword", "application/pdf", "application/vnd.ms-excel",
      "application/rtf", "application/xml",    "text/plain",      "text/xml"};
  // The comparison is exact, so callers pass the type already trimmed and in lower case.
  for (std::string_view t : kTypes)
    if (Type == t) return true;
  return false;
}

bool CheckMozCacheMeta(std::string_view Bytes, TMozCacheMeta& Meta) {
  Meta = {};
  static constexpr std::string_view kKey = "HTTP:";
  // A status line such as "HTTP/1.1" does not match, as a slash stands where the colon is wanted.
  const size_t key = Bytes.find(kKey);
  if (key == std::string_view::npos) return false;
  const size_t url_start = key + kKey.size();
  size_t url_end = Bytes.find('\0', url_start);
  if (url_end == std::string_view::npos) url_end = Bytes.size();
  Meta.URL = std::string(Trim(Bytes.substr(url_start, url_end - url_start)));
  if (Meta.URL.empty()) return false;
  Meta.Gzip = platform::LowerAscii(Bytes).find("content-encoding: gzip") != std::string::npos;
  static constexpr std::string_view kType = "Content-Type:";
  // Starts after the address, so that header names inside the address are not taken for headers.
  const size_t type = Bytes.find(kType, url_end);
  if (type != std::string_view::npos) {
    std::string_view value = LineValue(Bytes, type + kType.size());
    value = Trim(value.substr(0, value.find(';')));
    Meta.ContentType = platform::LowerAscii(value);
  }
  static constexpr std::string_view kLength = "Content-Length:";
  const size_t length = Bytes.find(kLength, url_end);
  // Without a length the record is accepted whatever its type; ContentLength stays -1.
  if (length == std::string_view::npos) return true;
  const std::string_view value = LineValue(Bytes, length + kLength.size());
  int64_t number = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // A length that is not a whole number, such as "12x" or "-5", is treated like a missing one.
  if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || number < 0)
    return true;
  Meta.ContentLength = number;
  return type != std::string_view::npos && MozCacheTypeIndexed(Meta.ContentType);
}

bool MozCacheMapBigEndian(std::string_view Header) {
  if (Header.size() < 20) return false;
  // Little-endian wins when both orders read sane, and also when neither does.
  return !HeaderSane(Header, false) && HeaderSane(Header, true);
}

std::string TMozDiskCache::Named(const std::string& Name) const {
  // The keys of names_ are lower case while the values keep the real spelling, which the path
  // needs on a case-sensitive file system.
  const auto it = names_.find(platform::LowerAscii(Name));
  return it == names_.end() ? std::string() : dir_ + "/" + it->second;
}

std::string TMozDiskCache::BlockFile(int FileIndex) const {
  return Named("_CACHE_00" + std::to_string(FileIndex) + "_");
}

std::string TMozDiskCache::SeparateFile(uint32_t Hash, char Kind, uint32_t Generation) const {
  // Only the low byte of Generation counts, so Load can pass the whole metadata number. Hash
  // 0x1A2B, kind "d" and generation 3 give "00001A2Bd03".
  return Named(Hex(Hash, 8) + Kind + Hex(Generation & 0xFF, 2));
}

bool TMozDiskCache::Load(const std::string& Dir, std::vector<std::string>* DebugLog) {
  dir_ = Dir;
  entries_.clear();
  by_url_.clear();
  big_endian_ = false;
  // The folder's names once, by their lower case.
  names_.clear();
  if (const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Dir.c_str()), ::closedir); dir) {
    while (const dirent* item = ::readdir(dir.get())) {
      const std::string name = item->d_name;
      const std::string lower = platform::LowerAscii(name);
      // emplace does not replace an existing name; it then reports fresh as false and points at
      // the stored one.
      const auto [it, fresh] = names_.emplace(lower, name);
      // Two names of one spelling: Firefox's own, in upper case, wins.
      if (!fresh && name.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos)
        it->second = name;
    }
  }
  // Named needs dir_ and names_ filled, so the map can be looked up only after the folder has been
  // read.
  const std::string map = Named("_CACHE_MAP_");
  std::string bytes;
  if (map.empty() || !mozfiles::ReadRange(map, 0, kHeaderSize + kRecords * kRecordSize, bytes) ||
      static_cast<int64_t>(bytes.size()) <= kHeaderSize)
    return false;
  big_endian_ = MozCacheMapBigEndian(bytes);
  std::string block_names[4];
  for (int i = 1; i <= 3; ++i) block_names[i] = BlockFile(i);
  // A map shorter than full size gives the records it holds, and a partial one at the end is
  // dropped: 40 bytes after the header make 2 records.
  const int records =
      static_cast<int>((static_cast<int64_t>(bytes.size()) - kHeaderSize) / kRecordSize);
  for (int r = 0; r < records; ++r) {
    const size_t at = static_cast<size_t>(kHeaderSize + int64_t{r} * kRecordSize);
    const uint32_t hash = Number(bytes, at, big_endian_);
    const uint32_t data = Number(bytes, at + 8, big_endian_);
    const uint32_t meta = Number(bytes, at + 12, big_endian_);
    // An all-zero record is an empty slot; the walk goes on, as used ones may follow.
    if (hash == 0 && data == 0 && meta == 0) continue;
    // The metadata: the record's blocks, or its separate "m" file.
    std::string meta_bytes;
    const int meta_file = static_cast<int>(meta >> 28 & 3);
    if (meta_file == 0) {
      const std::string name = SeparateFile(hash, 'm', meta);
      if (name.empty() || !mozfiles::ReadRange(name, 0, kMetaLimit, meta_bytes)) continue;
    } else {
      const int64_t size = BlockSize(meta_file);
      // The low 24 bits are the block number, bits 24 and 25 the block count less one, bits 28 and
      // 29 the file. 0x91000005 means file 1, 2 blocks from block 5: offset 5 * 256 + 4096 = 5376,
      // span 512. The product is made in 64 bits because block numbers times 4,096 can pass 32
      // bits.
      const int64_t offset = int64_t{meta & 0xFFFFFF} * size + kHeaderSize;
      const int64_t span = int64_t{(meta >> 24 & 3) + 1} * size;
      if (block_names[meta_file].empty() ||
          !mozfiles::ReadRange(block_names[meta_file], offset, span, meta_bytes))
        continue;
    }
    TMozCacheEntry entry;
    if (!CheckMozCacheMeta(meta_bytes, entry.Meta)) continue;
    entry.Hash = hash;
    // The data number is packed like the metadata number.
    entry.FileIndex = static_cast<int>(data >> 28 & 3);
    if (entry.FileIndex == 0) {
      entry.Generation = data & 0xFF;
      // A separate data file missing from the folder's names drops the record here, before it can
      // be listed.
      if (SeparateFile(hash, 'd', entry.Generation).empty()) continue;
    } else {
      const int64_t size = BlockSize(entry.FileIndex);
      entry.Offset = int64_t{data & 0xFFFFFF} * size + kHeaderSize;
      entry.Span = int64_t{(data >> 24 & 3) + 1} * size;
    }
    // The first record in map order keeps the address; later ones are ignored.
    if (by_url_.count(entry.Meta.URL)) continue;
    if (DebugLog) {
      std::string line = std::to_string(entries_.size() + 1) + " URL=" + entry.Meta.URL;
      if (entry.FileIndex == 0)
        line += ",sep_file=0,filename=" + Hex(hash, 8) + "d" + Hex(entry.Generation, 2);
      else
        line += ",sep_file=" + std::to_string(entry.FileIndex) +
                ",begin=" + std::to_string(entry.Offset - kHeaderSize) +
                ",length=" + std::to_string(entry.Span);
      DebugLog->push_back(std::move(line));
    }
    // Done before the move below, which takes the address out of entry; the size is then the index
    // the entry will get.
    by_url_.emplace(entry.Meta.URL, entries_.size());
    entries_.push_back(std::move(entry));
  }
  return true;
}

// The pointer leads into entries_ and is good until the next Load.
const TMozCacheEntry* TMozDiskCache::Find(const std::string& URL) const {
  const auto it = by_url_.find(URL);
  return it == by_url_.end() ? nullptr : &entries_[it->second];
}

bool TMozDiskCache::ReadData(const TMozCacheEntry& Entry, int64_t Limit, std::string& Bytes) const {
  Bytes.clear();
  int64_t count = Limit;
  // Blocks are usually not filled to the end, so a known length cuts off the rest: with Limit
  // 10,000, a length of 700 and a span of 1,024, 700 bytes are asked for.
  if (Entry.Meta.ContentLength >= 0) count = std::min(count, Entry.Meta.ContentLength);
  if (Entry.FileIndex == 0) {
    const std::string name = SeparateFile(Entry.Hash, 'd', Entry.Generation);
    return !name.empty() && mozfiles::ReadRange(name, 0, count, Bytes);
  }
  const std::string name = BlockFile(Entry.FileIndex);
  // The span caps the read when the length is unknown or too large, so it does not run into blocks
  // of another entry.
  return !name.empty() &&
         mozfiles::ReadRange(name, Entry.Offset, std::min(count, Entry.Span), Bytes);
}
