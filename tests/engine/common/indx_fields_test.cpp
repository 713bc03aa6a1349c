/*
 * Pins down the values used to index a document's fields: hashed term ids, folder values, size
 * classes and block positions of body text. Term ids are checked against a hash of the spelled-out
 * text, which fixes tag names and number formatting too. Sizes and positions have to fit 16 bits,
 * so their cases include rounding steps, limits and caps.
 */
#include "engine/common/indx_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/common/crc_32.h"

namespace {

int32_t Crc(const std::string& s) {
  return StringCrc32Signed(s);
}

// The expected text is written out in full, so a changed tag, separator or enum value fails here.
// Numbers go in as signed decimal text, as user -17 shows.
TEST(IndxFields, TermIdsJoinTagColonAndValue) {
  // The format term of a Word document, the category terms of a document and a mail.
  EXPECT_EQ(FieldNumberTermId(fldFilter, ifWord), Crc("filter1983:1"));
  EXPECT_EQ(FieldNumberTermId(fldFileExt, icDocuments), Crc("fileext1983:1"));
  EXPECT_EQ(FieldNumberTermId(fldFileExt, icMail), Crc("fileext1983:2"));
  EXPECT_EQ(FieldNumberTermId(fldSize, 6), Crc("size1983:6"));
  EXPECT_EQ(FieldNumberTermId(fldUser, -17), Crc("user1983:-17"));
  EXPECT_EQ(FieldNumberTermId(fldMailPrior, 0), Crc("mail_prior1983:0"));
  EXPECT_EQ(FieldTermId(fldSubject, "report"), Crc("subj1983:report"));
  EXPECT_EQ(FieldTermId(fldFileDir, "/home/u/docs/"), Crc("filedir1983:/home/u/docs/"));
  EXPECT_EQ(FieldTermId(fldMFolder, "Inbox"), Crc("mfolder1983:Inbox"));
}

TEST(IndxFields, TextFieldsAndPositions) {
  // Whole-value fields: folder, category, folder ids, importance, user, format, size.
  for (int f : {fldFileDir, fldFileExt, fldGFileDir, fldMailPrior, fldUser, fldFilter, fldSize})
    EXPECT_EQ(FieldIsText(f), 0) << GetFieldTagName(f);
  for (int f :
       {fldBody, fldSubject, fldSender, fldFileName, fldSenderTo, fldAudioArtist, fldAudioAlbum,
        fldAudioGenre, fldAudioTitle, fldCnTitle, fldCnComp, fldCnEmail, fldMFolder})
    EXPECT_EQ(FieldIsText(f), 1) << GetFieldTagName(f);
  EXPECT_EQ(FieldHasPositions(fldBody), 1);
  for (int f = 1; f < kIndxFieldCount; ++f) EXPECT_EQ(FieldHasPositions(f), 0) << f;
  EXPECT_EQ(GetFieldTagName(fldBody), "");
  EXPECT_EQ(GetFieldTagName(fldGFileDir), "gfiledir1983");
  EXPECT_EQ(GetFieldTagName(fldMFolder), "mfolder1983");
}

TEST(IndxFields, FileDirValueIsTheFolderWithItsSlash) {
  EXPECT_EQ(FileDirValue("/home/u/Docs/a.txt"), "/home/u/Docs/");
  EXPECT_EQ(FileDirValue("/a.txt"), "/");
  EXPECT_EQ(FileDirValue("/home/u/z.zip/dir/x.txt"), "/home/u/z.zip/dir/");
  // A bare name without a slash gets the root, the same value as a file directly in it.
  EXPECT_EQ(FileDirValue("loose.txt"), "/");
}

struct SizeCase {
  int64_t bytes;
  uint16_t kb;
  int size_class;
};

// Part kilobytes are dropped, but a non-empty file counts as at least 1 KB: 1023 bytes give 1 and
// 11263 give 10. Larger values are capped, so 100 MB (102400 KB) gives 65535; a negative size
// gives 0.
TEST(IndxFields, SizeKBAndSizeClassOfFileSizes) {
  constexpr int64_t MB = 1024 * 1024, GB = 1024 * MB;
  const SizeCase cases[] = {
      {0, 0, 1},
      {1, 1, 1},
      {1023, 1, 1},
      {10240, 10, 1},
      {10241, 10, 1},
      {11263, 10, 1},
      {11264, 11, 2},
      {51 * 1024, 51, 3},
      {1000 * 1024, 1000, 5},
      {1001 * 1024, 1001, 6},
      {100 * MB, 65535, 6},
      {2 * GB, 65535, 6},  // negative as a signed 32-bit size
      {4 * GB, 65535, 6},  // 0 in the low 32 bits
      {5 * GB, 65535, 6},
      {-1, 0, 1},
  };
  for (const SizeCase& c : cases) {
    const uint16_t kb = SizeKBFromSize(c.bytes);
    EXPECT_EQ(kb, c.kb) << c.bytes;
    EXPECT_EQ(GetSizeClass(kb), c.size_class) << c.bytes;
  }
}

TEST(IndxFields, SizeClassLimitsAreInclusive) {
  // The fractions show that a limit belongs to the lower class: 10 is class 1, 10.5 is class 2.
  const std::pair<double, int> cases[] = {{0, 1},     {10, 1},     {10.5, 2}, {50, 2},
                                          {50.01, 3}, {100, 3},    {500, 4},  {500.5, 5},
                                          {1000, 5},  {1000.1, 6}, {65535, 6}};
  for (const auto& [kb, cls] : cases) EXPECT_EQ(GetSizeClass(kb), cls) << kb;
}

struct PositionCase {
  uint64_t start;
  int category;
  uint16_t position;
};

// The position is start / 100, rounded, plus 1. Exact halves go to the even number: 150 gives 1.5,
// then 2, so position 3; 250 gives 2.5, also 2, so again 3; 350 gives 3.5, then 4, so 5.
TEST(IndxFields, BodyBlockPositionRoundsHalvesToEven) {
  const PositionCase cases[] = {
      {1, icDocuments, 1},   {49, icDocuments, 1},  {50, icDocuments, 1},    {51, icDocuments, 2},
      {149, icDocuments, 2}, {150, icDocuments, 3}, {250, icDocuments, 3},   {251, icDocuments, 4},
      {350, icDocuments, 5}, {450, icDocuments, 5}, {1000, icDocuments, 11},
  };
  for (const PositionCase& c : cases)
    EXPECT_EQ(BodyBlockPosition(c.start, c.category), c.position) << c.start;
}

// Without a cap, 4000000000 / 100 + 1 is 40000001, which does not fit 16 bits. The cap depends on
// the category; icNone and an unknown one such as 200 get 65528, the lowest cap in these cases.
TEST(IndxFields, BodyPositionsStayBelowTheNameAndTagCodes) {
  const uint64_t far = 4000000000ull;  // a 4 GB text
  const PositionCase cases[] = {
      {far, icDocuments, 65534},
      {far, icMail, 65531},
      {far, icMusic, 65530},
      {far, icVideo, 65534},
      {far, icPictures, 65534},
      {far, icFavorites, 65534},
      {far, icHistory, 65534},
      {far, icContacts, 65528},
      {far, icArchives, 65534},
      {far, icNone, 65528},
      {far, 200, 65528},
      // Just at and just past the mail cap: block 65531 is allowed, 65532 is not.
      {6553000, icMail, 65531},
      {6553100, icMail, 65531},
      {6552900, icMail, 65530},
      // Contacts: never above 65,528.
      {6552700, icContacts, 65528},
      {6552600, icContacts, 65527},
  };
  for (const PositionCase& c : cases)
    EXPECT_EQ(BodyBlockPosition(c.start, c.category), c.position)
        << c.start << " category " << c.category;
  // Strictly below, because an equal value would make a body block look like a mail subject or
  // another reserved code.
  EXPECT_LT(BodyPositionLimits[icMail], kPosMailSubject);
  EXPECT_LT(BodyPositionLimits[icMusic], kPosMusicGenre);
  EXPECT_LT(BodyPositionLimits[icContacts], kPosContactMobilePhone);
  EXPECT_LT(BodyPositionLimits[icDocuments], kPosPath);
}

TEST(IndxFields, CategoryTypeNamesMarkNonFiles) {
  // The literals are split because a hex escape takes in every hex digit that follows: in the fav
  // case, f and a would join the FF.
  EXPECT_EQ(CategoryTypeNames[icMail], std::string("\xFF"
                                                   "mail"));
  EXPECT_EQ(CategoryTypeNames[icFavorites], std::string("\xFF"
                                                        "fav"));
  EXPECT_EQ(CategoryTypeNames[icHistory], std::string("\xFF"
                                                      "hist"));
  EXPECT_EQ(CategoryTypeNames[icContacts], std::string("\xFF"
                                                       "contact"));
  for (int c : {0, 1, 3, 4, 5, 9}) EXPECT_TRUE(CategoryTypeNames[c].empty()) << c;
}

}  // namespace
