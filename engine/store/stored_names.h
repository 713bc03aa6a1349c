// Stored title and stored name of a document: the two short strings of its
// record (at most 120 and 255 bytes) that the result list, the preview and
// the item actions show and split again. For mail, music and contacts they
// join several fields with the separator bytes 0x01 to 0x04:
//
//   category          stored name                        stored title
//   1 documents       Path                               first line of the text
//   3 music           Path                               AudioTitle 01 AudioArtist 02
//                                                        AudioAlbum 03 AudioGenre 04 h:nn:ss
//   4, 5, 9           Path                               empty
//   2 mail            Title 01 Key (the key always       SenderName 01 SenderAddress 02
//                     whole, the subject shortened)      Recipients 03 MailFolder
//   6 favourites      Url                                Path below the Favorites parent
//                                                        folder (bookmarks: Path)
//   7 history         Url                                HistoryTitle
//   8 contacts        ContactEmail 01 ContactBusiness-   ContactName 01 ContactCompany 02
//                     Phone 02 ContactHomePhone 03       [overflow of the key]
//                     ContactMobilePhone 04 Key
//
// A contact name longer than 255 bytes keeps its first 255 bytes; the title
// then gets the rest of the name appended, starting with the name's last
// character again (ContactKeyFromStored joins the two).
//
// Every cut moves back to a character boundary. The functions are pure and
// thread-safe; TFirstLineScanner is driven per character by the document
// insertion's body scan and does no allocation until Finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/common/spider_file.h"
#include "engine/store/index_format.h"

class TIndxConfBase;

inline constexpr char kStoredSep1 = '\x01';
inline constexpr char kStoredSep2 = '\x02';
inline constexpr char kStoredSep3 = '\x03';
inline constexpr char kStoredSep4 = '\x04';

// The room of the record's two short strings.
inline constexpr size_t kStoredTitleMax = kDocRecTitleMax;
inline constexpr size_t kStoredNameMax = kDocRecNameMax;

// A mail item's TSpiderFile::Title: a marker byte (0x01 message, 0x02
// attachment), the mail source as two decimal digits, then the subject or the
// attachment's file name.
inline constexpr char kMailMessageMarker = '\x01';
inline constexpr char kMailAttachmentMarker = '\x02';
inline constexpr size_t kMailTitleHeadSize = 3;

// Builds a mail Title; source below 10 gets a leading zero ("06"), a source
// outside 0..99 is clamped into it.
std::string MakeMailTitle(bool attachment, int source, std::string_view subject);
// The subject or attachment name of a mail Title (without its three-byte head).
std::string_view MailSubjectOf(std::string_view title);

// s without leading and trailing bytes <= 0x20.
std::string_view TrimBlanks(std::string_view s);

// A playing time in milliseconds as the time of day "h:nn:ss" (wraps at 24
// hours; a negative value counts by its magnitude, so unknown (-1) gives
// "0:00:00").
std::string FormatDuration(int64_t milliseconds);

// Stored name of a mail item: Title 0x01 Key, at most 255 bytes. The key is
// never cut: the subject part is shortened (at a character boundary) to make
// room, and 0x01 bytes inside the subject become blanks, so the first 0x01
// after the head always starts the key. A key that cannot fit even beside
// the three-byte head (more than 251 bytes) is left out entirely (the name
// ends with the 0x01): an empty key opens nothing, a cut one could open a
// different message.
std::string MailStoredName(std::string_view title, std::string_view key);
// The key of a mail stored name: the bytes after the first 0x01 found from
// the second byte on, when it lies at the third byte or later; else empty.
std::string_view MailKeyFromStoredName(std::string_view name);
std::string MailStoredTitle(const TSpiderFile& doc);

std::string MusicStoredTitle(const TSpiderFile& doc);

// Favourite (format 9): Path without its leading favorites_parent_dir (when
// the path starts with it), so the title starts with the Favorites folder's
// own name; any other format (Firefox bookmarks): Path. Cut to 120.
std::string FavoriteStoredTitle(const TSpiderFile& doc, std::string_view favorites_parent_dir);

struct TContactStoredNames {
  std::string Name;
  std::string Title;
};
TContactStoredNames ContactStoredNames(const TSpiderFile& doc);
// The whole key (entry id) of a contact from its stored name and title. A
// key that cannot be shown to be whole (the name is full and the title,
// which would carry the key's tail, may have been cut) gives an empty key
// (no action), never a cut one.
std::string ContactKeyFromStored(std::string_view name, std::string_view title);

// The stored name of any document, at most 255 bytes. A favourite's or a
// history item's address longer than that is cut (at a character boundary):
// the item keeps its title and words, and opening its link looks the whole
// address up again in the browser's files.
std::string StoredName(const TSpiderFile& doc);
// A file-like document's path (categories 1, 3, 4, 5, 9), which its stored
// name is; empty for the other categories, whose names are built to fit or
// cut.
std::string_view StoredNameSource(const TSpiderFile& doc);
// The path is longer than kStoredNameMax: a cut path would name another file
// (or none), so such a document is not indexed.
bool StoredNameTooLong(const TSpiderFile& doc);
// The stored title of categories 2, 3, 6, 7 and 8, at most 120 bytes; conf
// gives the favourites parent folder (none: nothing is dropped). Categories
// 4, 5 and 9 have none; category 1 takes it from TFirstLineScanner over the
// stored text, so this returns an empty string for both.
std::string StoredTitle(const TSpiderFile& doc, const TIndxConfBase* conf);

// The title of a document of category 1: its first line. The body scan calls
// Feed for every character of the stored text in order (pos = the byte offset
// of the character's first byte, word = it is a word character, first_byte =
// its first byte), then Finish with the same text.
//
// The title starts at the first word character and ends just before the first
// non-word character that is the ninth in a run of non-word characters, lies
// 121 or more bytes past the start, or is a CR or LF. It is the text from
// start to end (at most 121 bytes), trimmed, cut to 120. When no start or no
// end was found, the title is the text before the first CR or LF when that
// line end is at offset 1 or later (at most 121 bytes), else the first 121
// bytes; trimmed and cut to 120 as well.
class TFirstLineScanner {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Reset() {
    start_ = kNone;
    end_ = kNone;
    run_ = 0;
  }

  void Feed(size_t pos, bool word, unsigned char first_byte) {
    if (end_ != kNone) return;
    if (word) {
      if (start_ == kNone) start_ = pos;
      run_ = 0;
      return;
    }
    if (start_ == kNone) return;
    ++run_;
    if (run_ >= 9 || pos - start_ >= 121 || first_byte == '\r' || first_byte == '\n') end_ = pos;
  }

  // True once the title's end was found; further Feed calls change nothing.
  bool Done() const { return end_ != kNone; }
  size_t Start() const { return start_; }
  size_t End() const { return end_; }

  std::string Finish(std::string_view text) const;

 private:
  size_t start_ = kNone;
  size_t end_ = kNone;
  int run_ = 0;
};

// Runs a TFirstLineScanner over a whole stored text (word characters as the
// indexer classifies them) and returns the title.
std::string FirstLineTitle(std::string_view text);
