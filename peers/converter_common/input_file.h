// The document a converter reads, opened by the library and handed to its
// helper program as standard input: a regular file given by path, or a
// memory image copied into an anonymous in-memory file (memfd), so that an
// image never reaches the disk.
#pragma once

#include <cstddef>

#include "peers/converter_common/unique_fd.h"

namespace peers {

// The file at path opened for reading; invalid when path is null or empty,
// the file cannot be opened, or it is not a regular file (a folder, a device
// or a FIFO is never read).
UniqueFd OpenSourceFile(const char* path);

// An in-memory file holding size bytes from data, positioned at its start;
// invalid when it cannot be made.
UniqueFd MemoryImageFile(const void* data, size_t size);

}  // namespace peers
