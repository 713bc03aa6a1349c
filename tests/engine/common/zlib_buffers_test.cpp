#include "engine/common/zlib_buffers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/store/index_format.h"

namespace {

// Text that compresses like stored document text.
std::string Prose(size_t Size) {
  std::string t;
  for (int i = 0; t.size() < Size; ++i) t += "line " + std::to_string(i) + " of the text\n";
  t.resize(Size);
  return t;
}

// Bytes that do not compress at all.
std::string Noise(size_t Size, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::string t(Size, '\0');
  for (char& c : t) c = static_cast<char>(rng());
  return t;
}

// Inflates with zlib itself, as an outside reader would.
bool ZlibUncompress(const uint8_t* Data, size_t Size, size_t Expected, std::string& Out) {
  Out.assign(Expected + 1, '\0');
  uLongf len = static_cast<uLongf>(Out.size());
  if (uncompress(reinterpret_cast<Bytef*>(Out.data()), &len, Data, static_cast<uLong>(Size)) !=
      Z_OK)
    return false;
  Out.resize(len);
  return true;
}

}  // namespace

// Every fragment written is an ordinary zlib stream: zlib's own uncompress
// and ZDecompressInto give back the exact bytes, at every level, from the
// empty fragment to one far beyond the usual fragment size, compressible or
// not. Appending keeps the bytes before the stream.
TEST(ZlibBuffers, FragmentsRoundTripAtEveryLevel) {
  struct TCase {
    const char* name;
    std::string text;
    bool shrinks;  // compressed to under half its size (levels above 0)
  };
  const std::vector<TCase> cases = {
      {"empty", "", false},
      {"one byte", "x", false},
      {"fragment of text", Prose(kFragmentChars), true},
      {"fragment of noise", Noise(kFragmentChars, 1), false},
      {"one text byte more", Prose(kFragmentChars + 1), true},
      {"large mixed", Prose(300000) + Noise(200000, 2) + Prose(100000), false},
  };
  for (int level = 0; level <= 3; ++level) {
    for (const auto& [name, text, shrinks] : cases) {
      SCOPED_TRACE(std::string(name) + " at level " + std::to_string(level));
      std::vector<uint8_t> buf(8, 0x5A);
      size_t used = 4, compressed = 0;
      ASSERT_TRUE(ZCompressAppend(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 100,
                                  level, used, buf, compressed));
      EXPECT_EQ(used, 4 + compressed);
      ASSERT_LE(used, buf.size());
      for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[i], 0x5A);
      if (level > 0 && shrinks) {
        EXPECT_LT(compressed, text.size() / 2);
      }

      std::string direct;
      ASSERT_TRUE(ZlibUncompress(buf.data() + 4, compressed, text.size(), direct));
      EXPECT_EQ(direct, text);

      std::vector<uint8_t> out;
      size_t len = 0;
      ASSERT_EQ(ZDecompressInto(buf.data() + 4, compressed, 0, out, len),
                static_cast<int64_t>(text.size()));
      ASSERT_EQ(len, text.size());
      EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len)), text);
    }
  }
}

// Fragments appended one after another onto one buffer (as the temp bin
// collects a document's fragments) each read back alone.
TEST(ZlibBuffers, AppendedFragmentsReadBackOneByOne) {
  const std::string text = Prose(5 * kFragmentChars + 123) + Noise(2000, 3);
  std::vector<uint8_t> buf;
  size_t used = 0;
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size(); at += kFragmentChars) {
    starts.push_back(used);
    size_t compressed = 0;
    const size_t n = std::min(kFragmentChars, text.size() - at);
    ASSERT_TRUE(ZCompressAppend(reinterpret_cast<const uint8_t*>(text.data()) + at, n, 100000, 1,
                                used, buf, compressed));
  }
  starts.push_back(used);
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    size_t len = 0;
    ASSERT_GE(ZDecompressInto(buf.data() + starts[i], starts[i + 1] - starts[i], kFragmentChars,
                              out, len),
              0);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len)),
              text.substr(i * kFragmentChars, kFragmentChars));
  }
}

