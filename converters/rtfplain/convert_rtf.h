// ConvertRtfToText: one RTF file to one plain-text file (UTF-8, CR LF line
// ends, tables between lines of 35 dashes). The library's export calls it; the
// fuzz target calls it directly. An input that cannot be opened reads as
// empty (the output is created empty); an output that cannot be created gets
// nothing. A stop request leaves the text written so far. Never throws.
// Called from one thread at a time.
#pragma once

#include <cstdint>

namespace rtfplain {

// Always returns 0: the caller judges by the text file.
int32_t ConvertRtfToText(const char* rtf_path, const char* text_path) noexcept;

}  // namespace rtfplain
