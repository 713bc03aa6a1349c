// The library's one export, "_myconvert$8": opens the document and the text
// file, runs the helper program on them and judges its outcome.
#include <cstdint>

#include "peers/converter_common/convert_with_helper.h"
#include "peers/converter_common/input_file.h"
#include "peers/converter_common/text_output.h"
#include "peers/docplain/docplain.h"

extern "C" __attribute__((visibility("default"))) int32_t DocplainConvert(
    const char* source_path, const char* text_path) __asm__("_myconvert$8");

extern "C" int32_t DocplainConvert(const char* source_path, const char* text_path) {
  try {
    peers::TextOutput output;
    if (!output.Open(text_path)) return 0;
    peers::UniqueFd source = peers::OpenSourceFile(source_path);
    return peers::ConvertWithHelper(source, output, reinterpret_cast<const void*>(&DocplainConvert),
                                    docplain::kHelperName);
  } catch (...) {
    // Out of memory building the arguments; nothing may escape into the caller.
    return 0;
  }
}
