/*
 * Builds report text from a kept error, giving an empty string or the unchanged line while Errno
 * is 0.
 */
#include "platform/io_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

void IoError::NoteErrno(const std::string& FilePath, std::string_view Operation) {
  // Note ignores an error of 0, so without the substitute this failure would go unrecorded. Call
  // this before anything else can change errno.
  Note(FilePath, errno != 0 ? errno : EIO, Operation);
}

std::string IoError::ErrorText() const {
  if (Errno == 0) return {};
  char buffer[256];
  // The GNU strerror_r: the text may or may not be put in the buffer.
  return strerror_r(Errno, buffer, sizeof buffer);
}

std::string IoError::Text() const {
  if (Errno == 0) return {};
  return Path + ": " + ErrorText();
}

std::string IoError::After(std::string_view Line) const {
  std::string out(Line);
  if (Errno != 0) out += ": " + Text();
  return out;
}

std::string IoError::ErrorAfter(std::string_view Line) const {
  std::string out(Line);
  if (Errno != 0) out += ": " + ErrorText();
  return out;
}

bool IoError::DiskFull() const {
  return Errno == ENOSPC || Errno == EDQUOT;
}

}  // namespace platform
