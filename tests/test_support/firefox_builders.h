// Builders of Firefox profile files for the tests: gzip bodies, the old
// disk cache (a map of records with its block files and separate files, in
// either byte order), a current cache entry file ("cache2/entries"), and
// the metadata text both kinds of cache hold.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

// Bytes gzip-compressed (a gzip header, as servers send them).
inline std::string GzipBytes(const std::string& Plain) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, Plain.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Plain.data()));
  zs.avail_in = static_cast<uInt>(Plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline void PutNumber(std::string& Bytes, size_t At, uint32_t Value, bool BigEndian) {
  if (Bytes.size() < At + 4) Bytes.resize(At + 4, '\0');
  for (int i = 0; i < 4; ++i)
    Bytes[At + i] = static_cast<char>(Value >> (BigEndian ? 24 - 8 * i : 8 * i));
}

inline void AppendBigEndian(std::string& Bytes, uint32_t Value) {
  PutNumber(Bytes, Bytes.size(), Value, true);
}

// The metadata of an old cache record: binary fields before the key, the
// key "HTTP:<url>" and its zero byte, then the response head.
inline std::string OldCacheMeta(const std::string& Url, const std::string& Head) {
  return std::string("\x00\x01\x00\x0c\x00\x00\x00\x01", 8) + "HTTP:" + Url + std::string(1, '\0') +
         "request-method" + std::string(1, '\0') + "GET" + std::string(1, '\0') + "response-head" +
         std::string(1, '\0') + Head + std::string(1, '\0');
}

// A location of the old cache: file index (0 separate, 1-3 block file),
// block count, first block; a separate file's generation in the low byte.
inline uint32_t CacheLocation(int FileIndex, int Blocks, uint32_t FirstBlock) {
  return 0x80000000u | static_cast<uint32_t>(FileIndex) << 28 |
         static_cast<uint32_t>(Blocks - 1) << 24 | FirstBlock;
}

struct CacheRecord {
  uint32_t Hash;
  uint32_t Data;
  uint32_t Meta;
};

// A map of the given records (record i in slot i) with a header whose
// version, entry count and dirty flag are written in the same byte order.
inline std::string CacheMap(const std::vector<CacheRecord>& Records, bool BigEndian) {
  std::string map(4096 + 32 * 256 * 16, '\0');
  PutNumber(map, 0, 0x00010013, BigEndian);
  PutNumber(map, 8, static_cast<uint32_t>(Records.size()), BigEndian);
  PutNumber(map, 12, 0, BigEndian);
  PutNumber(map, 16, 32 * 256, BigEndian);
  for (size_t i = 0; i < Records.size(); ++i) {
    const size_t at = 4096 + i * 16;
    PutNumber(map, at, Records[i].Hash, BigEndian);
    PutNumber(map, at + 4, 1, BigEndian);
    PutNumber(map, at + 8, Records[i].Data, BigEndian);
    PutNumber(map, at + 12, Records[i].Meta, BigEndian);
  }
  return map;
}

// Writes Bytes into a block file image at block First (block size Size),
// growing it as needed.
inline void PutBlocks(std::string& File, int Size, uint32_t First, const std::string& Bytes) {
  const size_t at = 4096 + static_cast<size_t>(First) * Size;
  if (File.size() < at + Bytes.size()) File.resize(at + Bytes.size(), '\0');
  File.replace(at, Bytes.size(), Bytes);
}

// A "cache2/entries" file: the body, the chunk hashes, the header
// (version 3 unless given), the key and the name/value pairs, then the body's length.
inline std::string Cache2Entry(const std::string& Key, const std::string& Body,
                               const std::vector<std::pair<std::string, std::string>>& Elements,
                               uint32_t Version = 3) {
  std::string file = Body;
  AppendBigEndian(file, 0x12345678);  // the metadata's checksum
  const size_t chunks = (Body.size() + 256 * 1024 - 1) / (256 * 1024);
  file.append(2 * chunks, '\x11');
  for (uint32_t v : {Version, 1u, 1700000000u, 1700000000u, 100u, 1800000000u})
    AppendBigEndian(file, v);
  AppendBigEndian(file, static_cast<uint32_t>(Key.size()));
  AppendBigEndian(file, 0);  // flags
  file += Key;
  file.push_back('\0');
  for (const auto& [name, value] : Elements) {
    file += name;
    file.push_back('\0');
    file += value;
    file.push_back('\0');
  }
  if (Version >= 4) AppendBigEndian(file, 4);
  AppendBigEndian(file, static_cast<uint32_t>(Body.size()));
  return file;
}
