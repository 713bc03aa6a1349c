// TID3v1Tag: the 128-byte ID3v1 trailer of an MPEG audio file (title,
// artist, album, year, comment, track of ID3v1.1, genre by the ID3v1 list
// with the Winamp extensions, 148 names).
#pragma once

#include <cstdint>
#include <string>

struct TID3v1Tag {
  bool Exists = false;
  int32_t Version = 0;  // 10 for ID3v1.0, 11 for ID3v1.1
  std::string Title, Artist, Album, Year, Comment, GenreName;
  uint8_t Track = 0;
  uint8_t GenreId = 0;

  void Reset() { *this = TID3v1Tag(); }
  // Parses 128 bytes; Exists only when they begin with "TAG".
  bool Parse(const uint8_t* Data);
  // The genre's name; "" for ids without one.
  static std::string GenreNameOf(int Id);
};
