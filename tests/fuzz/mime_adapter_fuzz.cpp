// mime_adapter_fuzz: arbitrary bytes parsed as one MIME message, then every
// part of the tree walked (types, file names, headers, decoded content, the
// embedded messages' fields) and the raw lines split. The tree must keep to
// its depth bound and every text must be valid UTF-8 where the adapter
// promises it. The same bytes also go through the mail helpers (attachment
// keys, reply quoting). Any crash, hang or runaway allocation is a finding.
// When it starts it writes a few small messages into FUZZ_SEED_DIR.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "readers/mail/mail_common.h"
#include "readers/mail/mime_adapter.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckHeader(const TMimeHeader& h) {
  Check(platform::IsValidUtf8(h.Subject));
  Check(platform::IsValidUtf8(h.From));
  for (const std::string& to : h.ToList) Check(platform::IsValidUtf8(to) && !to.empty());
  for (const TMimeHeaderLine& line : h.OtherHeaders) Check(platform::IsValidUtf8(line.Value));
  Check(MimePriorityToImportance(h.Priority) >= 0 && MimePriorityToImportance(h.Priority) <= 2);
}

void Walk(const TMimePart& part, int depth) {
  Check(depth <= TMimeMessage::kMaxDepth + 1);
  Check(!part.PrimaryType.empty());
  Check(platform::IsValidUtf8(part.FileName));
  if (part.IsText()) Check(platform::IsValidUtf8(part.Decoded));
  if (part.Message) CheckHeader(*part.Message);
  for (const TMimePart& sub : part.SubParts) Walk(sub, depth + 1);
}

const char* const kSeeds[] = {
    "From - Mon Jan  1 00:00:00 2024\r\nFrom: =?utf-8?q?J=C3=BCrgen?= <j@example.org>\r\n"
    "To: \"Doe, Jane\" <jane@example.org>, bob@example.org\r\nSubject: "
    "=?iso-8859-1?q?Gr=FC=DFe?=\r\n"
    "Date: Tue, 2 Jan 2024 10:00:00 +0100\r\nX-Priority: 1\r\n\r\nHello\r\n",
    "From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: multipart/alternative; boundary=b2\r\n\r\n--b2\r\n"
    "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: "
    "quoted-printable\r\n\r\n"
    "=F0=D2=C9=D7=C5=D4\r\n--b2--\r\n--b1\r\nContent-Type: application/octet-stream; name=a.bin\r\n"
    "Content-Disposition: attachment; filename*=utf-8''%C3%A4.bin\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQ=\r\n--b1\r\nContent-Type: "
    "message/rfc822\r\n\r\n"
    "Subject: inner\r\nFrom: c@d\r\n\r\ninner body\r\n--b1--\r\n",
};

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  int n = 0;
  for (const char* seed : kSeeds) {
    std::ofstream out(std::string(dir) + "/seed_" + std::to_string(n++) + ".eml", std::ios::binary);
    out << seed;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TMimeMessage message;
  if (message.Parse(bytes)) {
    CheckHeader(message.Header);
    Walk(message.Root, 0);
    size_t total = 0;
    for (std::string_view line : message.RawLines()) total += line.size();
    Check(total <= message.Raw.size());
  } else {
    Check(!message.Error.empty());
  }
  for (const std::string& piece : SplitAtCommasOutsideQuotes(bytes)) Check(!piece.empty());

  std::string key;
  int32_t index = 0;
  if (SplitAttachKey(bytes, key, index))
    Check(MakeAttachKey(key, index).size() <= size + 1);
  else
    Check(index == -1 && key == bytes);
  std::string quoted;
  QuoteReplyText(bytes, quoted);
  Check(quoted.size() >= 2);
  return 0;
}
