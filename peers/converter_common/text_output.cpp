// TextOutput: the converter's output file (see text_output.h).
#include "peers/converter_common/text_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace peers {

TextOutput::~TextOutput() {
  if (fd_ >= 0) ::close(fd_);
}

bool TextOutput::Open(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  return fd_ >= 0;
}

void TextOutput::Discard() {
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    // Nothing more can be done: the caller judges the conversion by the
    // file, and the helper's failure is reported by the return value.
  }
}

}  // namespace peers
