// dbx_reader_fuzz: arbitrary bytes as one file of an Outlook Express store,
// read as the program does. A per-process store folder holds a sound
// folders.dbx (two folders) and a sound folder file; each input replaces one
// of them (the first byte picks which: even the folder file, odd
// folders.dbx; the rest is the file). The whole store is then walked with
// TMyOE (every item given, every body and attachment read), and the folder
// file's message text is read by the offsets its first bytes name. Any
// crash, hang or runaway allocation is a finding.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it), the two sound
// files are written there once as inputs.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "readers/oe/my_oe.h"
#include "readers/oe/read_dbx_message.h"
#include "tests/test_support/dbx_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const kMime =
    "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
    "--b2\r\nContent-Type: text/plain\r\n\r\nplain body\r\n--b2--\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n"
    "--b1\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n--b1--\r\n";

std::string& StoreDir() {
  static std::string dir;
  return dir;
}

void RemoveStore() {
  std::error_code ec;
  if (!StoreDir().empty()) fs::remove_all(StoreDir(), ec);
}

std::string SoundFolders() {
  return DbxBuilder::Folders({{1, "Inbox", "Inbox.dbx"}, {2, "Sent", "Sent.dbx"}}).Data();
}

std::string SoundInbox() {
  return DbxBuilder::Messages(
             {{"one", "Ann", "ann@x", "bob@x", 130000000000000000ULL, 0x4000, kMime},
              {"two", "Bob", "bob@x", "ann@x", 0, 0, "Subject: two\r\n\r\nbody two\r\n"}})
      .Data();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  const std::string inbox = std::string(1, '\0') + SoundInbox();
  const std::string folders = std::string(1, '\1') + SoundFolders();
  std::ofstream(std::string(dir) + "/inbox", std::ios::binary) << inbox;
  std::ofstream(std::string(dir) + "/folders", std::ios::binary) << folders;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "dbx-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  StoreDir() = tmpl + "/";
  std::atexit(RemoveStore);
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool folders = data[0] & 1;
  const std::string sound = folders ? SoundInbox() : SoundFolders();
  std::ofstream(StoreDir() + (folders ? "Inbox.dbx" : "folders.dbx"),
                std::ios::binary | std::ios::trunc)
      << sound;
  WriteFile(StoreDir() + (folders ? "folders.dbx" : "Inbox.dbx"), data + 1, size - 1);

  TMyOE oe([] { return StoreDir(); }, nullptr, ".bin,");
  TMyMessage msg;
  for (bool more = oe.Start(msg, false); more; more = oe.GoNext(msg)) {
    std::unique_ptr<TMemoryStream> stream;
    oe.Read(msg, stream);
  }
  oe.Finish();

  if (!folders && size >= 9) {
    for (size_t at = 1; at + 4 <= 9; at += 4) {
      const int32_t offset =
          static_cast<int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                               (static_cast<uint32_t>(data[at + 3]) << 24));
      std::string text;
      ReadDbxMessage(StoreDir(), "inbox.dbx", offset, text);
    }
  }
  return 0;
}
