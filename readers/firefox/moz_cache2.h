// The current Firefox cache, "cache2/entries": one file per entry holding
// the body as the server sent it, then the entry's metadata, then (its last
// 4 bytes) the body's length. The metadata is a 4-byte checksum and 2 bytes
// per 256 KiB chunk of the body, a header of 32-bit numbers (version 1 to
// 4, fetch count, dates, frecency, expiry, key length, and from version 2
// on the flags; firefox-esr 153 writes version 4), the key and its zero
// byte, then name and value pairs, each zero-terminated (version 4 adds one
// more 32-bit number after them). Every number is big-endian. The key
// ends in the page address after its tags ("a,:https://...",
// "O^...,:http://..."); "response-head" holds the status line and the
// response headers, and "alt-data" the length of the body when other data
// follows it.
//
// Entries are listed once, by address; an entry counts when it answered
// "200" with a body of a type the crawler indexes (or none given) and an
// encoding it can undo (none, gzip, deflate). Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TMozCache2Entry {
  std::string URL;
  // The body's length in the entry file.
  int64_t BodyLength = 0;
  bool Gzip = false;
  // Lower case, without parameters; empty when not given.
  std::string ContentType;
  // The entry's file name in "entries".
  std::string FileName;
};

// Parses the metadata of an entry file whose body is BodyLength bytes:
// Meta is the file's bytes from BodyLength to its last 4. True when it
// reads whole and the entry counts, with Entry filled.
bool ParseMozCache2Meta(std::string_view Meta, int64_t BodyLength, TMozCache2Entry& Entry);

class TMozCache2 {
 public:
  // Lists the entries of the folder "cache2" Dir; false when it has no
  // "entries" folder.
  bool Load(const std::string& Dir, std::vector<std::string>* DebugLog);
  const TMozCache2Entry* Find(const std::string& URL) const;
  // The body of an entry as the server sent it, at most Limit bytes.
  bool ReadData(const TMozCache2Entry& Entry, int64_t Limit, std::string& Bytes) const;
  size_t Count() const { return entries_.size(); }

 private:
  std::string entries_dir_;
  std::vector<TMozCache2Entry> entries_;
  std::unordered_map<std::string, size_t> by_url_;
};
