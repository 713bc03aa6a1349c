#include "converters/rtfplain/stop_event.h"

namespace rtfplain {
namespace stop_event_detail {

// A static object of this library: unloading the library destroys it and so
// releases the handle.
platform::NamedEvent kept_handle;

uint64_t creations_at_last_try = ~uint64_t{0};

bool OpenAndCheck() {
  creations_at_last_try = platform::NamedEvent::CreationCount();
  kept_handle = platform::NamedEvent::Open(kStopEventName);
  if (!kept_handle.Valid()) return false;
  return !kept_handle.IsSignalled();
}

}  // namespace stop_event_detail
}  // namespace rtfplain
