// tbb_reader_fuzz: arbitrary bytes as the two bases of one The Bat! folder
// (the first two bytes, little-endian, give the length of messages.tbi;
// the bytes after it are messages.tbi, the rest messages.tbb), walked with
// TBatMailData as the program does (the working folder and its user from a
// per-process registry store; every item given, every body and attachment
// read), then the message at the first record's key read as an item action
// reads it. Any crash, hang or runaway allocation is a finding.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it), sound bases of
// three messages (one deleted, one with an attachment) are written there.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/common/memory_stream.h"
#include "readers/thebat/bat_mail_action.h"
#include "readers/thebat/bat_mail_data.h"
#include "tests/test_support/log_capture.h"
#include "tests/test_support/mail_store_builders.h"

namespace fs = std::filesystem;

namespace {

std::string& Root() {
  static std::string dir;
  return dir;
}

std::string FolderDir() {
  return Root() + "bat/user/Inbox";
}

void RemoveRoot() {
  std::error_code ec;
  if (!Root().empty()) fs::remove_all(Root(), ec);
}

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  const std::string mime =
      "Subject: parts\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
      "text/plain\r\n\r\n"
      "body\r\n--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nX-Content-File: " +
      FolderDir() + "/a.bin\r\n\r\n\r\n--b--\r\n";
  WriteBatFolder(FolderDir(), {{"Subject: one\r\n\r\nbody one\r\n", false, -1},
                               {"Subject: gone\r\n\r\nx\r\n", true},
                               {mime, false, 3, 64}});
  TMemoryStream tbi, tbb;
  tbi.LoadFromFile(FolderDir() + "/messages.tbi");
  tbb.LoadFromFile(FolderDir() + "/messages.tbb");
  std::string seed(2, '\0');
  seed[0] = static_cast<char>(tbi.GetSize() & 0xFF);
  seed[1] = static_cast<char>((tbi.GetSize() >> 8) & 0xFF);
  seed += tbi.Bytes() + tbb.Bytes();
  std::ofstream(std::string(dir) + "/bases", std::ios::binary) << seed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "tbb-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  Root() = tmpl + "/";
  std::atexit(RemoveRoot);
  setenv("DESKSEEK_REGISTRY", (Root() + "registry").c_str(), 1);
  platform::SetRegistryLog(QuietLog());
  WriteBatRegistry(Root() + "bat", {"user"});
  fs::create_directories(FolderDir());
  WriteTestFile(FolderDir() + "/a.bin", "content file");
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t tbi_size = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  WriteTestFile(FolderDir() + "/messages.tbi", bytes.substr(0, tbi_size));
  WriteTestFile(FolderDir() + "/messages.tbb", bytes.substr(tbi_size));

  TBatMailData reader(nullptr, BatWorkingDirectory());
  TMyMessage msg;
  for (bool more = reader.Start(msg); more; more = reader.GoNext(msg)) {
    std::unique_ptr<TMemoryStream> stream;
    reader.Read(msg, stream, ".jpg,");
  }
  reader.Close();

  TMailFileBytes tbi(FolderDir() + "/messages.tbi");
  TMailFileBytes tbb(FolderDir() + "/messages.tbb");
  TTbiHeader header;
  int64_t base = 0;
  int64_t offset = 0;
  if (ReadTbiHeader(tbi, header) && ReadTbbBase(tbb, base) &&
      ReadTbiRecord(tbi, header, 0, offset)) {
    std::string text;
    ReadBatMessage(FolderDir() + "/messages.tbb", base + offset, text);
  }
  return 0;
}
