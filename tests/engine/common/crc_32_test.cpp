/*
 * Pins down a table-driven string checksum by fixed values, since ids elsewhere are compared with
 * it, and checks that a running value can be carried across pieces of one string.
 */
#include "engine/common/crc_32.h"

#include <gtest/gtest.h>

#include <string>

TEST(StringCrc32, KnownValues) {
  EXPECT_EQ(StringCrc32(""), 0u);
  EXPECT_EQ(StringCrc32("abc"), 0xCA6598D0u);
  // Not the common CRC-32 of the same bytes (0x352441C2).
  EXPECT_NE(StringCrc32("abc"), 0x352441C2u);
}

TEST(StringCrc32, UpdateContinuesOverConcatenation) {
  const std::string a = "subj1983:", b = "run";
  EXPECT_EQ(StringCrc32Update(StringCrc32(a), b), StringCrc32(a + b));
}

TEST(StringCrc32, TableFirstEntries) {
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}
