// libaddplain.so: turns a PDF document into a text file for the program's
// HTML step. The program binds the library once, from its install folder,
// and calls its one export for every PDF document.
//
//   "_myconvert@16" (ELF name "_myconvert$16"), plain C calling convention:
//     int32_t convert(const char* source_path, const void* memory,
//                     int32_t size, const char* text_path)
//   With memory not null the document is the size bytes at memory (an
//   archive entry or an attachment; nothing of it is written to disk) and
//   source_path is not used; otherwise it is the file at source_path. Paths
//   are zero-terminated 8-bit text. Result 1: text_path holds the text; 0:
//   the document could not be read (missing, not a PDF, encrypted with a
//   password, corrupt, too slow, a negative size) or text_path could not be
//   written. text_path is created (0600) or emptied first, so after a
//   failure it is an empty file (or absent, when it could not be created).
//
// The text file is an HTML page, because the program treats it like one (it
// looks for a meta charset and then strips tags and decodes &amp;, &lt;,
// &gt;, &quot;, &nbsp;): a UTF-8 meta charset declaration, then the text of
// each page in reading order with "<", ">" escaped as &lt; and &gt;, pages
// separated by a line feed. So a "<" or ">" in the document reaches the index
// as itself instead of being taken for a tag. A "&" is written as it is: the
// program's entity step runs over the whole text, so no escape of "&" would
// survive it unchanged; the text "&lt;" in a document is therefore indexed
// as "<", as it would be in any HTML page.
//
// The parsing runs in the helper program "addplain-poppler" beside the
// library (see converter_common/helper_process.h for why).
#pragma once

#include <cstdint>

namespace addplain {

inline constexpr const char kConvertName[] = "_myconvert@16";
inline constexpr const char kHelperName[] = "addplain-poppler";
using ConvertFn = int32_t (*)(const char* source_path, const void* memory, int32_t size,
                              const char* text_path);

}  // namespace addplain
