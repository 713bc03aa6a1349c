// ChmlibCanOpenSafely: checks, before chmlib is given a file, the parts of
// it that chmlib reads without checking them. chm_open looks up the LZX
// entries (kResetTablePath, kControlDataPath, the content and span entries)
// through the directory's index chunks with no bound on the descent and no
// check of an entry against its chunk, and then reads and decompresses with
// whatever sections and parameters those entries give. This file repeats
// that lookup the way chmlib makes it, with every bound checked, and refuses
// the file when chmlib would loop, read past a chunk, take an entry of an
// unknown section for a compressed one or decompress with unsafe parameters.
// Called from the walker's thread only; reads the file with pread.
#pragma once

#include <cstdint>

#include "converters/chmplain/chm_format.h"

namespace chmplain {

// fd is the open file of file_size bytes whose headers gave itsf and
// directory. True when chmlib may open it.
bool ChmlibCanOpenSafely(int fd, uint64_t file_size, const ItsfHeader& itsf,
                         const ChmDirectory& directory);

}  // namespace chmplain
