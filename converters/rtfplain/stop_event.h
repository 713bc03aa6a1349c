// The indexing's stop request, as the RTF reader sees it: the manual-reset
// named event "zelmar_indx_thread_state", signalled while indexing may go on
// and reset to ask the conversion to stop. The library opens it at the first
// check that finds it and keeps that one handle while the library is loaded;
// the handle is released when the library is unloaded. While no such event
// exists nothing stops the conversion. Called from the one thread that runs
// conversions; costs one atomic load per call once the handle is kept.
#pragma once

#include <cstdint>

#include "platform/named_event.h"

namespace rtfplain {

inline constexpr char kStopEventName[] = "zelmar_indx_thread_state";

namespace stop_event_detail {
extern platform::NamedEvent kept_handle;
// NamedEvent::CreationCount at the last open that found nothing; until it
// changes no new event can have appeared.
extern uint64_t creations_at_last_try;
bool OpenAndCheck();
}  // namespace stop_event_detail

// True when the conversion is to be abandoned (the event exists and is reset).
inline bool ShouldStop() {
  using namespace stop_event_detail;
  if (kept_handle.Valid()) [[likely]]
    return !kept_handle.IsSignalled();
  if (platform::NamedEvent::CreationCount() == creations_at_last_try) return false;
  return OpenAndCheck();
}

}  // namespace rtfplain
