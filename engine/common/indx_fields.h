// The vocabulary of the index: the 20 document fields and their tags, the
// term ids built from them, the size classes, the position values that body
// words and the words of names and tags carry, and the type names of the
// documents that are not files. The insertion of a document writes terms and
// positions with these values; the query side, the result list and the
// stored-document read-back rely on them, so every value here is part of the
// index's file format.
//
// Term ids (all in one 32-bit id space, stored as signed values):
//   body word                    StringCrc32(normal form)
//   word of a text field (> 0)   StringCrc32(tag ":" normal form)
//   whole value of other fields  StringCrc32(tag ":" value), numbers in
//                                decimal without leading zeros
// A term id of 0 is never stored; callers skip it.
//
// Everything here is a pure function or a constant table: safe from any
// thread. BodyBlockPosition is called once per body word and stays inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/common/indx_types.h"

// Field indexes of IndxFieldTags.
enum TIndxField : int {
  fldBody = 0,       // body text; also the words of names and tags
  fldFileDir = 1,    // the document's folder, case as in the path
  fldFileExt = 2,    // the category number
  fldGFileDir = 3,   // folder ids of the folder chain
  fldSubject = 4,    // mail subject or attachment name
  fldSender = 5,     // mail sender name and address
  fldFileName = 6,   // the whole stored path
  fldSenderTo = 7,   // mail recipients
  fldMailPrior = 8,  // mail importance 0, 1, 2
  fldAudioArtist = 9,
  fldAudioAlbum = 10,
  fldAudioGenre = 11,
  fldAudioTitle = 12,
  fldUser = 13,     // access terms: user ids
  fldFilter = 14,   // format code (documents only)
  fldSize = 15,     // size class 1 to 6
  fldCnTitle = 16,  // contact display name
  fldCnComp = 17,   // contact company
  fldCnEmail = 18,  // not filled by the store
  fldMFolder = 19,  // mail folder name
};

inline constexpr int kIndxFieldCount = 20;

// Field tags by field index; field 0 has none.
inline constexpr std::string_view IndxFieldTags[kIndxFieldCount] = {
    "",
    "filedir1983",
    "fileext1983",
    "gfiledir1983",
    "subj1983",
    "sender1983",
    "filename1983",
    "sender_to1983",
    "mail_prior1983",
    "audio_artist1983",
    "audio_album1983",
    "audio_genre1983",
    "audio_title1983",
    "user1983",
    "filter1983",
    "size1983",
    "cntitle1983",
    "cncomp1983",
    "cnemail1983",
    "mfolder1983",
};

// 1 for the fields whose values are split into words and normalised.
inline constexpr uint8_t kFieldIsText[kIndxFieldCount] = {1, 0, 0, 0, 1, 1, 1, 1, 0, 1,
                                                          1, 1, 1, 0, 0, 0, 1, 1, 1, 1};

// Table look-ups; index must lie in 0..19.
std::string_view GetFieldTagName(int index);
int FieldHasPositions(int index);  // 1 only for the body field
int FieldIsText(int index);

// Term id of a whole value or a normalised word of a field > 0:
// StringCrc32(tag ":" value), computed without building the joined text.
int32_t FieldTermId(int field, std::string_view value);
// The same for a number written in decimal (user ids, categories, formats,
// size classes, importance).
int32_t FieldNumberTermId(int field, int64_t number);

// The value of the folder field for a stored path: the part before the last
// "/" followed by that "/" (a prefix of path). A path without "/" has the
// value "/"; the returned view then points at static text.
std::string_view FileDirValue(std::string_view path);

// --- Size -----------------------------------------------------------------

inline constexpr double SizeClassLimits[5] = {10, 50, 100, 500, 1000};

// The texts of the user interface's size choices; item k (1 to 6) selects
// size class k, item 0 is no size criterion.
inline constexpr std::string_view SizeClassNames[7] = {
    "Any",
    "Less than 10 KB",
    "Between 10 and 50 KB",
    "Between 50 and 100 KB",
    "Between 100 and 500 KB",
    "Between 500 KB and 1 MB",
    "More than 1 MB",
};

// 1 when size_kb <= 10, 2 <= 50, 3 <= 100, 4 <= 500, 5 <= 1000, else 6.
int GetSizeClass(double size_kb);

// The record's size in KB from the file size in bytes (64-bit, so files of
// 2 GB and more land in the top class): 0 for an empty file (or a negative
// size), else min(65,535, max(1, size div 1,024)).
uint16_t SizeKBFromSize(int64_t size);

// --- Positions --------------------------------------------------------------

// Body words carry their 100-byte block number, capped per category below
// the codes that flag the words of names and tags (all in field 0).
inline constexpr uint16_t kPosPath = 0xFFFF;  // documents, video, pictures, archives, music

inline constexpr uint16_t kPosMailFolder = 0xFFFF;
inline constexpr uint16_t kPosMailSender = 0xFFFE;   // sender name and address
inline constexpr uint16_t kPosMailSubject = 0xFFFD;  // subject and recipients

inline constexpr uint16_t kPosMusicTitle = 0xFFFE;
inline constexpr uint16_t kPosMusicArtist = 0xFFFD;
inline constexpr uint16_t kPosMusicAlbum = 0xFFFC;
inline constexpr uint16_t kPosMusicGenre = 0xFFFB;

inline constexpr uint16_t kPosLink = 0xFFFF;  // favourites and history: address and title

inline constexpr uint16_t kPosContactName = 0xFFFE;
inline constexpr uint16_t kPosContactEmail = 0xFFFD;
inline constexpr uint16_t kPosContactCompany = 0xFFFC;
inline constexpr uint16_t kPosContactBusinessPhone = 0xFFFB;
inline constexpr uint16_t kPosContactHomePhone = 0xFFFA;
inline constexpr uint16_t kPosContactMobilePhone = 0xFFF9;

// The highest body position per category 0..9. Category 0 (never stored)
// gets the lowest cap of all, so that no body word can reach any flag code.
inline constexpr uint16_t BodyPositionLimits[kIndxCategoryCount + 1] = {
    65528,  // 0 (none)
    65534,  // 1 documents
    65531,  // 2 mail
    65530,  // 3 music
    65534,  // 4 video
    65534,  // 5 pictures
    65534,  // 6 favourites
    65534,  // 7 history
    65528,  // 8 contacts
    65534,  // 9 archives
};

inline uint16_t BodyPositionLimit(int category) {
  return (category >= 0 && category <= kIndxCategoryCount) ? BodyPositionLimits[category]
                                                           : BodyPositionLimits[0];
}

// Position of a body word whose first byte is at the 1-based index start:
// start / 100 rounded to the nearest whole number (halves to the even
// neighbour), plus 1, capped by the category's limit.
inline uint16_t BodyBlockPosition(uint64_t start, int category) {
  uint64_t block = start / 100;
  const uint64_t rest = start % 100;
  if (rest > 50 || (rest == 50 && (block & 1) != 0)) ++block;
  ++block;
  const uint16_t cap = BodyPositionLimit(category);
  return block >= cap ? cap : static_cast<uint16_t>(block);
}

// --- Type names ---------------------------------------------------------------

// The Type column's text for documents that are not files: a 0xFF byte and a
// short name; empty for the file categories (they show the extension).
// clang-format off
inline constexpr std::string_view CategoryTypeNames[kIndxCategoryCount + 1] = {
    "", "", "\xFF" "mail", "", "", "", "\xFF" "fav", "\xFF" "hist", "\xFF" "contact", "",
};
// clang-format on
