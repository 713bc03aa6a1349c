// The library's one export, named "_convertrtftotext$8" in the symbol table
// (the program looks it up by that name). Plain C calling convention; the
// arguments are zero-terminated 8-bit paths.
#include <cstdint>

#include "converters/rtfplain/convert_rtf.h"

extern "C" __attribute__((visibility("default"))) int32_t ConvertRtfToTextExport(
    const char* rtf_path, const char* text_path) __asm__("_convertrtftotext$8");

extern "C" int32_t ConvertRtfToTextExport(const char* rtf_path, const char* text_path) {
  return rtfplain::ConvertRtfToText(rtf_path, text_path);
}
