// Writing the host's report lines.
#include "peers/outlook_host/host_report.h"

#include <cstdio>
#include <mutex>

namespace outlook_host {

void ReportLine(const std::string& line) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace outlook_host
