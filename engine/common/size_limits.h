// The size limits of the index files that more than one engine folder keeps
// to: the store's writers refuse a write past them, and the memory-backed
// files of the common folder stop there too.
#pragma once

#include <cstdint>

// Largest size a file of the store may reach: offsets are unsigned 32-bit.
inline constexpr uint64_t kMaxIndexFileSize = 0xFFFFFFFFull;
