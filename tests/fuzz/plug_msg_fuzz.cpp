// plug_msg_fuzz: arbitrary bytes through the add-in queue's reader end. The
// first byte picks how the rest is used:
//   0  a record's text, split by SplitPlugMsg;
//   1  the queue's block (its first bytes; the rest zero), as any process of
//      the user may have written it, drained by TPlugMsgGet and each text
//      split;
//   2  records, one a line (a line's first byte its kind), written by the
//      sender end and drained again: the newest first, each text as written
//      (cut to 1,024 bytes), slot 0's kind read as 1.
// XDG_RUNTIME_DIR points at a per-process temporary folder, so the block and
// its mutex are this process's own. A split that gives back fields that do
// not make up its text, a drain that does not end within 100 records, a
// text longer than a slot or a record not given back as written is a
// finding, as are a crash, a hang or a runaway allocation.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/little_endian.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_get.h"
#include "plugmsg/plug_msg_send.h"
#include "plugmsg/split_plug_msg.h"
#include "test_support/log_capture.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string& Root() {
  static std::string root;
  return root;
}

void RemoveRoot() {
  std::error_code ec;
  if (!Root().empty()) fs::remove_all(Root(), ec);
}

void Split(std::string_view Text) {
  std::string entry_id, folder;
  int32_t count = -1;
  if (!SplitPlugMsg(Text, entry_id, folder, count)) {
    Check(entry_id.empty() && folder.empty() && count == 0);
    return;
  }
  Check(count >= 0 && count <= kPlugMaxAttachCount);
  Check(entry_id.find(PlugFieldSeparator) == std::string::npos);
  Check(folder.find(PlugFieldSeparator) == std::string::npos);
  const std::string head =
      entry_id + std::string(PlugFieldSeparator) + folder + std::string(PlugFieldSeparator);
  Check(Text.substr(0, head.size()) == head);
  // The count is decimal digits, with a minus sign only before a zero.
  std::string_view digits = Text.substr(head.size());
  if (!digits.empty() && digits.front() == '-') {
    Check(count == 0);
    digits.remove_prefix(1);
  }
  Check(!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// The raw block, for writing it as another process might.
class TRawQueue final : public TPlugMsgBase {
 public:
  TRawQueue() : TPlugMsgBase(QuietLog()) {}
  void Fill(std::string_view Bytes) {
    Check(Mapped());
    std::memset(View, 0, kPlugQueueSize);
    std::memcpy(View, Bytes.data(), std::min(Bytes.size(), kPlugQueueSize));
  }
  void Clear() { std::memset(View, 0, kPlugQueueSize); }
};

struct Record {
  int32_t Kind;
  std::string Text;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string root = (fs::temp_directory_path() / "plug_msg_fuzz_XXXXXX").string();
  Check(mkdtemp(root.data()) != nullptr);
  Root() = root;
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  static TRawQueue raw;
  static TPlugMsgGet get(QuietLog());
  static TPlugMsgSend send(QuietLog());
  switch (data[0] % 3) {
    case 0:
      Split(input);
      break;
    case 1: {
      raw.Fill(input);
      int32_t kind = 0;
      std::string text;
      int records = 0;
      while (get.Get(kind, text)) {
        Check(++records <= kPlugSlotCount);
        Check(text.size() <= static_cast<size_t>(kPlugMaxText));
        Split(text);
      }
      break;
    }
    case 2: {
      raw.Clear();
      std::vector<Record> queued;
      size_t start = 0;
      while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        const int32_t kind = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
        const std::string_view text = line.empty() ? line : line.substr(1);
        Check(send.Write(kind, text, kPlugMutexWaitMs));
        const std::string cut(text.substr(0, kPlugMaxText));
        if (queued.size() < static_cast<size_t>(kPlugSlotCount))
          queued.push_back({queued.empty() ? 1 : kind, cut});
        else
          queued.front().Text = cut;
      }
      int32_t kind = 0;
      std::string text;
      while (!queued.empty()) {
        Check(get.Get(kind, text));
        Check(kind == queued.back().Kind && text == queued.back().Text);
        queued.pop_back();
      }
      Check(!get.Get(kind, text));
      break;
    }
  }
  return 0;
}
