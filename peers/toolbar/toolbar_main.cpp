// deskseek-toolbar: a stand-in for the outside toolbar program. It writes
// the 1,032-byte block "Zelmar ToolBar Search Q File" (Command, Length, Text:
// little-endian int32, int32, up to 1,024 bytes) and broadcasts
// "Zelmar ToolBar Search Q" with its own process id as wParam, waiting for
// the replies. Used by the tests of the program's messages.
//
//   deskseek-toolbar [--command N] [--length N] [--text TEXT]
//                    [--message NAME] [--wparam N] [--no-write]
// --length writes that Length whatever the text's size (the text written is
// at most 1,024 bytes); --message and --wparam change what is broadcast;
// --no-write only broadcasts. Prints the number of replies; exit code 0 when
// at least one receiver replied, 1 when none did, 2 on a usage error.
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/little_endian.h"
#include "platform/named_memory.h"
#include "platform/window_messages.h"

namespace {

constexpr size_t kBlockSize = 1032;
constexpr size_t kTextRoom = 1024;

bool ParseInt(const char* s, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s, &end, 10);
  return errno == 0 && end != s && *end == '\0';
}

int Usage() {
  std::fprintf(stderr,
               "usage: deskseek-toolbar [--command N] [--length N] [--text TEXT] [--message NAME] "
               "[--wparam N] [--no-write]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long command = 1;
  long long length = -1;
  bool length_given = false;
  std::string text;
  std::string message = "Zelmar ToolBar Search Q";
  long long wparam = getpid();
  bool write = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--no-write") {
      write = false;
    } else if (arg == "--command" && has_value) {
      if (!ParseInt(argv[++i], command)) return Usage();
    } else if (arg == "--length" && has_value) {
      if (!ParseInt(argv[++i], length)) return Usage();
      length_given = true;
    } else if (arg == "--text" && has_value) {
      text = argv[++i];
    } else if (arg == "--message" && has_value) {
      message = argv[++i];
    } else if (arg == "--wparam" && has_value) {
      if (!ParseInt(argv[++i], wparam)) return Usage();
    } else {
      return Usage();
    }
  }
  // Held until the broadcast has been answered, so the block exists while the
  // receivers read it.
  std::unique_ptr<platform::NamedMemory> block;
  if (write) {
    block = platform::NamedMemory::Create("Zelmar ToolBar Search Q File", kBlockSize);
    if (!block) return 1;
    uint8_t* p = block->data();
    const size_t stored = std::min(text.size(), kTextRoom);
    std::memset(p, 0, kBlockSize);
    platform::le::PutI32(p, static_cast<int32_t>(command));
    platform::le::PutI32(
        p + 4, static_cast<int32_t>(length_given ? length : static_cast<long long>(stored)));
    std::memcpy(p + 8, text.data(), stored);
  }
  const uint32_t number = platform::RegisterWindowMessage(message);
  const int replies = platform::BroadcastMessage(number, wparam, 0);
  std::printf("%d\n", replies);
  return replies > 0 ? 0 : 1;
}
