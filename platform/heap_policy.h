// The heap policy of the programs that index: settings of glibc's malloc,
// made once at the start of main, before any other thread runs.
#pragma once

namespace platform {

// Blocks under 16 MiB come from the heap, and up to 16 MiB freed at the top
// of a heap stay there for the next allocation. Each save of the word lists
// allocates and frees megabytes of merge and write buffers; by glibc's own
// rule (a limit that rises only after the first large block is freed, with
// the freed top given back above twice that limit) they went back to the
// kernel after every save and came again as fresh pages, one page fault at
// a time, at the next. Where the C library does not take these settings
// (another allocator, as under a sanitizer) nothing changes.
void ReuseLargeHeapBlocks();

}  // namespace platform
