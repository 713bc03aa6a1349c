// The four exports of libchmplain.so, over one process-wide ChmPageWalker.
// Their ELF names carry "$" where the decorated names carry "@"; the linker
// version script chmplain.map keeps them, and nothing else, global.
#include "converters/chmplain/chmplain.h"

#include "converters/chmplain/chm_page_walker.h"

#define CHMPLAIN_EXPORT __attribute__((visibility("default")))

namespace {

chmplain::ChmPageWalker& Walker() {
  static chmplain::ChmPageWalker walker;
  return walker;
}

}  // namespace

extern "C" {

CHMPLAIN_EXPORT const char* chm_start(const char* temp_dir, const char* ext_list,
                                      const char* chm_path, int32_t* size) {
  return Walker().Start(temp_dir, ext_list, chm_path, size);
}

CHMPLAIN_EXPORT const char* chm_gonext(int32_t* size) {
  return Walker().GoNext(size);
}

CHMPLAIN_EXPORT int32_t chm_read(const char* out_path) {
  return Walker().Read(out_path);
}

CHMPLAIN_EXPORT int32_t chm_finish() {
  return Walker().Finish();
}

}  // extern "C"
