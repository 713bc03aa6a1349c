/*
 * Cuts the fixed-width fields of a 128-byte trailer into strings and turns the genre byte into a
 * name. Parse clears the object first, so a block without the mark leaves no values of an earlier
 * file behind. Text bytes are passed on as they are, with no character set conversion.
 */
#include "readers/audio/id3_tags.h"

#include <iterator>

namespace {

// clang-format off
constexpr const char* kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};
// clang-format on
static_assert(std::size(kGenres) == 148);

// Fields may be padded with zeros or spaces: the text ends at the first zero, then trailing spaces
// go, so "Abba" followed by either padding gives "Abba". A field without a zero uses its full
// width.
std::string FieldText(const uint8_t* Data, int Len) {
  int end = 0;
  while (end < Len && Data[end] != 0) ++end;
  while (end > 0 && Data[end - 1] == ' ') --end;
  return std::string(reinterpret_cast<const char*>(Data), static_cast<size_t>(end));
}

}  // namespace

// The range test matters because the id comes from a raw byte: 17 gives "Rock", while 148 to 255
// lie past the table.
std::string TID3v1Tag::GenreNameOf(int Id) {
  return Id >= 0 && Id < static_cast<int>(std::size(kGenres)) ? kGenres[Id] : "";
}

// The caller must supply all 128 bytes; no length is passed to check.
bool TID3v1Tag::Parse(const uint8_t* Data) {
  Reset();
  if (Data[0] != 'T' || Data[1] != 'A' || Data[2] != 'G') return false;
  Exists = true;
  Title = FieldText(Data + 3, 30);
  Artist = FieldText(Data + 33, 30);
  Album = FieldText(Data + 63, 30);
  Year = FieldText(Data + 93, 4);
  Comment = FieldText(Data + 97, 30);
  // ID3v1.1 takes the comment's last two bytes for a zero and the track number. That zero, at 97 +
  // 28 = 125, also ends the Comment text above, so the track byte never shows up in it. A track
  // byte of 0 counts as version 1.0.
  if (Data[125] == 0 && Data[126] != 0) {
    Version = 11;
    Track = Data[126];
  } else {
    Version = 10;
  }
  GenreId = Data[127];
  GenreName = GenreNameOf(GenreId);
  return true;
}
