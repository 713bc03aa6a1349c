#include "pipeline/crawl/read_buffer.h"

#include <gtest/gtest.h>

#include <string>

// A read buffer shrinks and grows again within its memory without touching
// the bytes past its size (a read overwrites them), and keeps its bytes when
// it has to move to larger memory.
TEST(ReadBufferTest, KeepsItsMemoryAndNeverClearsIt) {
  TReadBuffer b;
  EXPECT_EQ(b.View(), "");
  b.Assign("abcdefghij");
  const char* memory = b.Data();
  b.Resize(3);
  EXPECT_EQ(b.View(), "abc");
  b.Resize(10);
  EXPECT_EQ(b.Data(), memory);
  EXPECT_EQ(b.View(), "abcdefghij");  // not cleared on the way up

  b.Resize(4);
  b.Append(std::string(100, 'x'));
  EXPECT_EQ(b.View(), "abcd" + std::string(100, 'x'));
  EXPECT_GE(b.Capacity(), 104u);
  b.Assign("z");
  EXPECT_EQ(b.View(), "z");
  EXPECT_GE(b.Capacity(), 104u);

  b.Release();
  EXPECT_EQ(b.Capacity(), 0u);
  EXPECT_EQ(b.View(), "");
  b.Append("again");
  EXPECT_EQ(b.View(), "again");
}
