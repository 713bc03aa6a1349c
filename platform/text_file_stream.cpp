#include "platform/text_file_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr size_t kReadBufferSize = 64 * 1024;
}

bool TextFileReader::Open(const std::string& path) {
  Close();
  file_ = FileHandle::Open(path, O_RDONLY);
  if (!file_.Valid()) {
    at_end_ = eof_seen_ = true;
    return false;
  }
  buffer_ = std::make_unique<unsigned char[]>(kReadBufferSize);
  return true;
}

void TextFileReader::Close() {
  file_.Close();
  buffer_.reset();
  pos_ = len_ = 0;
  pushed_back_ = -1;
  at_end_ = eof_seen_ = false;
}

bool TextFileReader::Fill() {
  if (eof_seen_ || !file_.Valid()) return false;
  // Keep an unread carriage return: it may pair with the next block's line feed.
  size_t keep = len_ - pos_;
  if (keep > 0 && pos_ > 0) buffer_[0] = buffer_[pos_];
  pos_ = 0;
  len_ = keep;
  // One read(2), not a loop to fill the buffer: a pipe delivers what has
  // been written so far.
  ssize_t got;
  do {
    got = ::read(file_.Fd(), buffer_.get() + keep, kReadBufferSize - keep);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {  // end of file, or an error: the input ends either way
    eof_seen_ = true;
    return false;
  }
  len_ += static_cast<size_t>(got);
  return true;
}

int TextFileReader::GetSlow() {
  for (;;) {
    if (pos_ < len_) {
      unsigned char c = buffer_[pos_];
      if (c == 0x1A) {
        eof_seen_ = true;
        len_ = pos_;
        break;
      }
      if (c != '\r') {
        ++pos_;
        return c;
      }
      if (pos_ + 1 < len_) {
        if (buffer_[pos_ + 1] == '\n') {
          pos_ += 2;
          return '\n';
        }
        ++pos_;
        return '\r';
      }
      // A carriage return at the end of the buffer: look at the next byte.
      if (!Fill()) {
        ++pos_;
        return '\r';
      }
      continue;
    }
    if (!Fill()) break;
  }
  at_end_ = true;
  return kEnd;
}

bool TextFileWriter::Open(const std::string& path) {
  Close();
  failed_ = false;
  file_ = FileHandle::Open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!file_.Valid()) {
    failed_ = true;
    return false;
  }
  return true;
}

void TextFileWriter::Flush() {
  if (len_ > 0 && file_.Valid() && !failed_) {
    if (file_.Write(buffer_.get(), len_) != static_cast<int64_t>(len_)) failed_ = true;
  }
  len_ = 0;
}

bool TextFileWriter::Close() {
  if (!file_.Valid()) {
    len_ = 0;
    return !failed_;
  }
  Flush();
  file_.Close();
  return !failed_;
}

}  // namespace platform
