// audio_tags_fuzz: arbitrary bytes read as an MPEG audio file (frame sync,
// second frame, Xing count, ID3v1 tag) and as an ASF/WMA header, each from
// memory, then read again by the same reader objects so that nothing of one
// file shows through in the next. The fields must stay in their ranges.
// Any crash, hang or runaway allocation is a finding. When it starts it
// writes the files of tests/fixtures/audio/ into FUZZ_SEED_DIR.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/utf8.h"
#include "readers/audio/audio_info.h"
#include "readers/audio/wma_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("tests/fixtures/audio", ec)) {
    if (entry.path().extension() == ".md") continue;
    std::filesystem::copy_file(entry.path(),
                               std::string(dir) + "/" + entry.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

TAudioInfo& Mpeg() {
  static TAudioInfo info;
  return info;
}
TWMAfile& Wma() {
  static TWMAfile wma;
  return wma;
}

size_t Utf16Chars(const std::string& s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto length = static_cast<int64_t>(size);
  TAudioInfo& info = Mpeg();
  info.ReadFromMemory(data, length);
  Check(info.Duration >= 0);
  if (info.Header.Valid) {
    Check(info.FirstFrame >= 0 && info.FirstFrame < length);
    Check(info.Header.SampleRate > 0 && info.Header.BitRate >= 0 && info.Header.FrameLength >= 0);
  } else {
    Check(info.FirstFrame == -1 && (info.IsXing || info.Duration == 0));
  }
  if (info.Tag.Exists) {
    Check(info.Tag.Title.size() <= 30 && info.Tag.Artist.size() <= 30 &&
          info.Tag.Album.size() <= 30);
    Check(info.Tag.Year.size() <= 4 && info.Tag.Comment.size() <= 30);
  }

  TWMAfile& wma = Wma();
  wma.ReadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
  Check(wma.FileSize == length);
  if (wma.Valid) {
    Check(wma.Channels == 1 || wma.Channels == 2);
    Check(wma.SampleRate >= 8000 && wma.SampleRate <= 96000);
    Check(wma.Duration >= 0 && wma.BitRate >= 0 && wma.BitRate < 320);
    for (const std::string* text :
         {&wma.Title, &wma.Artist, &wma.Album, &wma.Year, &wma.Genre, &wma.Comment}) {
      Check(platform::IsValidUtf8(*text));
      Check(Utf16Chars(*text) <= 250);
    }
  } else {
    Check(wma.Title.empty() && wma.Artist.empty() && wma.Duration == 0);
  }
  return 0;
}
