#include "converters/chmplain/chmlib_guard.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "converters/chmplain/read_at.h"
#include "platform/little_endian.h"

namespace chmplain {
namespace {

constexpr char kContentPath[] = "::DataSpace/Storage/MSCompressed/Content";
constexpr char kSpanInfoPath[] = "::DataSpace/Storage/MSCompressed/SpanInfo";

// chmlib's own limit on the names it copies while it looks an entry up.
constexpr uint64_t kChmlibMaxName = 512;
// chmlib reads the control data into a buffer of this many bytes.
constexpr uint64_t kChmlibControlBuffer = 256;

enum class Lookup { kFound, kNotFound, kUnsafe };

// A name as chmlib compares it: its bytes copied as they are, compared as
// a C string (up to a zero byte).
std::string_view ChmlibName(const uint8_t* bytes, size_t length) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes), length);
  return raw.substr(0, raw.find('\0'));
}

// strcasecmp in the C locale.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : int{c}; };
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int d = lower(a[i]) - lower(b[i]);
    if (d != 0) return d;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

class ChmlibLookup {
 public:
  ChmlibLookup(int fd, uint64_t file_size, const ChmDirectory& directory)
      : fd_(fd), directory_(directory), chunk_(directory.block_length) {
    if (file_size > directory.chunks_offset) {
      chunks_in_file_ = (file_size - directory.chunks_offset) / directory.block_length;
    }
  }

  // chm_resolve_object: from the root index chunk (the index head when the
  // root is -1) down the index chunks to a listing chunk, then the entry of
  // that name in it.
  Lookup Find(std::string_view path, ListingEntry& entry) {
    int64_t page = directory_.index_root < 0 ? directory_.index_head : directory_.index_root;
    // chmlib turns a negative chunk number into an offset before the
    // directory, which may well lie inside the file: only -1 (none) is safe.
    if (directory_.index_root < -1) return Lookup::kUnsafe;
    std::vector<bool> seen(static_cast<size_t>(chunks_in_file_), false);
    while (page != -1) {
      if (page < 0) return Lookup::kUnsafe;
      // chmlib reads the chunk and gives up when it cannot.
      if (static_cast<uint64_t>(page) >= chunks_in_file_) return Lookup::kNotFound;
      if (seen[page]) return Lookup::kUnsafe;  // chmlib would descend for ever
      seen[page] = true;
      const uint64_t offset =
          directory_.chunks_offset + static_cast<uint64_t>(page) * directory_.block_length;
      if (!ReadAt(fd_, offset, chunk_.data(), chunk_.size())) return Lookup::kNotFound;
      if (std::memcmp(chunk_.data(), "PMGL", 4) == 0) return FindInListing(path, entry);
      if (std::memcmp(chunk_.data(), "PMGI", 4) != 0) return Lookup::kNotFound;
      Lookup result = Lookup::kNotFound;
      page = ChildInIndex(path, result);
      if (result == Lookup::kUnsafe) return result;
    }
    return Lookup::kNotFound;
  }

 private:
  Lookup FindInListing(std::string_view path, ListingEntry& entry) {
    PmglHeader header;
    if (!ParsePmglHeader(chunk_.data(), chunk_.size(), header)) return Lookup::kUnsafe;
    size_t pos = kPmglHeaderLength;
    const size_t end = chunk_.size() - header.free_space;
    while (pos < end) {
      uint64_t length = 0;
      if (!ReadEncInt(chunk_.data(), pos, end, length)) return Lookup::kUnsafe;
      if (length > kChmlibMaxName || length > end - pos) return Lookup::kUnsafe;
      const std::string_view name = ChmlibName(chunk_.data() + pos, length);
      pos += length;
      ListingEntry found;
      if (!ReadEncInt(chunk_.data(), pos, end, found.section) ||
          !ReadEncInt(chunk_.data(), pos, end, found.start) ||
          !ReadEncInt(chunk_.data(), pos, end, found.length)) {
        return Lookup::kUnsafe;
      }
      if (CompareIgnoringCase(name, path) == 0) {
        entry = found;
        return Lookup::kFound;
      }
    }
    return Lookup::kNotFound;
  }

  // The child chunk that would hold path: the one of the last entry whose
  // name does not sort after path, -1 when there is none.
  int64_t ChildInIndex(std::string_view path, Lookup& result) {
    if (directory_.block_length < kPmgiHeaderLength) {
      result = Lookup::kUnsafe;
      return -1;
    }
    const uint32_t free_space = platform::le::Get32(chunk_.data() + 4);
    if (free_space > chunk_.size() - kPmgiHeaderLength) {
      result = Lookup::kUnsafe;
      return -1;
    }
    size_t pos = kPmgiHeaderLength;
    const size_t end = chunk_.size() - free_space;
    int64_t child = -1;
    while (pos < end) {
      uint64_t length = 0;
      if (!ReadEncInt(chunk_.data(), pos, end, length) || length > kChmlibMaxName ||
          length > end - pos) {
        result = Lookup::kUnsafe;
        return -1;
      }
      const std::string_view name = ChmlibName(chunk_.data() + pos, length);
      pos += length;
      if (CompareIgnoringCase(name, path) > 0) return child;
      uint64_t number = 0;
      if (!ReadEncInt(chunk_.data(), pos, end, number)) {
        result = Lookup::kUnsafe;
        return -1;
      }
      // chmlib keeps the number as a 32-bit int.
      child = static_cast<int32_t>(static_cast<uint32_t>(number));
    }
    return child;
  }

  int fd_;
  ChmDirectory directory_;
  uint64_t chunks_in_file_ = 0;
  std::vector<uint8_t> chunk_;
};

}  // namespace

bool ChmlibCanOpenSafely(int fd, uint64_t file_size, const ItsfHeader& itsf,
                         const ChmDirectory& directory) {
  ChmlibLookup lookup(fd, file_size, directory);
  const char* const paths[] = {kSpanInfoPath, kResetTablePath, kContentPath, kControlDataPath};
  ListingEntry entries[4];
  bool found[4] = {};
  for (int i = 0; i < 4; ++i) {
    const Lookup result = lookup.Find(paths[i], entries[i]);
    if (result == Lookup::kUnsafe) return false;
    found[i] = result == Lookup::kFound;
    // chmlib tells "compressed" from section 1 in one place and from "not
    // 0" in another: any other section would be decompressed unprepared.
    if (found[i] && entries[i].section > 1) return false;
  }
  const ListingEntry& reset = entries[1];
  const ListingEntry& control = entries[3];
  if (!found[1] || !found[3] || reset.section != 0 || control.section != 0) {
    return true;  // chmlib decompresses nothing in this file
  }
  if (control.length > kChmlibControlBuffer) return false;
  uint8_t reset_table[kResetTableLength] = {};
  uint8_t control_data[kControlDataLength] = {};
  auto read_entry = [&](const ListingEntry& entry, uint8_t* buffer, size_t size) {
    if (entry.length < size) return false;
    if (entry.start > UINT64_MAX - itsf.content_offset) return false;
    return ReadAt(fd, itsf.content_offset + entry.start, buffer, size);
  };
  if (!read_entry(reset, reset_table, sizeof reset_table) ||
      !read_entry(control, control_data, sizeof control_data)) {
    return false;
  }
  return LzxParametersAreSafe(reset_table, sizeof reset_table, control_data, sizeof control_data);
}

}  // namespace chmplain
