#include "engine/common/io_error.h"

#include <cerrno>
#include <cstring>

void TIoError::NoteErrno(const std::string& FilePath) {
  Note(FilePath, errno != 0 ? errno : EIO);
}

std::string TIoError::ErrorText() const {
  if (Errno == 0) return {};
  char buffer[256];
  // The GNU strerror_r: the text may or may not be put in the buffer.
  return strerror_r(Errno, buffer, sizeof buffer);
}

std::string TIoError::Text() const {
  if (Errno == 0) return {};
  return Path + ": " + ErrorText();
}

std::string TIoError::After(std::string_view Line) const {
  std::string out(Line);
  if (Errno != 0) out += ": " + Text();
  return out;
}

bool TIoError::DiskFull() const {
  return Errno == ENOSPC || Errno == EDQUOT;
}
