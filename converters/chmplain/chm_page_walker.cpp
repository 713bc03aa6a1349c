#include "converters/chmplain/chm_page_walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "converters/chmplain/chmlib_guard.h"
#include "converters/chmplain/read_at.h"

namespace chmplain {
namespace {

// Entries are written in pieces of this many bytes.
constexpr size_t kReadPiece = 32768;

bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t put = write(fd, data, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

void LowerAscii(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
}

}  // namespace

ChmPageWalker::ChmPageWalker() = default;

ChmPageWalker::~ChmPageWalker() {
  Finish();
}

void ChmPageWalker::ClearResult(int32_t* size) {
  if (size) *size = 0;
  path_buffer_[0] = '\0';
  has_entry_ = false;
}

const char* ChmPageWalker::Start(const char* temp_dir, const char* ext_list, const char* chm_path,
                                 int32_t* size) {
  // A caller that forgot to finish the last file must not leak it.
  Finish();
  ClearResult(size);
  if (!chm_path || !OpenFile(chm_path)) {
    Finish();
    return path_buffer_;
  }
  temp_dir_ = temp_dir ? temp_dir : "";
  ext_list_ = ext_list ? ext_list : "";
  chunk_.assign(directory_.block_length, 0);
  entry_pos_ = entry_end_ = 0;
  chunks_walked_ = 0;
  uint64_t in_file = 0;
  if (file_size_ > directory_.chunks_offset) {
    in_file = (file_size_ - directory_.chunks_offset) / directory_.block_length;
  }
  visited_.assign(static_cast<size_t>(std::min<uint64_t>(in_file, directory_.chunk_count)), false);
  next_chunk_ = FirstListingChunk();
  return GoNext(size);
}

// Opens the file once and hands chmlib the same open file through /proc, so
// that the headers read here and chmlib's view cannot differ. The headers
// are checked before chmlib sees the file: chmlib allocates from them.
bool ChmPageWalker::OpenFile(const char* chm_path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused
  // below as not a regular file); it changes nothing for regular files.
  fd_ = open(chm_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file_size_ = static_cast<uint64_t>(st.st_size);

  uint8_t header[kItsfHeaderV3Length] = {};
  const size_t header_size = std::min<uint64_t>(sizeof header, file_size_);
  ItsfHeader itsf;
  if (!ReadAt(fd_, 0, header, header_size) || !ParseItsfHeader(header, header_size, itsf)) {
    return false;
  }
  uint8_t itsp[kItspHeaderLength] = {};
  if (!ReadAt(fd_, itsf.directory_offset, itsp, sizeof itsp) ||
      !ParseItspHeader(itsp, sizeof itsp, itsf.directory_offset, directory_)) {
    return false;
  }
  if (!ChmlibCanOpenSafely(fd_, file_size_, itsf, directory_)) return false;

  const std::string same_file = "/proc/self/fd/" + std::to_string(fd_);
  chm_.reset(chm_open(same_file.c_str()));
  return chm_ != nullptr;
}

// Reads chunk number (inside the file and the directory) into chunk_ and
// parses its listing header; false on a short read or a malformed chunk.
bool ChmPageWalker::ReadListingChunk(int32_t number, PmglHeader& header) {
  if (number < 0 || static_cast<size_t>(number) >= visited_.size()) return false;
  const uint64_t offset =
      directory_.chunks_offset + static_cast<uint64_t>(number) * directory_.block_length;
  return ReadAt(fd_, offset, chunk_.data(), chunk_.size()) &&
         ParsePmglHeader(chunk_.data(), chunk_.size(), header);
}

// The chunk the walk starts from: the directory's index head, or, when that
// chunk names a previous listing chunk whose "next" link leads back to it,
// the start of that chain. chmcmd writes the second listing chunk's number
// as the index head of a directory that has an index chunk, and starting
// there would lose every entry of the first one. Bounded like the walk.
int32_t ChmPageWalker::FirstListingChunk() {
  int32_t first = directory_.index_head;
  std::vector<bool> seen(visited_.size(), false);
  PmglHeader header;
  if (!ReadListingChunk(first, header)) return first;
  seen[first] = true;
  for (;;) {
    const int32_t previous = header.previous_chunk;
    if (previous < 0 || static_cast<size_t>(previous) >= seen.size() || seen[previous]) break;
    seen[previous] = true;
    if (!ReadListingChunk(previous, header) || header.next_chunk != first) break;
    first = previous;
  }
  return first;
}

const char* ChmPageWalker::GoNext(int32_t* size) {
  ClearResult(size);
  if (!chm_) return path_buffer_;
  for (;;) {
    const ScanResult result = ScanLoadedChunk(size);
    if (result == ScanResult::kMatch) return path_buffer_;
    if (result == ScanResult::kParseError || !LoadNextChunk()) break;
  }
  Finish();
  return path_buffer_;
}

// Loads chunk next_chunk_. False at the end of the walk: no next chunk, a
// chunk number outside the directory or the file, a chunk already walked,
// more chunks than the header announces, a short read or a chunk that is
// not a well-formed listing chunk.
bool ChmPageWalker::LoadNextChunk() {
  const int32_t number = next_chunk_;
  if (number < 0 || static_cast<size_t>(number) >= visited_.size()) return false;
  if (visited_[number] || chunks_walked_ >= directory_.chunk_count) return false;
  visited_[number] = true;
  ++chunks_walked_;
  PmglHeader header;
  if (!ReadListingChunk(number, header)) return false;
  entry_pos_ = kPmglHeaderLength;
  entry_end_ = chunk_.size() - header.free_space;
  next_chunk_ = header.next_chunk;
  return true;
}

ChmPageWalker::ScanResult ChmPageWalker::ScanLoadedChunk(int32_t* size) {
  while (entry_pos_ < entry_end_) {
    ListingEntry entry;
    if (!ParseListingEntry(chunk_.data(), entry_pos_, entry_end_, entry)) {
      return ScanResult::kParseError;
    }
    const std::string_view path = entry.path;
    // Folders, the internal "::" entries and paths that could not be handed
    // out as zero-terminated text are never returned.
    if (path.empty() || path.front() != '/' || path.back() == '/' ||
        path.find('\0') != std::string_view::npos) {
      continue;
    }
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) continue;
    std::memcpy(path_buffer_, path.data(), path.size());
    path_buffer_[path.size()] = '\0';
    LowerAscii(path_buffer_ + dot, path.size() - dot);
    const std::string_view extension(path_buffer_ + dot, path.size() - dot);
    if (ext_list_.find(extension) == std::string::npos) {
      path_buffer_[0] = '\0';
      continue;
    }
    entry_ = chmUnitInfo{};
    entry_.start = entry.start;
    entry_.length = entry.length;
    entry_.space = entry.section > 1 ? CHM_COMPRESSED : static_cast<int>(entry.section);
    std::memcpy(entry_.path, path_buffer_, path.size() + 1);
    has_entry_ = true;
    if (size) *size = static_cast<int32_t>(static_cast<uint32_t>(entry.length));
    return ScanResult::kMatch;
  }
  return ScanResult::kUsedUp;
}

int32_t ChmPageWalker::Read(const char* out_path) {
  if (!chm_ || !has_entry_ || entry_.path[0] != '/' || !out_path) return 0;
  const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return 0;
  std::vector<uint8_t> piece(kReadPiece);
  bool written = true;
  uint64_t done = 0;
  while (done < entry_.length) {
    const uint64_t want = std::min<uint64_t>(kReadPiece, entry_.length - done);
    const LONGINT64 got =
        chm_retrieve_object(chm_.get(), &entry_, piece.data(), done, static_cast<LONGINT64>(want));
    // The content may end before the length the directory gives.
    if (got <= 0) break;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(got), want));
    if (!WriteAll(out, piece.data(), count)) {
      written = false;
      break;
    }
    done += count;
  }
  if (close(out) != 0) written = false;
  return written ? 1 : 0;
}

int32_t ChmPageWalker::Finish() {
  chm_.reset();
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  std::vector<uint8_t>().swap(chunk_);
  std::vector<bool>().swap(visited_);
  ext_list_.clear();
  entry_pos_ = entry_end_ = 0;
  next_chunk_ = -1;
  has_entry_ = false;
  path_buffer_[0] = '\0';
  return 1;
}

}  // namespace chmplain
