// TempDirSvap: the cleanup of the index folder's "TEMP" folder, run once at
// engine creation and then by the cleanup timer on its own thread. It
// deletes the files that are older than 600,000 ms and not in use: not
// listed as in use by this process (TTempNamesInUse) and not locked by
// another one. Folders and other entries that are not regular files stay.
#pragma once

#include <string>

#include "platform/log.h"

inline constexpr double kTempFileMaxAgeMs = 600000.0;

// TempDir ends in "/"; Now is a TDateTime; Log (may have no log) gets a line per
// file that failed. Returns the number of files deleted.
int TempDirSvap(const std::string& TempDir, double Now, TLogTo Log);
