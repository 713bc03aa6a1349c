/*
 * Holds the stored document record to its exact 416-byte layout. One test compares written bytes
 * with literal offsets, which a writer and reader sharing the same wrong layout would not pass;
 * the next sends the same sample record through writer and reader. The others cover the limits:
 * strings that fill their room, cuts at UTF-8 character boundaries, a length byte larger than its
 * room, and the file position computed from a document id.
 */
#include "engine/store/indx_doc_rec.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/utf8.h"

namespace {

// Multi-byte values such as 0x04030201 have a different value in each byte, so a swapped byte
// order or shifted offset shows. Several have the top bit set, which would expose a signed read.
TIndxDocRec SampleRecord() {
  TIndxDocRec r;
  r.DocId = 0x04030201;
  r.Date = 45000.75;
  r.Category = 9;
  r.InArchive = 1;
  r.LastBlock = 0xFFFE;
  r.BinOffset = 0x89ABCDEF;
  r.TextLength = 0x00123456;
  r.FragmentBytes = 0xA1B2C3D4;
  r.CoordBytes = 12;
  r.SizeKB = 0xBEEF;
  r.SetTitle("Quarterly report");
  r.SetName("/home/u/docs/report.doc");
  return r;
}

TEST(IndxDocRec, FieldsLieAtTheirOffsetsLittleEndian) {
  std::array<uint8_t, kDocRecSize> b;
  b.fill(0xAA);  // every byte must be written, padding included
  SampleRecord().WriteTo(b.data());

  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x02);
  EXPECT_EQ(b[3], 0x04);
  // Bytes 4 to 7 are padding between the 4-byte id and the date at offset 8.
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(b[i], 0) << i;
  // Shifting the bit pattern gives the expected bytes low end first, whatever the byte order of
  // the host.
  const uint64_t date_bits = std::bit_cast<uint64_t>(45000.75);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(b[8 + k], static_cast<uint8_t>(date_bits >> (8 * k))) << k;
  EXPECT_EQ(b[16], 9);
  EXPECT_EQ(b[17], 1);
  EXPECT_EQ(b[18], 0xFE);
  EXPECT_EQ(b[19], 0xFF);
  EXPECT_EQ(b[20], 0xEF);
  EXPECT_EQ(b[23], 0x89);
  EXPECT_EQ(b[24], 0x56);
  EXPECT_EQ(b[26], 0x12);
  EXPECT_EQ(b[27], 0x00);
  EXPECT_EQ(b[28], 0xD4);
  EXPECT_EQ(b[31], 0xA1);
  EXPECT_EQ(b[32], 12);
  EXPECT_EQ(b[35], 0);
  EXPECT_EQ(b[36], 0xEF);
  EXPECT_EQ(b[37], 0xBE);
  EXPECT_EQ(b[38], 16);  // title length
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[39]), 16), "Quarterly report");
  for (size_t i = 39 + 16; i < 159; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[159], 23);  // name length
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[160]), 23), "/home/u/docs/report.doc");
  // The name's room ends at 414; byte 415 is padding and must be zero too.
  for (size_t i = 160 + 23; i < 416; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(IndxDocRec, ReadsBackWhatWasWritten) {
  const TIndxDocRec w = SampleRecord();
  const auto bytes = w.ToBytes();
  TIndxDocRec r;
  ASSERT_TRUE(r.ReadFrom(bytes.data()));
  EXPECT_EQ(r.DocId, w.DocId);
  EXPECT_EQ(r.Date, w.Date);
  EXPECT_EQ(r.Category, w.Category);
  EXPECT_EQ(r.InArchive, w.InArchive);
  EXPECT_EQ(r.LastBlock, w.LastBlock);
  EXPECT_EQ(r.BinOffset, w.BinOffset);
  EXPECT_EQ(r.TextLength, w.TextLength);
  EXPECT_EQ(r.FragmentBytes, w.FragmentBytes);
  EXPECT_EQ(r.CoordBytes, w.CoordBytes);
  EXPECT_EQ(r.SizeKB, w.SizeKB);
  EXPECT_EQ(r.Title, w.Title);
  EXPECT_EQ(r.Name, w.Name);
  // Writing the copy again also compares string lengths and padding.
  EXPECT_EQ(r.ToBytes(), bytes);
}

TEST(IndxDocRec, FullLengthStringsFillTheirRoom) {
  TIndxDocRec w;
  w.SetTitle(std::string(120, 't'));
  w.SetName(std::string(255, 'n'));
  const auto b = w.ToBytes();
  EXPECT_EQ(b[38], 120);
  // Last title byte: 39 + 119 = 158. The name likewise ends at 160 + 254 = 414.
  EXPECT_EQ(b[158], 't');
  EXPECT_EQ(b[159], 255);
  EXPECT_EQ(b[414], 'n');
  EXPECT_EQ(b[415], 0);
  TIndxDocRec r;
  ASSERT_TRUE(r.ReadFrom(b.data()));
  EXPECT_EQ(r.Title, w.Title);
  EXPECT_EQ(r.Name, w.Name);
}

struct CutCase {
  std::string text;
  size_t expected_bytes;
};

// The limits count bytes, not characters. With 118 letters and the 3-byte euro sign the text has
// 121 bytes; a plain cut at 120 would keep two bytes of the sign, so all three go and 118 remain.
TEST(IndxDocRec, TitleAndNameCutsNeverSplitACharacter) {
  const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
  const CutCase titles[] = {
      {std::string(119, 'a') + e_acute, 119},  // 121 bytes: the last character goes
      {std::string(118, 'a') + e_acute, 120},  // exactly 120
      {std::string(118, 'a') + euro, 118},
      {std::string(121, 'a'), 120},
  };
  for (const CutCase& c : titles) {
    TIndxDocRec w;
    w.Title = c.text;  // assigned directly: the writer cuts as well
    const auto b = w.ToBytes();
    EXPECT_EQ(b[38], c.expected_bytes);
    TIndxDocRec r;
    r.ReadFrom(b.data());
    EXPECT_TRUE(platform::IsValidUtf8(r.Title));
    EXPECT_EQ(r.Title, c.text.substr(0, c.expected_bytes));
    // The setter shortens the string in memory at once, while a direct assignment stays long until
    // written.
    w.SetTitle(c.text);
    EXPECT_EQ(w.Title.size(), c.expected_bytes);
  }
  // 254 + 3 bytes exceed 255, so the sign goes; 253 + 2 and 252 + 3 fit exactly.
  const CutCase names[] = {
      {std::string(254, 'a') + euro, 254},
      {std::string(253, 'a') + e_acute, 255},
      {std::string(252, 'a') + euro, 255},
      {std::string(300, 'a'), 255},
  };
  for (const CutCase& c : names) {
    TIndxDocRec w;
    w.Name = c.text;
    const auto b = w.ToBytes();
    EXPECT_EQ(b[159], c.expected_bytes);
    TIndxDocRec r;
    r.ReadFrom(b.data());
    EXPECT_TRUE(platform::IsValidUtf8(r.Name));
    EXPECT_EQ(r.Name, c.text.substr(0, c.expected_bytes));
  }
}

// A false result still leaves a filled record: the title is limited to its room, and the name, at
// its own fixed offset, is unaffected.
TEST(IndxDocRec, DamagedTitleLengthIsClampedAndReported) {
  auto b = SampleRecord().ToBytes();
  b[38] = 200;  // more than the 120 bytes of room
  TIndxDocRec r;
  EXPECT_FALSE(r.ReadFrom(b.data()));
  EXPECT_EQ(r.Title.size(), 120u);
  EXPECT_EQ(r.Name, "/home/u/docs/report.doc");
}

TEST(IndxDocRec, RecordOfIdNLiesAtNMinusOneTimes416) {
  EXPECT_EQ(DocRecFileOffset(1), 0u);
  EXPECT_EQ(DocRecFileOffset(3), 832u);
  // The product is 4159999584, more than a signed 32-bit integer holds, hence the 64-bit literal.
  EXPECT_EQ(DocRecFileOffset(10000000), 9999999ull * 416);  // beyond 32 bits
}

}  // namespace
