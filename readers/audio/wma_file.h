// TWMAfile: the tags and playing time of an ASF/WMA file, read from its
// header object only: file properties (maximum bit rate), the audio stream's
// format (channels, sample rate, average bytes per second), the content
// description and the extended content description ("WM/..." texts). The
// walk stops at an object smaller than its own 24-byte head or one that
// reaches past the header object. Reused from file to file.
#pragma once

#include <cstdint>
#include <string>

class TWMAfile {
 public:
  bool Valid = false;
  int64_t FileSize = 0;
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  double Duration = 0;  // seconds
  int32_t BitRate = 0;  // kbit/s
  std::string Title, Artist, Album, Year, Genre, Comment;  // UTF-8
  int32_t Track = 0;

  // Bytes is the whole file; FileSize is taken as its size.
  void ReadFromBytes(const std::string& Bytes);
  // False when the file cannot be read.
  bool ReadFromFile(const std::string& FileName);

 private:
  void Reset() { *this = TWMAfile(); }
};
