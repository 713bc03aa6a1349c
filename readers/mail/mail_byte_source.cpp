/*
 * Reads byte ranges of a mail store from a caller's buffer or an opened file; a negative offset or
 * count gives -1.
 */
#include "readers/mail/mail_byte_source.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

int64_t TMailBytesInMemory::ReadAt(char* Buffer, int64_t Count, int64_t Offset) const {
  const int64_t size = Size();
  if (Offset < 0 || Count < 0) return -1;
  if (Offset >= size) return 0;
  // Cut to what is left: 10 bytes asked at offset 95 of 100 give 5.
  const int64_t n = std::min(Count, size - Offset);
  std::memcpy(Buffer, Bytes_.data() + Offset, static_cast<size_t>(n));
  return n;
}

bool TMailFileBytes::Open(const std::string& Path) {
  File_ = platform::FileHandle::Open(Path, O_RDONLY);
  Size_ = File_.Valid() ? File_.Size() : -1;
  if (Size_ < 0) File_.Close();
  return File_.Valid();
}

void TMailFileBytes::Close() {
  File_.Close();
  Size_ = -1;
}

int64_t TMailFileBytes::ReadAt(char* Buffer, int64_t Count, int64_t Offset) const {
  if (!File_.Valid() || Count < 0 || Offset < 0) return -1;
  return File_.ReadAt(Buffer, static_cast<size_t>(Count), Offset);
}
