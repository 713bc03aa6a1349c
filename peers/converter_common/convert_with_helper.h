// The common end of a converter export: the document is open, the text file
// is open; run the library's helper program (found beside the library) from
// one to the other and judge the outcome.
#pragma once

#include <cstdint>

#include "peers/converter_common/text_output.h"
#include "peers/converter_common/unique_fd.h"

namespace peers {

// 1 when the helper HelperName, in the folder of the module that holds
// ModuleAddress, converted Source into Output; 0 otherwise (Output is then
// emptied). An invalid Source fails at once.
int32_t ConvertWithHelper(const UniqueFd& Source, TextOutput& Output, const void* ModuleAddress,
                          const char* HelperName);

}  // namespace peers
