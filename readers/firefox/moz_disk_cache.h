// The old Firefox disk cache: the map "_CACHE_MAP_" (a 4096-byte header,
// then 32 buckets of 256 records of four 32-bit numbers: hash number,
// eviction rank, data location, metadata location), the block files
// "_CACHE_001_" to "_CACHE_003_" (a 4096-byte header, then blocks of 256,
// 1,024 and 4,096 bytes) and the separate files named by hash number,
// "d" or "m" and generation. Names are found in any letter case.
//
// The map's numbers are taken little-endian unless the header reads sane
// only big-endian (the byte order Firefox itself writes): a sane header has
// version 1.x, a dirty flag of 0 or 1 and no more entries than records.
//
// A record counts when its metadata names an "HTTP:" address and, when it
// gives a whole Content-Length, a content type the crawler indexes. Each
// entry keeps its address (a page is found by address, never by checksum
// alone), its block span and its Content-Length apart, and every read stays
// inside the entry's span. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the metadata of a cache record says about it.
struct TMozCacheMeta {
  std::string URL;
  bool Gzip = false;
  // -1 when the metadata gives no whole Content-Length.
  int64_t ContentLength = -1;
  // Lower case, without parameters; empty when not given.
  std::string ContentType;
};

// True when a page of this content type (lower case, without parameters)
// is indexed from the cache: HTML, Word, PDF, Excel, RTF, XML, plain text.
bool MozCacheTypeIndexed(std::string_view Type);

// Checks the metadata bytes of one record; true when it is accepted, with
// Meta filled.
bool CheckMozCacheMeta(std::string_view Bytes, TMozCacheMeta& Meta);

// True when the first 20 bytes of a map header read sane as big-endian
// numbers and not as little-endian ones.
bool MozCacheMapBigEndian(std::string_view Header);

struct TMozCacheEntry {
  TMozCacheMeta Meta;
  uint32_t Hash = 0;
  // 0: a separate file; 1 to 3: that block file.
  int FileIndex = 0;
  // Block file: the byte offset of the data and the bytes of its blocks.
  int64_t Offset = 0;
  int64_t Span = 0;
  // Separate file: the generation in its name.
  uint32_t Generation = 0;
};

class TMozDiskCache {
 public:
  // Reads the map of the cache folder Dir; false when it has no readable
  // map (no entries then). DebugLog, when given, gets one line per entry.
  bool Load(const std::string& Dir, std::vector<std::string>* DebugLog);
  // The entry of URL, nullptr when the cache has none.
  const TMozCacheEntry* Find(const std::string& URL) const;
  // The stored bytes of an entry as the server sent them, at most Limit
  // bytes; false when its file cannot be read.
  bool ReadData(const TMozCacheEntry& Entry, int64_t Limit, std::string& Bytes) const;

  bool BigEndian() const { return big_endian_; }
  size_t Count() const { return entries_.size(); }

 private:
  // The path of the folder's file Name in any letter case; empty when none.
  std::string Named(const std::string& Name) const;
  std::string BlockFile(int FileIndex) const;
  std::string SeparateFile(uint32_t Hash, char Kind, uint32_t Generation) const;

  std::string dir_;
  bool big_endian_ = false;
  std::unordered_map<std::string, std::string> names_;
  std::vector<TMozCacheEntry> entries_;
  std::unordered_map<std::string, size_t> by_url_;
};
