#include "engine/common/memory_file.h"

#include <gtest/gtest.h>

#include "engine/common/big_file_stream.h"
#include "test_support/store_door.h"

TEST(MemoryFile, BufferedWritesAndRangeCopies) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 7));
  ASSERT_TRUE(ReplaceFileWith(dir.str() + "src", data.data(), data.size()));
  TBigFileStream src_stream(dir.str() + "src", kFileModeRead);
  TBigFileStream dst_stream(dir.str() + "dst", kFileModeCreate);
  TMemoryFile src(&src_stream, 4096);
  TMemoryFile dst(&dst_stream, 1000);
  double waited = 0;
  ASSERT_TRUE(src.CopyRange(dst, 10, waited, false, nullptr, false, 20));        // refill
  ASSERT_TRUE(src.CopyRange(dst, 30, waited, false, nullptr, false, 100));       // from the window
  ASSERT_TRUE(src.CopyRange(dst, 50000, waited, false, nullptr, false, 20000));  // several chunks
  ASSERT_TRUE(dst.Write("abc", 3));
  ASSERT_TRUE(src.CopyRange(dst, 99990, waited, false, nullptr, false, 500));  // cut at the end
  ASSERT_TRUE(dst.Flush());
  std::string expect =
      data.substr(10, 120) + data.substr(50000, 20000) + "abc" + data.substr(99990);
  EXPECT_EQ(ReadWholeFile(dir.str() + "dst"), expect);
  EXPECT_EQ(dst.Written(), expect.size());

  TTestThread stopper(1);
  TMemoryFile src2(&src_stream, 4096);
  EXPECT_FALSE(src2.CopyRange(dst, 0, waited, true, &stopper, false, 50000));
  TMemoryFile src3(&src_stream, 4096);
  EXPECT_TRUE(src3.CopyRange(dst, 0, waited, false, &stopper, false, 50000));
}

TEST(MemoryFile, RangesFromTheWindowInterleavedWithWrites) {
  // Ranges long enough to be written from the source's window without a
  // copy, short ones, own writes between them, refills of the window, more
  // pieces than one gathered write takes, and a range over several chunks:
  // the output is the bytes in the order given.
  TempDir dir;
  std::string data;
  for (int i = 0; i < 3000000; ++i) data.push_back(static_cast<char>((i * 131) ^ (i >> 9)));
  ASSERT_TRUE(ReplaceFileWith(dir.str() + "src", data.data(), data.size()));
  TBigFileStream src_stream(dir.str() + "src", kFileModeRead);
  TBigFileStream dst_stream(dir.str() + "dst", kFileModeCreate);
  TMemoryFile src(&src_stream, 1 << 20);
  TMemoryFile dst(&dst_stream, 1 << 16);
  double waited = 0;
  std::string expect;
  uint32_t at = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t len = i % 3 == 0 ? 17 : 600 + static_cast<uint32_t>(i % 7) * 100;
    ASSERT_TRUE(src.CopyRange(dst, at, waited, false, nullptr, false, len)) << i;
    expect += data.substr(at, len);
    at += len + 1 + static_cast<uint32_t>(i % 5);
    if (i % 4 == 0) {
      const std::string own = "<" + std::to_string(i) + ">";
      ASSERT_TRUE(dst.Write(own.data(), own.size()));
      expect += own;
    }
  }
  ASSERT_TRUE(src.CopyRange(dst, at, waited, false, nullptr, false, 2500000));  // several chunks
  expect += data.substr(at, 2500000);
  ASSERT_TRUE(dst.Write("end", 3));
  expect += "end";
  ASSERT_TRUE(dst.Flush());
  EXPECT_FALSE(dst.Failed());
  EXPECT_EQ(dst.Written(), expect.size());
  EXPECT_TRUE(ReadWholeFile(dir.str() + "dst") == expect);
}

TEST(MemoryFile, AFailedWriteOfSharedRangesIsSticky) {
  TempDir dir;
  const std::string data(100000, 'x');
  ASSERT_TRUE(ReplaceFileWith(dir.str() + "src", data.data(), data.size()));
  ASSERT_TRUE(ReplaceFileWith(dir.str() + "dst", "", 0));
  TBigFileStream src_stream(dir.str() + "src", kFileModeRead);
  TBigFileStream dst_stream(dir.str() + "dst", kFileModeRead);  // cannot be written
  TMemoryFile src(&src_stream, 8192);
  TMemoryFile dst(&dst_stream, 1 << 16);
  double waited = 0;
  ASSERT_TRUE(src.CopyRange(dst, 0, waited, false, nullptr, false, 4000));
  ASSERT_TRUE(dst.Write("abc", 3));
  // Reading past the window writes what dst holds of it first: that fails.
  EXPECT_FALSE(src.CopyRange(dst, 50000, waited, false, nullptr, false, 4000));
  EXPECT_TRUE(dst.Failed());
  EXPECT_FALSE(dst.Write("d", 1));
  EXPECT_FALSE(dst.Flush());
  EXPECT_EQ(ReadWholeFile(dir.str() + "dst"), "");
}
