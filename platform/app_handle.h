// The application (and main window) handle of a process: its process id.
// It is what a broadcast carries as the sender, and what the single-instance
// block records for the admitted instance.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace platform {

inline int32_t ApplicationHandle() {
  return static_cast<int32_t>(getpid());
}

}  // namespace platform
