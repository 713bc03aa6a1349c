// Test helpers for librtfplain.so: the library loaded from the install
// folder by absolute path and its export bound by name, as the program does,
// plus file helpers to convert RTF bytes and read the text back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/dyn_lib.h"
#include "test_support/temp_dir.h"

namespace rtfplain_test {

using ConvertFn = int32_t (*)(const char*, const char*);

inline std::string LibraryPath() {
  return std::string(DESKSEEK_BIN_DIR) + "/librtfplain.so";
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The library, loaded for the life of the object.
class RtfPlain {
 public:
  RtfPlain() {
    if (lib_.Open(LibraryPath())) convert_ = lib_.Function<ConvertFn>("_convertrtftotext@8");
  }
  bool Loaded() const { return convert_ != nullptr; }
  std::string Error() const { return lib_.Error(); }
  void Unload() {
    convert_ = nullptr;
    lib_.Close();
  }

  int32_t Convert(const std::string& rtf_path, const std::string& text_path) {
    return convert_(rtf_path.c_str(), text_path.c_str());
  }

  // Converts the given RTF bytes; the text file's bytes.
  std::string ConvertBytes(std::string_view rtf) {
    TempDir dir;
    WriteFile(dir.str() + "in.rtf", rtf);
    Convert(dir.str() + "in.rtf", dir.str() + "out.txt");
    return ReadFile(dir.str() + "out.txt");
  }

 private:
  platform::DynLib lib_;
  ConvertFn convert_ = nullptr;
};

// A line of 35 dashes and its line end.
inline std::string Dashes() {
  return std::string(35, '-') + "\r\n";
}

}  // namespace rtfplain_test
