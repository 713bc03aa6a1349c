// TIoError: the engine's name of the platform's file failure (the path, the
// system's error and the failed call: platform/io_error.h). The file streams
// keep the first failure they meet, and a save keeps the first failure of
// its files, so that the line reporting the failure, and the status line
// after it, can say which file could not be written and why.
#pragma once

#include "platform/io_error.h"

using TIoError = platform::IoError;