TEST(ZlibBuffers, RoundTripAndCorruptInput) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of text\n";
  std::vector<uint8_t> buf(16);
  size_t used = 4, compressed = 0;
  ASSERT_TRUE(ZCompressAppend(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 100, 1,
                              used, buf, compressed));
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

// A damaged stream gives -1 or at most the capped length, never a crash or
// a read outside the stream: a wrong checksum, a cut at every length, and a
// changed byte at every position of a fragment.
TEST(ZlibBuffers, DamagedStreamsFailCleanly) {
  const std::string text = Prose(kFragmentChars);
  std::vector<uint8_t> buf;
  size_t used = 0, compressed = 0;
  ASSERT_TRUE(ZCompressAppend(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 100, 1,
                              used, buf, compressed));
  // Exactly the stream's bytes, so that a read past them shows under ASan.
  const std::vector<uint8_t> stream(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(used));
  std::vector<uint8_t> out;
  size_t len = 0;

  std::vector<uint8_t> bad_sum = stream;
  bad_sum.back() ^= 0x01;
  EXPECT_EQ(ZDecompressInto(bad_sum.data(), bad_sum.size(), 0, out, len), -1);

  for (size_t cut = 0; cut < stream.size(); ++cut) {
    std::vector<uint8_t> part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(ZDecompressInto(part.data(), part.size(), kFragmentChars, out, len), -1) << cut;
  }
  for (size_t at = 0; at < stream.size(); ++at) {
    std::vector<uint8_t> damaged = stream;
    damaged[at] ^= 0x5C;
    const int64_t r = ZDecompressInto(damaged.data(), damaged.size(), 0, out, len, kFragmentChars);
    EXPECT_LE(r, static_cast<int64_t>(kFragmentChars)) << at;
    if (r >= 0) {
      EXPECT_EQ(len, static_cast<size_t>(r));
    }
  }
}

// Streams written by zlib itself (as older indexes hold them, at its levels
// and with the small hash the fragments once used) read back exactly; so do
// a stream that inflates far beyond its first room (a thousand to one), a
// capped one, and one followed by other bytes.
TEST(ZlibBuffers, ZlibWrittenStreamsReadBack) {
  const std::vector<std::string> texts = {"", "x", Prose(kFragmentChars), Noise(kFragmentChars, 4),
                                          std::string(1000000, 'a')};
  for (int level : {0, 1, 6, 9}) {
    for (int mem_level : {5, 8}) {
      for (const std::string& text : texts) {
        SCOPED_TRACE("level " + std::to_string(level) + " memLevel " + std::to_string(mem_level) +
                     " size " + std::to_string(text.size()));
        z_stream zs{};
        ASSERT_EQ(deflateInit2(&zs, level, Z_DEFLATED, MAX_WBITS, mem_level, Z_DEFAULT_STRATEGY),
                  Z_OK);
        std::vector<uint8_t> stream(deflateBound(&zs, static_cast<uLong>(text.size())) + 7);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        zs.avail_in = static_cast<uInt>(text.size());
        zs.next_out = stream.data();
        zs.avail_out = static_cast<uInt>(stream.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        const size_t size = zs.total_out;
        deflateEnd(&zs);

        std::vector<uint8_t> out;
        size_t len = 0;
        ASSERT_EQ(ZDecompressInto(stream.data(), size, 0, out, len),
                  static_cast<int64_t>(text.size()));
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len)), text);
        // Bytes after the stream's end are not part of it.
        stream[size] = 0x78;
        EXPECT_EQ(ZDecompressInto(stream.data(), size + 7, kFragmentChars, out, len),
                  static_cast<int64_t>(text.size()));
        if (text.size() > 10) {
          out.assign(out.size(), 0);
          EXPECT_EQ(ZDecompressInto(stream.data(), size, 0, out, len, 10), 10);
          EXPECT_EQ(std::string(out.begin(), out.begin() + 10), text.substr(0, 10));
        }
      }
    }
  }
}
