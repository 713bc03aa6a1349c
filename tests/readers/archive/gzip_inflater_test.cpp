// The gzip reader the container reader feeds libarchive with: members are
// joined, bytes after the last member that begin no member are ignored, and a
// stream cut short or damaged gives the bytes that inflated before the fault
// and says what the fault was.
#include "readers/archive/gzip_inflater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// One gzip member of Text, as zlib writes it.
std::string GzipMember(const std::string& Text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, Text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
  z.avail_in = static_cast<uInt>(Text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Everything a TGzipInflater gives of Bytes, read in pieces of Piece bytes.
std::pair<std::string, std::string> InflateAll(const std::string& Bytes, size_t Piece) {
  const fs::path path = fs::temp_directory_path() / ("gzip_inflater_" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::string out;
  std::string fault;
  {
    TGzipInflater gz(fd);
    std::string piece(Piece, '\0');
    for (int guard = 0; guard < 1000000; ++guard) {
      const ssize_t got = gz.Read(piece.data(), piece.size());
      EXPECT_GE(got, 0);
      if (got <= 0) break;
      out.append(piece.data(), static_cast<size_t>(got));
    }
    EXPECT_EQ(gz.Inflated(), static_cast<int64_t>(out.size()));
    fault = gz.Fault();
  }
  ::close(fd);
  fs::remove(path);
  return {out, fault};
}

TEST(GzipInflater, MembersTrailingBytesCutsAndDamage) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "row " + std::to_string(i * 7919 % 10007) + " of words\n";
  const std::string one = GzipMember(text);
  const std::string two = GzipMember("second member");
  std::string damaged = one;
  for (size_t i = one.size() / 2; i < one.size() / 2 + 16; ++i) damaged[i] = '\xFF';
  const struct {
    const char* what;
    std::string bytes;
    std::string want;  // the whole output, or its start when prefix
    bool prefix;
    const char* fault;
  } cases[] = {
      {"one member", one, text, false, ""},
      {"two members joined", one + two, text + "second member", false, ""},
      {"zero padding after the member", one + std::string(512, '\0'), text, false, ""},
      {"a mark byte and no member after it", one + "\x1f" + "junk", text, false, ""},
      {"cut in the middle", one.substr(0, one.size() / 2), text.substr(0, 2000), true,
       "the gzip stream is cut short"},
      {"cut inside the second member", one + two.substr(0, 12), text, true,
       "the gzip stream is cut short"},
      {"cut in the head", one.substr(0, 5), "", false, "the gzip stream is cut short"},
      {"damaged in the middle", damaged, text.substr(0, 2000), true, "damaged gzip data ("},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1} << 16, size_t{7}}) {
      const auto [out, fault] = InflateAll(c.bytes, piece);
      if (c.prefix) {
        ASSERT_GE(out.size(), c.want.size()) << c.what;
        EXPECT_EQ(out.substr(0, c.want.size()), c.want) << c.what;
      } else {
        EXPECT_TRUE(out == c.want) << c.what << " piece " << piece << ": " << out.size()
                                   << " bytes, not " << c.want.size();
      }
      EXPECT_EQ(fault.substr(0, std::string(c.fault).size()), c.fault) << c.what;
      EXPECT_EQ(fault.empty(), std::string(c.fault).empty()) << c.what;
    }
  }
}

}  // namespace
