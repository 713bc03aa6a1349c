// Text-mode file streams, as the converter libraries read and write their
// files: TextFileReader delivers a carriage return followed by a line feed as
// a single line feed and ends the input at the first Ctrl-Z byte (26);
// TextFileWriter writes every line feed as carriage return + line feed.
// Both are buffered; one thread uses an object at a time. A stream whose file
// could not be opened is empty (reader) or discards what it is given
// (writer). Files are opened O_CLOEXEC; the writer creates files 0600 (they
// hold copies of the user's documents).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_handle.h"

namespace platform {

class TextFileReader {
 public:
  static constexpr int kEnd = -1;

  TextFileReader() = default;
  explicit TextFileReader(const std::string& path) { Open(path); }
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const { return file_.Valid(); }
  void Close();

  // The next byte (0 to 255), or kEnd. AtEnd becomes true once a read has
  // met the end (as stdio's feof).
  int Get() {
    if (pushed_back_ >= 0) {
      int c = pushed_back_;
      pushed_back_ = -1;
      return c;
    }
    if (pos_ < len_) {
      unsigned char c = buffer_[pos_];
      if (c != '\r' && c != 0x1A) {
        ++pos_;
        return c;
      }
    }
    return GetSlow();
  }
  // Puts one byte back; the next Get returns it. kEnd is not put back.
  void Unget(int c) {
    if (c >= 0) pushed_back_ = c;
  }
  bool AtEnd() const { return at_end_ && pushed_back_ < 0; }

 private:
  int GetSlow();
  bool Fill();

  FileHandle file_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  int pushed_back_ = -1;
  bool at_end_ = false;    // a read met the end
  bool eof_seen_ = false;  // the file is exhausted or Ctrl-Z was met
};

class TextFileWriter {
 public:
  TextFileWriter() : buffer_(std::make_unique<unsigned char[]>(kBufferSize)) {}
  explicit TextFileWriter(const std::string& path) : TextFileWriter() { Open(path); }
  ~TextFileWriter() { Close(); }
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Creates or truncates the file.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_.Valid(); }
  // Writes what is buffered and closes; false when some write failed.
  bool Close();

  void Put(unsigned char c) {
    if (c == '\n') {
      PutRaw('\r');
    }
    PutRaw(c);
  }
  void Write(const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(static_cast<unsigned char>(data[i]));
  }
  bool Failed() const { return failed_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  void PutRaw(unsigned char c) {
    if (len_ == kBufferSize) Flush();
    buffer_[len_++] = c;
  }
  void Flush();

  FileHandle file_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t len_ = 0;
  bool failed_ = false;
};

}  // namespace platform
