// ASF/WMA headers: the objects read for the playing time, format and tags,
// the plausibility gate, descriptors of every value type, and the walk's
// bounds (an object smaller than its own head, one past the header object);
// on a file made by ffmpeg and on hand-built headers.
#include "readers/audio/wma_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/little_endian.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kHeaderGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                              16);
const std::string kFilePropsGuid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65",
                                 16);
const std::string kStreamPropsGuid(
    "\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
const std::string kContentGuid("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                               16);
const std::string kExtContentGuid(
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);

std::string U16(uint64_t v) {
  std::string s(2, '\0');
  platform::le::Put16(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint16_t>(v));
  return s;
}
std::string U32(uint64_t v) {
  std::string s(4, '\0');
  platform::le::Put32(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint32_t>(v));
  return s;
}
std::string U64(uint64_t v) {
  std::string s(8, '\0');
  platform::le::Put64(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
std::string Wide(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out + std::string(2, '\0');
}

// An object: its GUID, its 64-bit size (Size, or the true size when 0) and
// the body.
std::string Object(const std::string& guid, const std::string& body, uint64_t size = 0) {
  return guid + U64(size ? size : 24 + body.size()) + body;
}
std::string FileProps(uint32_t max_bit_rate) {
  return Object(kFilePropsGuid, std::string(100 - 24, '\0') + U32(max_bit_rate));
}
std::string StreamProps(int channels, uint32_t rate, uint32_t avg_bytes) {
  return Object(kStreamPropsGuid, std::string(80 - 24, '\0') + U16(channels) + U32(rate) +
                                      U32(avg_bytes) + std::string(4, '\0'));
}
std::string Content(const std::string& title, const std::string& author, const std::string& desc) {
  const std::string t = Wide(title), a = Wide(author), c = Wide("(c)"), d = Wide(desc);
  return Object(kContentGuid, U16(t.size()) + U16(a.size()) + U16(c.size()) + U16(d.size()) +
                                  U16(0) + t + a + c + d);
}
std::string Descriptor(const std::string& name, int type, const std::string& value) {
  const std::string n = Wide(name);
  return U16(n.size()) + n + U16(type) + U16(value.size()) + value;
}
std::string ExtContent(const std::vector<std::string>& descriptors) {
  std::string body = U16(descriptors.size());
  for (const std::string& d : descriptors) body += d;
  return Object(kExtContentGuid, body);
}
// A header object holding Objects (HeaderSize overrides its size field),
// followed by Tail.
std::string Wma(const std::vector<std::string>& objects, const std::string& tail = "",
                uint64_t header_size = 0, uint32_t count = 0) {
  std::string body;
  for (const std::string& o : objects) body += o;
  return kHeaderGuid + U64(header_size ? header_size : 30 + body.size()) +
         U32(count ? count : objects.size()) + std::string(2, '\0') + body + tail;
}

TEST(WMAfile, HeaderObjectsGiveTimeFormatAndTags) {
  const std::string bytes = Wma(
      {FileProps(64000), StreamProps(2, 44100, 8000), Content("Old title", "The Artist", "About"),
       ExtContent({Descriptor("WM/AlbumTitle", 0, Wide("The Album")),
                   Descriptor("WM/TrackNumber", 3, U32(12)),  // a 32-bit value is passed over
                   Descriptor(" wm/genre ", 0, Wide("Ambient")),
                   Descriptor("WM/Title", 0, Wide("  New title  ")),
                   Descriptor("WM/Track", 0, Wide("7")), Descriptor("WM/Year", 0, Wide("1999"))})},
      std::string(8000, '\0'));
  TWMAfile wma;
  wma.ReadFromBytes(bytes);
  ASSERT_TRUE(wma.Valid);
  EXPECT_EQ(wma.FileSize, static_cast<int64_t>(bytes.size()));
  EXPECT_DOUBLE_EQ(wma.Duration, static_cast<double>(bytes.size()) * 8 / 64000);
  EXPECT_EQ(wma.BitRate, 64);
  EXPECT_EQ(wma.Channels, 2);
  EXPECT_EQ(wma.SampleRate, 44100);
  EXPECT_EQ(wma.Title, "New title");  // the later object's value wins
  EXPECT_EQ(wma.Artist, "The Artist");
  EXPECT_EQ(wma.Album, "The Album");
  EXPECT_EQ(wma.Genre, "Ambient");
  EXPECT_EQ(wma.Comment, "About");
  EXPECT_EQ(wma.Year, "1999");
  EXPECT_EQ(wma.Track, 7);
}

TEST(WMAfile, ImplausibleFormatsAreNotValid) {
  const struct {
    uint32_t max_bit_rate;
    int channels;
    uint32_t rate, avg;
  } cases[] = {{0, 2, 44100, 8000},     {320000, 2, 44100, 8000}, {64000, 3, 44100, 8000},
               {64000, 0, 44100, 8000}, {64000, 1, 7999, 8000},   {64000, 1, 96001, 8000},
               {64000, 1, 44100, 0},    {64000, 1, 44100, 40000}};
  for (const auto& c : cases) {
    TWMAfile wma;
    wma.ReadFromBytes(Wma({FileProps(c.max_bit_rate), StreamProps(c.channels, c.rate, c.avg),
                           Content("t", "a", "")}));
    EXPECT_FALSE(wma.Valid) << c.max_bit_rate << " " << c.channels << " " << c.rate << " " << c.avg;
    EXPECT_EQ(wma.Title, "");
  }
  TWMAfile wma;
  wma.ReadFromBytes("not an asf file at all, just some text of thirty bytes");
  EXPECT_FALSE(wma.Valid);
}

TEST(WMAfile, AnObjectSmallerThanItsHeadEndsTheWalk) {
  // An object claiming 16 bytes. A walk that went on at its start + 16
  // would take its size field and the 8 bytes after it as a GUID, the next
  // 8 bytes (24) as a size, and so land on the content description behind.
  const std::string hidden = Content("Wrong", "Wrong", "");
  const std::string small = std::string(16, '\x42') + U64(16) + std::string(8, '\x24') + U64(24);
  const std::string zero = std::string(16, '\x42') + U64(0) + std::string(16, '\x24');
  for (const std::string& bad : {small, zero}) {
    TWMAfile wma;
    wma.ReadFromBytes(Wma({FileProps(64000), StreamProps(1, 22050, 4000), bad + hidden}, "", 0, 6));
    EXPECT_TRUE(wma.Valid);
    EXPECT_EQ(wma.Title, "") << bad.size();
  }
}

TEST(WMAfile, OnlyTheHeaderObjectIsRead) {
  // Four objects counted, but the header object ends after three: the
  // content description behind it belongs to the data and is not read.
  const std::string inside =
      FileProps(64000) + StreamProps(1, 22050, 4000) + Content("In", "In", "");
  const std::string bytes =
      Wma({FileProps(64000), StreamProps(1, 22050, 4000), Content("In", "In", "")},
          Content("Out", "Out", ""), 30 + inside.size(), 4);
  TWMAfile wma;
  wma.ReadFromBytes(bytes);
  EXPECT_TRUE(wma.Valid);
  EXPECT_EQ(wma.Title, "In");
  // An object whose size reaches past the header object is not read.
  const std::string past = Wma({FileProps(64000), StreamProps(1, 22050, 4000),
                                Object(kContentGuid, Content("Far", "Far", "").substr(24), 5000)});
  wma.ReadFromBytes(past);
  EXPECT_TRUE(wma.Valid);
  EXPECT_EQ(wma.Title, "");
}

// The bytes this thread has read through read(2) and pread(2) so far.
int64_t BytesReadByThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// A file is read as far as its header object: a 256 MiB file (sparse, its
// audio data never written) costs its header's bytes, and a header size
// that claims the whole file is read no further than the bound.
TEST(WMAfile, AFileIsReadOnlyAsFarAsItsHeaderObject) {
  if (BytesReadByThisThread() < 0) GTEST_SKIP() << "no /proc/thread-self/io";
  TempDir tmp;
  const int64_t size = int64_t{256} << 20;
  const std::string objects =
      FileProps(64000) + StreamProps(2, 44100, 8000) + Content("Big", "Band", "");
  const struct {
    uint64_t header_size;
    int64_t most_read;
  } cases[] = {
      {30 + objects.size(), 64 << 10},
      {static_cast<uint64_t>(size), static_cast<int64_t>(TWMAfile::kMaxHeaderBytes) + (64 << 10)}};
  for (const auto& c : cases) {
    const std::string path = tmp.str() + "big.wma";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      const std::string header =
          Wma({FileProps(64000), StreamProps(2, 44100, 8000), Content("Big", "Band", "")}, "",
              c.header_size);
      out.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    fs::resize_file(path, static_cast<uintmax_t>(size));
    TWMAfile wma;
    const int64_t before = BytesReadByThisThread();
    ASSERT_TRUE(wma.ReadFromFile(path));
    const int64_t read = BytesReadByThisThread() - before;
    EXPECT_LE(read, c.most_read) << c.header_size;
    ASSERT_TRUE(wma.Valid) << c.header_size;
    EXPECT_EQ(wma.Title, "Big");
    EXPECT_EQ(wma.Artist, "Band");
    EXPECT_EQ(wma.FileSize, size);
    EXPECT_DOUBLE_EQ(wma.Duration, static_cast<double>(size) * 8 / 64000);
  }
  // Not a regular file, or no file: false, nothing read.
  TWMAfile wma;
  EXPECT_FALSE(wma.ReadFromFile(tmp.str()));
  EXPECT_FALSE(wma.Valid);
}

TEST(WMAfile, LongTextsAreCutAndCutHeadersAreSafe) {
  const std::string long_title(300, 'x');
  const std::string whole =
      Wma({FileProps(64000), StreamProps(1, 22050, 4000), Content(long_title, "After", "")});
  TWMAfile wma;
  wma.ReadFromBytes(whole);
  ASSERT_TRUE(wma.Valid);
  EXPECT_EQ(wma.Title, std::string(250, 'x'));
  EXPECT_EQ(wma.Artist, "After");
  // Every cut of the file reads without passing its end.
  // Every cut of the file reads without passing its end; the title is
  // whole or missing, never a part read beyond the cut.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    wma.ReadFromBytes(whole.substr(0, cut));
    EXPECT_TRUE(wma.Title.empty() || wma.Title == std::string(250, 'x')) << cut;
  }
}

TEST(WMAfile, FileMadeByFfmpeg) {
  const fs::path p = fs::path(DESKSEEK_FIXTURES) / "audio/tone.wma";
  if (!fs::exists(p)) GTEST_SKIP() << "tests/fixtures/audio not present";
  TWMAfile wma;
  ASSERT_TRUE(wma.ReadFromFile(p.string()));
  ASSERT_TRUE(wma.Valid);
  EXPECT_EQ(wma.Title, "Wma Title");
  EXPECT_EQ(wma.Artist, "Wma Artist");
  EXPECT_EQ(wma.Album, "Wma Album");
  EXPECT_EQ(wma.Genre, "Ambient");
  EXPECT_EQ(wma.Channels, 1);
  EXPECT_EQ(wma.SampleRate, 44100);
  EXPECT_EQ(wma.BitRate, 32);
  EXPECT_GT(wma.Duration, 2.5);
  EXPECT_LT(wma.Duration, 5.0);
  EXPECT_FALSE(wma.ReadFromFile(p.string() + ".missing"));
}

}  // namespace
