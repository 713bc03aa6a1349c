// libdocplain.so: turns a Word document (.doc, Word 97 to 2003 and the older
// formats libwv reads) into a UTF-8 text file. The program loads the library
// from its install folder for each document, calls its one export and reads
// the text file back.
//
//   "_myconvert@8" (ELF name "_myconvert$8"), plain C calling convention:
//     int32_t convert(const char* source_path, const char* text_path)
//   Both are zero-terminated 8-bit paths. Result 1: text_path holds the
//   document's text; 0: the document could not be read (missing, not a Word
//   document, encrypted, corrupt, too slow) or text_path could not be
//   written. text_path is created (0600) or emptied first, so after a failure
//   it is an empty file (or absent, when it could not be created).
//
// The text: UTF-8, one line (LF) per paragraph, table cells separated by a
// tab; field instructions are left out and field results kept.
//
// The parsing runs in the helper program "docplain-wv" beside the library
// (see converter_common/helper_process.h for why).
#pragma once

#include <cstdint>

namespace docplain {

inline constexpr const char kConvertName[] = "_myconvert@8";
inline constexpr const char kHelperName[] = "docplain-wv";
using ConvertFn = int32_t (*)(const char* source_path, const char* text_path);

}  // namespace docplain
