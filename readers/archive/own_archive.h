// TOwnArchive: the archive formats read by our own small readers (ARC, ARJ,
// ZOO), over the whole container file held in memory. Each reader walks its
// entry heads with bounds checks on every field (a head that points outside
// the file, or a chain that loops, ends the walk) and unpacks the methods it
// knows; an entry of another method, or an encrypted one, is still listed so
// that it can be indexed by its name. Unpacked bytes never pass the entry's
// recorded size or the cap given, and are checked against the entry's CRC.
// Used by one thread at a time; nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct TOwnArchiveEntry {
  std::string Name;  // as stored (8-bit, either slash), not yet made safe
  uint64_t PackedSize = 0;
  uint64_t Size = 0;        // the unpacked size recorded in the head
  uint64_t DataOffset = 0;  // where the packed bytes begin in the file
  int32_t Method = 0;
  uint32_t Crc = 0;
  bool Directory = false;
  bool Encrypted = false;
  bool CanUnpack = false;  // a method this reader knows and not encrypted
};

enum class TUnpackResult { Ok, NotSupported, TooLarge, Corrupt };

class TOwnArchive {
 public:
  virtual ~TOwnArchive() = default;
  TOwnArchive(const TOwnArchive&) = delete;
  TOwnArchive& operator=(const TOwnArchive&) = delete;

  // The next entry head; false at the end. A damaged head also ends the walk,
  // with Error saying why.
  virtual bool Next(TOwnArchiveEntry& Entry) = 0;
  // The unpacked bytes of Entry (given by Next). TooLarge when its recorded
  // size passes MaxBytes (nothing is unpacked then); Corrupt when the packed
  // bytes do not give exactly the recorded size with the recorded CRC.
  virtual TUnpackResult Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes,
                               std::string& Out) = 0;
  // "ARC", "ARJ" or "ZOO".
  virtual const char* FormatName() const = 0;
  // The format garbles an entry with a password without marking it in the
  // head (ARC): such an entry is known only by its bytes failing the CRC.
  virtual bool HidesEncryption() const { return false; }

  std::string Error;

 protected:
  // Bytes must outlive the object.
  explicit TOwnArchive(std::string_view Bytes) : Bytes_(Bytes) {}
  // The packed bytes of Entry, or an empty view with Error set when they do
  // not lie within the file.
  std::string_view PackedBytes(const TOwnArchiveEntry& Entry);

  std::string_view Bytes_;
};

// Which of the own formats Head (the file's first bytes, up to 64) begins
// with: ARJ and ZOO by their marks; ARC, whose mark is one byte, only when
// AllowArc is set (after every other format was ruled out).
enum class TOwnFormat { None, Arc, Arj, Zoo };
TOwnFormat DetectOwnFormat(std::string_view Head, bool AllowArc);

// A reader of Format over Bytes (which must outlive it); null for None.
std::unique_ptr<TOwnArchive> OpenOwnArchive(TOwnFormat Format, std::string_view Bytes);
