// xls_reader_fuzz: arbitrary bytes as an Excel workbook, read by TXLSRead
// with every event set. The first byte chooses how the rest is stored: bits
// 0-1 = 1 as the "Workbook" stream of a compound file, 2 as its "Book"
// stream, else as the file itself (a compound file or a bare BIFF file); bit
// 2 set leaves the sheet event out, so that later sheets are skipped by
// their BOF positions. Any crash, hang or runaway allocation is a finding.
//
// The formula event gives up (throws, which drops the record in hand) after
// 100,000 formula texts per workbook: a shared-formula record may name a
// range of 16 million cells, each decoded on its own, and the program itself
// never asks for formula texts.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it), the workbooks
// of tests/fixtures/excel (whole, and their workbook streams) and a few
// hand-built BIFF2, BIFF5 and BIFF8 streams are written there once.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "readers/excel/xls_input.h"
#include "readers/excel/xls_read.h"
#include "tests/test_support/biff_builder.h"
#include "tests/test_support/compound_file.h"

namespace fs = std::filesystem;

namespace {

std::string& WorkFile() {
  static std::string path;
  return path;
}

void RemoveWorkFile() {
  std::error_code ec;
  if (!WorkFile().empty()) fs::remove(WorkFile(), ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadWorkbookStream(const std::string& path) {
  std::string name, error;
  auto in = TXLSInput::OpenStorageStream(path, name, error);
  if (!in) return std::string();
  std::string data(in->Size(), '\0');
  data.resize(in->Read(reinterpret_cast<uint8_t*>(data.data()), data.size()));
  return data;
}

std::string HandBuiltBiff8() {
  BiffBody sst;
  sst.L(4).L(4);
  sst.W(3).B(0x00).Raw("abc");
  sst.W(2).B(0x0C).W(1).L(6).Raw("de").W(0).W(5).Raw("phonet");  // runs and far-east data
  sst.W(2).B(0x01).Utf16(u"Ωμ");
  sst.W(4).B(0x00).Raw("wxyz");
  std::string tokens = BiffBody().B(0x24).W(0).W(0xC000).B(0x1E).W(2).B(0x05).str();
  return BiffWorkbook(
      0x0600,
      {{0x0042, BiffBody().W(1200).str()},
       {0x041E, BiffBody().W(0xA5).Str16(u"yyyy-mm-dd").str()},
       {0x00E0, std::string(20, '\0')},
       {0x00FC, sst.str()}},
      {{u"One",
        {{0x00FD, BiffBuilder::LabelSst(0, 0, 1).str()},
         {0x027E, BiffBuilder::Rk(0, 1, 0x00000006).str()},
         {0x0006, BiffBuilder::Formula(1, 0, BiffBuilder::Special(0), tokens).str()},
         {0x0207, BiffBody().Str16(u"text result").str()},
         {0x0205, BiffBuilder::BoolErr(1, 1, 0x07, true).str()}}},
       {u"Two", {{0x0204, BiffBuilder::Label8(0, 0, u"second").str()}}}});
}

std::string HandBuiltBiff5() {
  return BiffWorkbook(0x0500, {{0x0042, BiffBody().W(1251).str()}},
                      {{u"Лист",
                        {{0x0204, BiffBuilder::Cell(0, 0).W(3).Raw("\xcf\xf0\xe8").str()},
                         {0x0203, BiffBuilder::Number(0, 1, 2.5).str()}}}});
}

std::string HandBuiltBiff2() {
  BiffBuilder b;
  b.Record(0x0009, BiffBody().W(2).W(0x10));
  b.Record(0x0004, BiffBody().W(0).B(0).B(0).B(0).B(0).B(0).B(4).Raw("cell"));
  b.Record(0x0003, BiffBody().W(1).B(0).B(0).B(0).B(0).D(3.25));
  b.Record(0x0006, BiffBody().W(2).B(0).B(0).B(0).B(0).B(0).D(7).B(0).B(3).B(0x1E).W(7));
  b.Record(0x000A, std::string());
  return b.Data();
}

void WriteSeeds(const std::string& dir) {
  const fs::path fixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "excel";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fixtures, ec)) {
    if (entry.path().extension() != ".xls") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string stem = entry.path().stem().string();
    WriteFile(dir + "/" + stem + ".file", std::string(1, '\0') + whole);
    const std::string stream = ReadWorkbookStream(entry.path().string());
    if (!stream.empty()) WriteFile(dir + "/" + stem + ".stream", std::string(1, '\1') + stream);
  }
  WriteFile(dir + "/biff8.stream", std::string(1, '\1') + HandBuiltBiff8());
  WriteFile(dir + "/biff8-skip.stream", std::string(1, '\5') + HandBuiltBiff8());
  WriteFile(dir + "/biff5.stream", std::string(1, '\2') + HandBuiltBiff5());
  WriteFile(dir + "/biff2.file", std::string(1, '\0') + HandBuiltBiff2());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WorkFile() =
      (fs::temp_directory_path() / ("xls_reader_fuzz-" + std::to_string(::getpid()) + ".xls"))
          .string();
  std::atexit(RemoveWorkFile);
  if (const char* dir = std::getenv("FUZZ_SEED_DIR")) WriteSeeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode & 3) {
    case 1:
      if (!WriteCompoundFile(WorkFile(), {{"Workbook", rest}})) return 0;
      break;
    case 2:
      if (!WriteCompoundFile(WorkFile(), {{"Book", rest}})) return 0;
      break;
    default:
      WriteFile(WorkFile(), rest);
      break;
  }

  TXLSRead reader;
  size_t cells = 0, formulas = 0;
  reader.OnProgress = [](int32_t) {};
  reader.OnRecord = [](uint16_t, uint16_t, const uint8_t*) {};
  reader.OnBlankCell = [&cells](int32_t, int32_t, int32_t) { ++cells; };
  reader.OnNumberCell = [&cells](int32_t, int32_t, int32_t, double, bool) { ++cells; };
  reader.OnDateCell = [&cells](int32_t, int32_t, int32_t, double, bool) { ++cells; };
  reader.OnStringCell = [&cells](int32_t, int32_t, int32_t, const std::string& v, bool) {
    cells += v.size();
  };
  reader.OnBooleanCell = [&cells](int32_t, int32_t, int32_t, bool, bool) { ++cells; };
  reader.OnFormula = [&formulas](int32_t, int32_t, const std::string&) {
    if (++formulas > 100000) throw std::runtime_error("enough formulas");
  };
  reader.OnRichString = [&cells](int32_t, int32_t, int32_t, const std::string&,
                                 const std::vector<TXLSRun>& runs) { cells += runs.size(); };
  reader.OnColumnInfo = [](int32_t, int32_t, int32_t, int32_t) {};
  reader.OnRow = [](int32_t, int32_t, int32_t, int32_t, int32_t) {};
  if ((mode & 4) == 0)
    reader.OnSheet = [](const std::string&, int32_t, bool& ReadIt) { ReadIt = true; };
  reader.OnUnknownRecord = [](uint16_t, uint16_t, const uint8_t*) {};
  reader.FileName = WorkFile();
  reader.Read(nullptr);
  return 0;
}
