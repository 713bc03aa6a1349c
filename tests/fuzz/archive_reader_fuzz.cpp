// archive_reader_fuzz: the first byte picks a container kind (its file
// extension), the rest is the container file. It is written to a file and
// walked with TMyArchSpider as the folder walker walks it (Start, Read of
// every entry, GoNext), and the bytes are also walked in memory by the own
// ARC, ARJ and ZOO readers. Every entry path must lie below the container
// (no ".." component, no empty component), every extracted entry within the
// caps. Any crash, hang or runaway allocation is a finding. When it starts it
// writes the archives of tests/fixtures/archive/, each behind the byte of its
// kind, into FUZZ_SEED_DIR.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "readers/archive/my_arch_spider.h"
#include "readers/archive/own_archive.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kKinds[] = {".zip", ".tar.gz", ".arj", ".arc", ".zoo",
                              ".mht", ".rar",    ".lzh", ".cab"};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

class TFuzzConf : public TReaderConf {
 public:
  void GetTempFileName(std::string& Name) const override { Name = TempDir + "fuzz.tmp"; }
};

std::string& FileBase() {
  static std::string base = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/archive_reader_fuzz_" +
           std::to_string(::getpid());
  }();
  return base;
}

void CheckPath(const std::string& Container, const std::string& Path) {
  Check(Path.size() > Container.size() + 1 && Path.compare(0, Container.size(), Container) == 0 &&
        Path[Container.size()] == '/');
  const std::string inner = Path.substr(Container.size() + 1);
  Check(inner.front() != '/' && inner.back() != '/');
  Check(inner.find("//") == std::string::npos);
  Check(inner != ".." && inner.rfind("../", 0) != 0 && inner.find("/../") == std::string::npos &&
        (inner.size() < 3 || inner.compare(inner.size() - 3, 3, "/..") != 0));
}

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("tests/fixtures/archive", ec)) {
    const std::string name = entry.path().filename().string();
    for (size_t k = 0; k < kKindCount; ++k) {
      const std::string ext = kKinds[k];
      if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      std::ofstream(std::string(dir) + "/seed_" + name, std::ios::binary)
          << static_cast<char>(k) << bytes.str();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The own readers over memory, whatever the kind byte says.
  for (const TOwnFormat format : {TOwnFormat::Arc, TOwnFormat::Arj, TOwnFormat::Zoo}) {
    auto reader = OpenOwnArchive(format, bytes);
    TOwnArchiveEntry entry;
    for (int n = 0; n < 4096 && reader->Next(entry); ++n) {
      Check(entry.DataOffset <= bytes.size() &&
            entry.PackedSize <= bytes.size() - entry.DataOffset);
      std::string out;
      if (reader->Unpack(entry, 1 << 20, out) == TUnpackResult::Ok)
        Check(out.size() == entry.Size);
      else
        Check(out.empty());
    }
  }

  // The container reader over a file, as the walker uses it.
  const std::string path = FileBase() + kKinds[data[0] % kKindCount];
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TFuzzConf conf;
  conf.TempDir = "/nonexistent/";
  TMyArchSpider spider(&conf);
  TSpiderFile doc;
  int64_t total = 0;
  int entries = 0;
  for (bool more = spider.Start(path, {".txt", ".html", ".exe", ".bin", ".gif", ".tar"}, doc);
       more && entries < 4096; more = spider.GoNext(doc), ++entries) {
    CheckPath(path, doc.Path);
    std::unique_ptr<TMemoryStream> stream;
    const bool read = spider.Read(stream);
    if (!read) Check(!stream);
    if (stream) {
      Check(stream->GetSize() <= TMyArchSpider::kMaxEntryBytes);
      total += stream->GetSize();
    }
  }
  Check(total <= TMyArchSpider::kMaxContainerBytes);
  spider.Finish();
  ::unlink(path.c_str());
  return 0;
}
