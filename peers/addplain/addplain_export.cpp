// The library's one export, "_myconvert$16": opens the document (a file, or a
// memory image copied into an in-memory file) and the text file, runs the
// helper program on them and judges its outcome.
#include <cstdint>

#include "peers/addplain/addplain.h"
#include "peers/converter_common/convert_with_helper.h"
#include "peers/converter_common/input_file.h"
#include "peers/converter_common/text_output.h"

extern "C" __attribute__((visibility("default"))) int32_t AddplainConvert(
    const char* source_path, const void* memory, int32_t size,
    const char* text_path) __asm__("_myconvert$16");

extern "C" int32_t AddplainConvert(const char* source_path, const void* memory, int32_t size,
                                   const char* text_path) {
  try {
    peers::TextOutput output;
    if (!output.Open(text_path)) return 0;
    peers::UniqueFd source;
    if (memory != nullptr) {
      if (size < 0) return 0;
      source = peers::MemoryImageFile(memory, static_cast<size_t>(size));
    } else {
      source = peers::OpenSourceFile(source_path);
    }
    return peers::ConvertWithHelper(source, output, reinterpret_cast<const void*>(&AddplainConvert),
                                    addplain::kHelperName);
  } catch (...) {
    // Out of memory building the arguments; nothing may escape into the caller.
    return 0;
  }
}
