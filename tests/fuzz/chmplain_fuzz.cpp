// chmplain_fuzz: arbitrary bytes as a CHM file through the whole page walk,
// as the container reader drives it: start, a read of every page returned,
// next until the empty text, finish. Any crash, hang or runaway allocation
// in the walk (or in chmlib behind it) is a finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "converters/chmplain/chmplain.h"

namespace {

// Every page that libFuzzer's input could hold is asked for.
constexpr char kWanted[] = ".htm,.html,.hhc,.hhk,.css,.js,.txt,.xml,.gif,.jpg,.png";

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return folder + "/chmplain_fuzz_" + std::to_string(getpid()) + ".chm";
  }();
  return path;
}

void RemoveInput() {
  unlink(InputPath().c_str());
}

bool WriteInput(const uint8_t* data, size_t size) {
  const int fd = open(InputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put <= 0) {
      ok = false;
      break;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return close(fd) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(RemoveInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) std::abort();
  int32_t page_size = 0;
  const char* path = chm_start("/tmp/", kWanted, InputPath().c_str(), &page_size);
  while (*path) {
    chm_read("/dev/null");
    path = chm_gonext(&page_size);
  }
  chm_finish();
  return 0;
}
