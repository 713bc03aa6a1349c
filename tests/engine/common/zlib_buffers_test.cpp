#include "engine/common/zlib_buffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ZlibBuffers, RoundTripAndCorruptInput) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of text\n";
  std::vector<uint8_t> buf(16);
  size_t used = 4, compressed = 0;
  ASSERT_TRUE(ZCompressAppend(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 100,
                              1, used, buf, compressed));
  EXPECT_EQ(used, 4 + compressed);
  std::vector<uint8_t> out;
  size_t len = 0;
  EXPECT_EQ(ZDecompressInto(buf.data() + 4, compressed, 0, out, len),
            static_cast<int64_t>(text.size()));
  EXPECT_EQ(std::string(out.begin(), out.begin() + len), text);
  // Capped output.
  EXPECT_EQ(ZDecompressInto(buf.data() + 4, compressed, 0, out, len, 100), 100);
  // Truncated and corrupt fragments end with an error, not a loop.
  EXPECT_EQ(ZDecompressInto(buf.data() + 4, compressed / 2, 0, out, len), -1);
  std::vector<uint8_t> junk(200, 0xAB);
  EXPECT_EQ(ZDecompressInto(junk.data(), junk.size(), 0, out, len), -1);
  EXPECT_EQ(ZDecompressInto(junk.data(), 0, 0, out, len), -1);
}
