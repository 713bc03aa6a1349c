/*
 * Starts the helper found beside the calling library, with the open document as its input and the
 * text file as its output, and returns 1 only if the helper succeeds.
 */
#include "peers/converter_common/convert_with_helper.h"

#include <string>

#include "peers/converter_common/helper_process.h"
#include "peers/converter_common/module_folder.h"

namespace peers {

int32_t ConvertWithHelper(const UniqueFd& Source, TextOutput& Output, const void* ModuleAddress,
                          const char* HelperName) {
  std::string folder = ModuleFolder(ModuleAddress);
  if (!Source.valid() || folder.empty()) return 0;
  HelperRun run;
  run.program = folder + HelperName;
  run.input_fd = Source.get();
  run.output_fd = Output.fd();
  if (RunHelper(run) == HelperOutcome::kSucceeded) return 1;
  // RunHelper copies output as it arrives, so a failed run may have left part of the text.
  Output.Discard();
  return 0;
}

}  // namespace peers
