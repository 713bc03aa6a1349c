// MPEG audio: frame headers (versions, layers, rates, lengths), the sync
// scan with its second-frame check, Xing frame counts, constant-bit-rate
// durations (also past 256 MB, in 64 bits), ID3v1 tags and genres; on files
// made by lame and on hand-built frames.
#include "readers/audio/audio_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(DESKSEEK_FIXTURES) / "audio";

TEST(MpegFrameHdr, HeaderFieldsAndFrameLengths) {
  const struct {
    uint8_t b1, b2;
    int version, layer, bitrate, samplerate, length;
    bool valid;
  } cases[] = {
      {0xFB, 0x90, 1, 3, 128, 44100, 417, true},  // MPEG-1 Layer III, as lame writes it
      {0xFB, 0x92, 1, 3, 128, 44100, 418, true},  // the same, padded
      {0xFB, 0x94, 1, 3, 128, 48000, 384, true},
      {0xFD, 0x90, 1, 2, 160, 44100, 522, true},  // Layer II
      {0xFF, 0x90, 1, 1, 288, 44100, 312, true},  // Layer I: whole 4-byte slots
      {0xFF, 0x92, 1, 1, 288, 44100, 316, true},
      {0xF3, 0x90, 2, 3, 80, 22050, 261, true},  // MPEG-2 Layer III (72 per bit)
      {0xE3, 0x90, 3, 3, 80, 11025, 522, true},  // MPEG-2.5 at 11,025 Hz
      {0xE3, 0x98, 3, 3, 80, 8000, 720, true},   // MPEG-2.5 at 8,000 Hz
      {0xFB, 0x00, 1, 3, 0, 44100, 0, true},     // free format
      {0xFB, 0xF0, 1, 3, -1, 44100, 0, false},   // bit-rate index 15
      {0xFB, 0x9C, 1, 3, 128, -1, 0, false},     // sample-rate index 3
      {0xEB, 0x90, 0, 3, -1, -1, 0, false},      // reserved version
      {0xF9, 0x90, 1, 0, -1, -1, 0, false},      // reserved layer
  };
  for (const auto& c : cases) {
    const uint8_t bytes[4] = {0xFF, c.b1, c.b2, 0xC4};
    TMpegFrameHdr h;
    EXPECT_EQ(h.Parse(bytes, 4), c.valid) << std::hex << int{c.b1} << " " << int{c.b2};
    EXPECT_EQ(h.Version, c.version) << std::hex << int{c.b1};
    EXPECT_EQ(h.Layer, c.layer) << std::hex << int{c.b1};
    EXPECT_EQ(h.BitRate, c.bitrate) << std::hex << int{c.b1} << " " << int{c.b2};
    EXPECT_EQ(h.SampleRate, c.samplerate) << std::hex << int{c.b1} << " " << int{c.b2};
    EXPECT_EQ(h.FrameLength, c.length) << std::hex << int{c.b1} << " " << int{c.b2};
  }
  TMpegFrameHdr h;
  const uint8_t short_bytes[3] = {0xFF, 0xFB, 0x90};
  EXPECT_FALSE(h.Parse(short_bytes, 3));
  const uint8_t noise[] = {0x00, 0xFF, 0x12, 0xFF, 0xFB, 0x90, 0x00};
  EXPECT_EQ(TMpegFrameHdr::FindSync(h, noise, sizeof noise), 3);
  EXPECT_EQ(TMpegFrameHdr::FindSync(h, noise, 6), -1);
}

// Frames of one header repeated, each FrameLength long, and optionally a
// Xing count in the first and an ID3v1 tag at the end.
std::string Frames(uint8_t b1, uint8_t b2, uint8_t b3, size_t count, size_t lead = 0) {
  TMpegFrameHdr h;
  const uint8_t head[4] = {0xFF, b1, b2, b3};
  h.Parse(head, 4);
  std::string out(lead, '\0');
  for (size_t i = 0; i < count; ++i) {
    std::string frame(static_cast<size_t>(h.FrameLength), '\0');
    frame.replace(0, 4, reinterpret_cast<const char*>(head), 4);
    out += frame;
  }
  return out;
}

std::string Tag(const std::string& title, uint8_t genre, uint8_t track) {
  std::string t(128, '\0');
  t.replace(0, 3, "TAG");
  t.replace(3, title.size(), title);
  t.replace(33, 6, "Artist");
  t.replace(63, 5, "Album");
  t.replace(93, 4, "2001");
  t.replace(97, 8, "comment ");
  t[126] = static_cast<char>(track);
  t[127] = static_cast<char>(genre);
  return t;
}

void Read(TAudioInfo& info, const std::string& bytes) {
  info.ReadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                      static_cast<int64_t>(bytes.size()));
}

TEST(AudioInfo, ConstantBitRateDurationAndTag) {
  // 4,000,000 bytes of 128 kbit/s frames from offset 0 and a tag: the
  // playing time is whole seconds of the bytes between them.
  std::string bytes = Frames(0xFB, 0x90, 0xC4, 8);
  bytes.resize(4000000 - 128, '\0');
  bytes += Tag("Title words   ", 147, 9);
  TAudioInfo info;
  Read(info, bytes);
  EXPECT_TRUE(info.Header.Valid);
  EXPECT_EQ(info.FirstFrame, 0);
  EXPECT_FALSE(info.IsXing);
  EXPECT_EQ(info.Duration, 249000);
  ASSERT_TRUE(info.Tag.Exists);
  EXPECT_EQ(info.Tag.Title, "Title words");
  EXPECT_EQ(info.Tag.Artist, "Artist");
  EXPECT_EQ(info.Tag.Year, "2001");
  EXPECT_EQ(info.Tag.Comment, "comment");
  EXPECT_EQ(info.Tag.Version, 11);
  EXPECT_EQ(info.Tag.Track, 9);
  EXPECT_EQ(info.Tag.GenreName, "Synthpop");

  // The same reader on a file after it: nothing of the first shows through.
  Read(info, std::string(1000, 'x'));
  EXPECT_FALSE(info.Header.Valid);
  EXPECT_FALSE(info.Tag.Exists);
  EXPECT_EQ(info.Duration, 0);
}

