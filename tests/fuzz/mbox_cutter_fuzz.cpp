// mbox_cutter_fuzz: arbitrary bytes as a Thunderbird mailbox, cut into
// messages as the mailbox walk cuts it (from one byte into the first
// "From - " line, then one byte past each separator; each message's
// leading separator bytes dropped and its text parsed), and cut again from
// the position the first eight bytes name, as an item action cuts a stored
// mail. A cut that does not move forward, a crash, a hang or a runaway
// allocation is a finding.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it), a CR LF and an
// LF mailbox, and one as Thunderbird on Linux writes it (LF messages, the
// empty line and the "From - " line in CR LF), are written there once as
// inputs.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "readers/mail/mime_adapter.h"
#include "readers/thunderbird/mbox_cutter.h"
#include "readers/thunderbird/moz_mail_data.h"

namespace {

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  const std::string lf =
      "From - Tue Dec 15 10:00:00 2026\nX-Mozilla-Status: 0001\nSubject: one\n\nbody\n\n"
      "From - Tue Dec 15 10:00:01 2026\nX-Mozilla-Status: 0009\nSubject: two\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: "
      "text/html\n\n<p>x</p>\n--b\n"
      "Content-Type: text/plain; name=\"a.txt\"\n\nattached\n--b--\n\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string mixed;
  for (size_t at = 0; at < lf.size(); ++at) {
    // The empty line before a "From - " line and that line end in CR LF.
    const bool before_from = lf.compare(at + 1, 7, "From - ") == 0 && at > 0 && lf[at - 1] == '\n';
    const bool ends_from = lf[at] == '\n' && lf.rfind("From - ", at) != std::string::npos &&
                           lf.find('\n', lf.rfind("From - ", at)) == at;
    if (lf[at] == '\n' && (before_from || ends_from)) mixed += '\r';
    mixed += lf[at];
  }
  std::ofstream(std::string(dir) + "/lf", std::ios::binary) << lf;
  std::ofstream(std::string(dir) + "/mixed", std::ios::binary) << mixed;
  std::ofstream(std::string(dir) + "/crlf", std::ios::binary) << crlf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMailBytesInMemory source(bytes);
  int64_t position = 2;
  int64_t scan = 1;
  TMboxCut cut;
  while (CutMessage(source, position, cut) && (cut.Truncated || !cut.Message.empty())) {
    if (position <= scan) std::abort();  // the walk would never end
    std::string_view text = cut.Message;
    if (scan > 1) text.remove_prefix(MboxSeparatorRest(text));
    scan = position;
    ++position;
    TMimeMessage message;
    if (text.size() > 1 && message.Parse(text)) (void)TMozMailData::IsDeleted(message.Header);
  }
  if (size >= 8) {
    int64_t at = 0;
    for (int i = 7; i >= 0; --i) at = (at << 8) | data[i];
    TMboxCut again;
    CutMessage(source, at, again);
  }
  return 0;
}
