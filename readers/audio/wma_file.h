// TWMAfile: the tags and playing time of an ASF/WMA file, read from its
// header object only: file properties (maximum bit rate), the audio stream's
// format (channels, sample rate, average bytes per second), the content
// description and the extended content description ("WM/..." texts). The
// walk stops at an object smaller than its own 24-byte head or one that
// reaches past the header object. A file is read no further than its
// header object (and at most kMaxHeaderBytes of it), so a large file costs
// no more memory than its header. Reused from file to file.
#pragma once

#include <cstdint>
#include <string>

class TWMAfile {
 public:
  bool Valid = false;
  int64_t FileSize = 0;
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  double Duration = 0;                                     // seconds
  int32_t BitRate = 0;                                     // kbit/s
  std::string Title, Artist, Album, Year, Genre, Comment;  // UTF-8
  int32_t Track = 0;

  // The most bytes of a header object that are read from a file; objects
  // beyond them are not reached.
  static constexpr uint64_t kMaxHeaderBytes = uint64_t{32} << 20;

  // Bytes is the whole file; FileSize is taken as its size.
  void ReadFromBytes(const std::string& Bytes);
  // False when the file cannot be opened or read (or is no regular file).
  bool ReadFromFile(const std::string& FileName);

 private:
  // Reads the header object from the first Size bytes of a file of
  // WholeSize bytes.
  void ReadHeader(const uint8_t* Data, uint64_t Size, int64_t WholeSize);
  void Reset() { *this = TWMAfile(); }
};