TEST(AudioInfo, XingFrameCountGivesThePlayingTime) {
  const struct {
    uint8_t b1, b2, b3;
    size_t xing_at;
  } cases[] = {
      {0xFB, 0x90, 0x44, 36},  // MPEG-1 stereo, 44,100 Hz
      {0xFB, 0x90, 0xC4, 21},  // MPEG-1 mono
      {0xF3, 0x90, 0x44, 21},  // MPEG-2 stereo, 22,050 Hz
      {0xF3, 0x90, 0xC4, 13},  // MPEG-2 mono
  };
  for (const auto& c : cases) {
    std::string bytes = Frames(c.b1, c.b2, c.b3, 4, 10);
    const std::string xing("Xing\0\0\0\x01\0\0\x27\x10", 12);  // 10,000 frames
    bytes.replace(10 + c.xing_at, 12, xing);
    TAudioInfo info;
    Read(info, bytes);
    EXPECT_EQ(info.FirstFrame, 10);
    EXPECT_TRUE(info.IsXing) << c.xing_at;
    EXPECT_EQ(info.Duration, 261000) << c.xing_at;
  }
}

TEST(AudioInfo, AFrameWithoutASecondOneIsNoFrameButTheTagStays) {
  std::string bytes = Frames(0xFB, 0x90, 0xC4, 1);
  bytes += std::string(600, '\x11');
  bytes += Tag("Only tag", 255, 0);
  TAudioInfo info;
  Read(info, bytes);
  EXPECT_FALSE(info.Header.Valid);
  EXPECT_EQ(info.FirstFrame, -1);
  EXPECT_EQ(info.Duration, 0);
  ASSERT_TRUE(info.Tag.Exists);
  EXPECT_EQ(info.Tag.Title, "Only tag");
  EXPECT_EQ(info.Tag.Version, 10);
  EXPECT_EQ(info.Tag.GenreName, "");

  // Frames past the scan limit are not looked for.
  bytes = std::string(TAudioInfo::kScanLimit + 200, '\0') + Frames(0xFB, 0x90, 0xC4, 4);
  Read(info, bytes);
  EXPECT_FALSE(info.Header.Valid);
  // One just inside it is found across the scan's block joins.
  bytes = std::string(TAudioInfo::kScanLimit - 600, '\0') + Frames(0xFB, 0x90, 0xC4, 4);
  Read(info, bytes);
  EXPECT_TRUE(info.Header.Valid);
  EXPECT_EQ(info.FirstFrame, TAudioInfo::kScanLimit - 600);
}

TEST(AudioInfo, DurationOfAFileOfMoreThan256MegabytesDoesNotOverflow) {
  // A sparse file of 300,000,000 bytes: two frames at its start, zeros after.
  const fs::path p = fs::temp_directory_path() / ("big_" + std::to_string(::getpid()) + ".mp3");
  {
    std::ofstream out(p, std::ios::binary);
    out << Frames(0xFB, 0x90, 0xC4, 2);
  }
  fs::resize_file(p, 300000000);
  TAudioInfo info;
  ASSERT_TRUE(info.ReadFromFile(p.string()));
  fs::remove(p);
  EXPECT_TRUE(info.Header.Valid);
  EXPECT_EQ(info.FileSize, 300000000);
  EXPECT_EQ(info.Duration, int64_t{18750} * 1000);  // 300,000,000 * 8 / 128,000 s
}

TEST(AudioInfo, FilesMadeByLame) {
  if (!fs::exists(kFixtures)) GTEST_SKIP() << "tests/fixtures/audio not present";
  TAudioInfo info;
  ASSERT_TRUE(info.ReadFromFile((kFixtures / "cbr.mp3").string()));
  EXPECT_TRUE(info.Header.Valid);
  EXPECT_EQ(info.FirstFrame, 0);
  EXPECT_FALSE(info.IsXing);  // lame's constant-rate frame says "Info"
  EXPECT_EQ(info.Duration, 3000);
  EXPECT_EQ(info.Tag.Title, "Tone Title");
  EXPECT_EQ(info.Tag.Artist, "Tone Artist");
  EXPECT_EQ(info.Tag.Album, "Tone Album");
  EXPECT_EQ(info.Tag.GenreName, "Synthpop");
  EXPECT_EQ(info.Tag.Track, 7);

  ASSERT_TRUE(info.ReadFromFile((kFixtures / "vbr.mp3").string()));
  EXPECT_TRUE(info.IsXing);
  EXPECT_EQ(info.Duration, 3000);  // 116 frames of 1,152 samples
  EXPECT_EQ(info.Tag.GenreName, "Jazz");

  EXPECT_FALSE(info.ReadFromFile((kFixtures / "missing.mp3").string()));
  EXPECT_FALSE(info.Tag.Exists);
}

TEST(ID3v1Tag, GenreNames) {
  const std::pair<int, const char*> cases[] = {{0, "Blues"}, {1, "Classic Rock"}, {79, "Hard Rock"},
                                               {80, "Folk"}, {147, "Synthpop"},   {148, ""},
                                               {255, ""}};
  for (const auto& [id, name] : cases) EXPECT_EQ(TID3v1Tag::GenreNameOf(id), name) << id;
}

}  // namespace
