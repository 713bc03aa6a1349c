// The host's report: one line per event on standard output, flushed at
// once, from any thread (the add-in's sender runs on its own). The tests
// read these lines; their words are the host's interface:
//   advise PATH / unadvise PATH       a sink advised or unadvised on a folder
//   offthread CALL                    an object-model call off the main thread
//   failed CALL PATH                  an injected fault answered a call
//   over-release                      a Release below the model's own hold
#pragma once

#include <string>

namespace outlook_host {

void ReportLine(const std::string& line);

}  // namespace outlook_host
