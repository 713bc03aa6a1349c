#include "engine/common/memory_file.h"

#include <gtest/gtest.h>

#include "engine/common/big_file_stream.h"
#include "engine/indx_fixture.h"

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
  ASSERT_TRUE(src.CopyRange(dst, 10, waited, false, nullptr, false, 20));       // refill
  ASSERT_TRUE(src.CopyRange(dst, 30, waited, false, nullptr, false, 100));      // from the window
  ASSERT_TRUE(src.CopyRange(dst, 50000, waited, false, nullptr, false, 20000)); // several chunks
  ASSERT_TRUE(dst.Write("abc", 3));
  ASSERT_TRUE(src.CopyRange(dst, 99990, waited, false, nullptr, false, 500));   // cut at the end
  ASSERT_TRUE(dst.Flush());
  std::string expect = data.substr(10, 120) + data.substr(50000, 20000) + "abc" + data.substr(99990);
  EXPECT_EQ(ReadWholeFile(dir.str() + "dst"), expect);
  EXPECT_EQ(dst.Written(), expect.size());

  TTestThread stopper(1);
  TMemoryFile src2(&src_stream, 4096);
  EXPECT_FALSE(src2.CopyRange(dst, 0, waited, true, &stopper, false, 50000));
  TMemoryFile src3(&src_stream, 4096);
  EXPECT_TRUE(src3.CopyRange(dst, 0, waited, false, &stopper, false, 50000));
}
