// libFuzzer target of the RTF converter: each input is written to a file and
// converted to text in one call, as the program does per document. No stop
// event exists in this process, so every conversion runs to its end.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "converters/rtfplain/convert_rtf.h"

namespace {

const std::string& WorkFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/rtfplain-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) abort();
    return std::string(made) + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = WorkFolder() + "in.rtf";
  const std::string out = WorkFolder() + "out.txt";
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) return 0;
  if (size > 0 && fwrite(data, 1, size, f) != size) {
    fclose(f);
    return 0;
  }
  fclose(f);
  rtfplain::ConvertRtfToText(in.c_str(), out.c_str());
  unlink(out.c_str());
  unlink(in.c_str());
  return 0;
}
