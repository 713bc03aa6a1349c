// NamedMemory: memory shared between the processes of one user under a name
// (what a named file mapping is on Windows). It is a file of that name in
// the runtime folder (platform/runtime_folder.h), mapped shared. It exists
// while some process holds it: every holder keeps a shared flock on the
// file, so the lock goes away with the last holder, also one that was killed.
// A creator that finds no holder starts from zeroed bytes, whatever an
// earlier holder left in the file.
//
// Creating and opening are serialised between processes by an exclusive
// flock on the runtime folder, so two creators cannot both start from zero.
// The bytes themselves have no lock: callers that change them together use a
// NamedMutex (platform/named_mutex.h) and read and write them field by field
// (platform/little_endian.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class NamedMemory {
 public:
  ~NamedMemory();
  NamedMemory(const NamedMemory&) = delete;
  NamedMemory& operator=(const NamedMemory&) = delete;

  // Creates the memory of that name with at least size bytes, or opens the
  // one that exists (then *existed, when given, is set to true, as Windows
  // reports ERROR_ALREADY_EXISTS). Null on failure, with a log line.
  static std::unique_ptr<NamedMemory> Create(std::string_view name, size_t size,
                                             bool* existed = nullptr);
  // Opens the memory of that name only when some process holds it; null
  // otherwise.
  static std::unique_ptr<NamedMemory> Open(std::string_view name, size_t size);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // The file behind it.
  const std::string& path() const { return path_; }

 private:
  struct Token {};

 public:
  // Adopts a mapped view and the locked file behind it; use Create or Open.
  NamedMemory(Token, int fd, uint8_t* data, size_t size, std::string path)
      : fd_(fd), data_(data), size_(size), path_(std::move(path)) {}

 private:
  static std::unique_ptr<NamedMemory> Acquire(std::string_view name, size_t size, bool create,
                                              bool* existed);

  int fd_;
  uint8_t* data_;
  size_t size_;
  std::string path_;
};

}  // namespace platform
