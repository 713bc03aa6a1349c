/*
 * Lists a folder of cache entry files by address and reads their bodies back. Load takes the body
 * length from each file's last 4 bytes, uses it to find the metadata, and has ParseMozCache2Meta
 * decide whether the entry counts. Accepted entries go into a vector, with a map from address to
 * index beside it. Find and ReadData work on what the last Load left, and Load must come first.
 */
#include "readers/firefox/moz_cache2.h"

#include <dirent.h>

#include <memory>

#include "platform/utf8.h"
#include "readers/firefox/moz_disk_cache.h"
#include "readers/firefox/moz_files.h"

namespace {

constexpr int64_t kChunkSize = 256 * 1024;
// Metadata larger than this is no metadata.
constexpr int64_t kMetaLimit = 4 << 20;

// The caller makes sure that At + 4 lies within Bytes.
uint32_t BigEndian32(std::string_view Bytes, size_t At) {
  const auto b = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(Bytes[At + i]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// The address in a key: what follows the first ":" that opens the key or
// follows a tag's ",".
std::string KeyAddress(std::string_view Key) {
  for (size_t i = 0; i < Key.size(); ++i) {
    if (Key[i] == ':' && (i == 0 || Key[i - 1] == ',')) return std::string(Key.substr(i + 1));
  }
  return {};
}

// The value of the header Name (any case) among the lines of Head.
bool HeaderValue(std::string_view Head, std::string_view Name, std::string& Value) {
  size_t start = 0;
  while (start < Head.size()) {
    size_t end = Head.find('\n', start);
    if (end == std::string_view::npos) end = Head.size();
    const std::string_view line = Head.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The first matching line wins. Lines are split at LF, and Trim removes the CR that may
    // remain.
    if (platform::LowerAscii(Trim(line.substr(0, colon))) != platform::LowerAscii(Name)) continue;
    Value = std::string(Trim(line.substr(colon + 1)));
    return true;
  }
  return false;
}

}  // namespace

bool ParseMozCache2Meta(std::string_view Meta, int64_t BodyLength, TMozCache2Entry& Entry) {
  Entry = {};
  if (BodyLength < 0) return false;
  // Rounds up, since a last partial chunk has a hash too: a body of 300,000 bytes has 2 chunks, so
  // the header starts at 4 + 2 * 2 = 8.
  const int64_t chunks = (BodyLength + kChunkSize - 1) / kChunkSize;
  const int64_t hashes = 4 + 2 * chunks;
  // 28 bytes is the shortest header, that of version 1; the longer one is checked once the version
  // is known.
  if (hashes + 28 > static_cast<int64_t>(Meta.size())) return false;
  size_t at = static_cast<size_t>(hashes);
  const uint32_t version = BigEndian32(Meta, at);
  if (version < 1 || version > 4) return false;
  const uint32_t key_size = BigEndian32(Meta, at + 24);
  at += version >= 2 ? 32 : 28;
  // at is compared first because the unsigned subtraction would wrap. ">=" rather than ">" leaves
  // room for the key's zero byte, which is read next.
  if (at > Meta.size() || key_size >= Meta.size() - at || Meta[at + key_size] != '\0') return false;
  const std::string_view key = Meta.substr(at, key_size);
  at += key_size + 1;
  // Version 4 ends the pairs with one more 32-bit number.
  if (version >= 4) {
    if (Meta.size() - at < 4) return false;
    // Taken off so that the loop below, which needs two zero bytes per pair, ends exactly at the
    // end of Meta. The key view stays valid, as only the view is shortened.
    Meta.remove_suffix(4);
  }
  std::string head, alt;
  while (at < Meta.size()) {
    const size_t name_end = Meta.find('\0', at);
    if (name_end == std::string_view::npos) return false;
    const size_t value_end = Meta.find('\0', name_end + 1);
    if (value_end == std::string_view::npos) return false;
    const std::string_view name = Meta.substr(at, name_end - at);
    const std::string_view value = Meta.substr(name_end + 1, value_end - name_end - 1);
    if (name == "response-head") head = std::string(value);
    if (name == "alt-data") alt = std::string(value);
    at = value_end + 1;
  }
  Entry.URL = KeyAddress(key);
  if (Entry.URL.rfind("http://", 0) != 0 && Entry.URL.rfind("https://", 0) != 0) return false;
  // The status line: "HTTP/1.1 200 OK".
  const size_t space = head.find(' ');
  if (head.rfind("HTTP/", 0) != 0 || space == std::string::npos ||
      head.compare(space + 1, 3, "200") != 0)
    return false;
  Entry.BodyLength = BodyLength;
  // "1;<offset>,<type>": other data after the first <offset> bytes.
  const size_t semi = alt.find(';');
  if (semi != std::string::npos) {
    int64_t offset = 0;
    size_t i = semi + 1;
    // "1;1234,type" with a body of 5,000 bytes gives 1234. Reading stops once the number reaches
    // BodyLength, which keeps a long run of digits from overflowing with the 32-bit lengths Load
    // passes. An offset beyond the body is ignored and the full length stays.
    for (; i < alt.size() && alt[i] >= '0' && alt[i] <= '9' && offset < BodyLength; ++i)
      offset = offset * 10 + (alt[i] - '0');
    if (i > semi + 1 && offset <= BodyLength) Entry.BodyLength = offset;
  }
  std::string value;
  if (HeaderValue(head, "Content-Type", value)) {
    Entry.ContentType =
        platform::LowerAscii(Trim(std::string_view(value).substr(0, value.find(';'))));
  }
  if (HeaderValue(head, "Content-Encoding", value)) {
    const std::string encoding = platform::LowerAscii(value);
    // Gzip stands for deflate as well. An encoding outside this list rejects the entry.
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
      Entry.Gzip = true;
    else if (!encoding.empty() && encoding != "identity")
      return false;
  }
  return Entry.ContentType.empty() || MozCacheTypeIndexed(Entry.ContentType);
}

bool TMozCache2::Load(const std::string& Dir, std::vector<std::string>* DebugLog) {
  entries_.clear();
  by_url_.clear();
  entries_dir_ = Dir + "/entries";
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(entries_dir_.c_str()), ::closedir);
  if (!dir) return false;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = entries_dir_ + "/" + name;
    const int64_t size = mozfiles::RegularFileSize(path);
    if (size < 4) continue;
    std::string tail;
    if (!mozfiles::ReadRange(path, size - 4, 4, tail) || tail.size() != 4) continue;
    const int64_t body = BigEndian32(tail, 0);
    // The first test keeps the metadata length from going negative. A file of 10,000 bytes ending
    // in the number 9,000 has 996 bytes of metadata from offset 9,000.
    if (body > size - 4 || size - 4 - body > kMetaLimit) continue;
    std::string meta;
    if (!mozfiles::ReadRange(path, body, size - 4 - body, meta)) continue;
    TMozCache2Entry entry;
    // Of two files with one address, the one readdir gives first is kept.
    if (!ParseMozCache2Meta(meta, body, entry) || by_url_.count(entry.URL)) continue;
    if (DebugLog)
      DebugLog->push_back(std::to_string(entries_.size() + 1) + " URL=" + entry.URL +
                          ",cache2=" + name + ",length=" + std::to_string(entry.BodyLength));
    // Set only now because ParseMozCache2Meta resets the whole entry.
    entry.FileName = name;
    // The index is the size before the push, and the address is copied before the move takes it.
    // Indexes stay right when the vector grows, where pointers would not.
    by_url_.emplace(entry.URL, entries_.size());
    entries_.push_back(std::move(entry));
  }
  return true;
}

// The pointer is good until the next Load, which clears the vector.
const TMozCache2Entry* TMozCache2::Find(const std::string& URL) const {
  const auto it = by_url_.find(URL);
  return it == by_url_.end() ? nullptr : &entries_[it->second];
}

bool TMozCache2::ReadData(const TMozCache2Entry& Entry, int64_t Limit, std::string& Bytes) const {
  // The body opens the file, so the range starts at 0; BodyLength keeps other data and metadata
  // out of the result.
  return mozfiles::ReadRange(entries_dir_ + "/" + Entry.FileName, 0,
                             std::min(Limit, Entry.BodyLength), Bytes);
}
