// The crawler's workbook step: the cell texts of every sheet in the order
// the workbook holds them (numbers in the general form, Booleans as "True"
// and "False", each followed by a blank), the cell buffer's counted
// capacity (grown by 100,000 bytes, or to the needed size when more than
// 99,999 bytes are missing, back to 100,000 after the workbook), and
// ReadXLSFile for files and memory images through the reader dispatch, with
// the document text bound.
#include "pipeline/crawl/xls_cell_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/common/memory_stream.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/indx_spider.h"
#include "pipeline/crawl/text_file_reader.h"
#include "test_support/biff_builder.h"
#include "test_support/temp_dir.h"

namespace {

const std::string kFixtures = std::string(DESKSEEK_FIXTURES) + "/excel/";

// A driving thread that notes the buffer's counted capacity before every
// record of the workbook.
class CapacityWatch : public TIndxBaseThread {
 public:
  explicit CapacityWatch(const TXLSCellText& cells) : cells_(cells) { SetIdleWaitWanted(true); }
  size_t largest = 0;

 protected:
  double IdleWaitSlow() override {
    largest = std::max(largest, cells_.Capacity());
    return 0;
  }

 private:
  const TXLSCellText& cells_;
};

std::string WriteBare(const TempDir& tmp, const std::string& name, const std::string& bytes) {
  const std::string path = tmp.str() + name;
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A bare BIFF4 worksheet (8-bit texts without a flag byte) of these records.
std::string Biff4(const std::vector<std::pair<uint16_t, BiffBody>>& cells) {
  BiffBuilder b;
  b.Record(0x0409, BiffBody().W(0).W(0x10));
  for (const auto& [id, body] : cells) b.Record(id, body);
  b.Record(0x000A, std::string());
  return b.Data();
}

BiffBody Label4(uint16_t row, uint16_t col, const std::string& text) {
  return BiffBuilder::Cell(row, col).W(static_cast<uint16_t>(text.size())).Raw(text);
}

TEST(XlsCellTextTest, CellsGiveTheirTextsEachFollowedByABlank) {
  TempDir tmp;
  TXLSCellText cells;
  std::string text, error;
  const std::string path =
      WriteBare(tmp, "kinds.xls",
                Biff4({{0x0205, BiffBuilder::BoolErr(0, 0, 1, false)},
                       {0x0204, Label4(0, 1, "abc")},
                       {0x0203, BiffBuilder::Number(1, 0, 1234.5)},
                       {0x027E, BiffBuilder::Rk(1, 1, static_cast<uint32_t>(-42) << 2 | 2)},
                       {0x0205, BiffBuilder::BoolErr(1, 2, 0, false)},
                       {0x0205, BiffBuilder::BoolErr(1, 3, 0x2A, true)},
                       {0x0203, BiffBuilder::Number(2, 0, 1e20)},
                       {0x0203, BiffBuilder::Number(2, 1, 1.0 / 3)},
                       {0x0201, BiffBuilder::Cell(2, 2)}}));
  EXPECT_TRUE(cells.ReadWorkbook(nullptr, path, text, error));
  EXPECT_EQ(text, "True abc 1234.5 -42 False #N/A 1E20 0.333333333333333 ");
  // A workbook without cells gives no text; so does a file that is none.
  EXPECT_TRUE(cells.ReadWorkbook(nullptr, WriteBare(tmp, "empty.xls", Biff4({})), text, error));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(
      cells.ReadWorkbook(nullptr, WriteBare(tmp, "junk.xls", "not a workbook"), text, error));
  EXPECT_EQ(text, "");
}

TEST(XlsCellTextTest, EverySheetOfALibreOfficeWorkbookIsRead) {
  TXLSCellText cells;
  std::string text, error;
  ASSERT_TRUE(cells.ReadWorkbook(nullptr, kFixtures + "cell_kinds.xls", text, error));
  for (const char* part : {"numberword 1234.5 7 -42 0.125 123456789012 1E20 1.5E-7 45366 0.25 ",
                           "21 42 63 1235.5 #DIV/0! True kiwifruit bigger 3 9 3th 4 12 4th ",
                           "artichoke Crème brûlée Ελληνικά 1 abc 0 "})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.back(), ' ');
}

TEST(XlsCellTextTest, TheBufferGrowsByItsStepsAndShrinksBack) {
  TempDir tmp;
  TXLSCellText cells;
  EXPECT_EQ(cells.Capacity(), TXLSCellText::kBufferCapacity);
  // 60 texts of 2,000 bytes: the 50th needs more than 100,000 bytes, which
  // grows the capacity by one step.
  std::vector<std::pair<uint16_t, BiffBody>> labels;
  for (uint16_t i = 0; i < 60; ++i)
    labels.push_back({0x0204, Label4(i, 0, std::string(2000, 'a' + i % 26))});
  const std::string many = WriteBare(tmp, "many.xls", Biff4(labels));
  std::string text, error;
  {
    CapacityWatch watch(cells);
    ASSERT_TRUE(cells.ReadWorkbook(&watch, many, text, error));
    EXPECT_EQ(watch.largest, 200000u);
  }
  EXPECT_EQ(text.size(), 60u * 2001u);
  EXPECT_EQ(text.substr(0, 3), "aaa");
  EXPECT_EQ(text.substr(2000, 4), " bbb");
  EXPECT_EQ(cells.Capacity(), TXLSCellText::kBufferCapacity);

  // 8,001 bytes, then one shared string of 65,535 characters of three UTF-8
  // bytes each: 104,606 bytes are missing, so the capacity becomes exactly
  // the needed size, and the blank after it adds one step. (A bare file
  // whose second BOF switches to BIFF8.)
  BiffBuilder b;
  b.Record(0x0809, BiffBuilder::Bof(0x0600, 0x0005));
  b.Record(0x0809, BiffBuilder::Bof(0x0600, 0x0005));
  const size_t count = 65535;
  std::string sst = BiffBody().L(1).L(1).W(static_cast<uint16_t>(count)).B(1).str();
  std::vector<std::string> records;
  size_t left = count;
  while (left > 0) {
    const size_t part = std::min((8224 - sst.size()) / 2, left);
    for (size_t i = 0; i < part; ++i) sst += BiffBody().W(0x4E2D).str();
    left -= part;
    records.push_back(sst);
    sst = std::string(1, '\1');  // the next part stays UTF-16
  }
  b.Record(0x00FC, records[0]);
  for (size_t i = 1; i < records.size(); ++i) b.Record(0x003C, records[i]);
  b.Record(0x0809, BiffBuilder::Bof(0x0600, 0x0010));
  b.Record(0x0204, BiffBuilder::Label8(0, 0, std::u16string(8000, u'x')));
  b.Record(0x00FD, BiffBuilder::LabelSst(0, 1, 0));
  b.Record(0x000A, std::string());
  const std::string huge = WriteBare(tmp, "huge.xls", b.Data());
  {
    CapacityWatch watch(cells);
    ASSERT_TRUE(cells.ReadWorkbook(&watch, huge, text, error));
    EXPECT_EQ(watch.largest, 8001u + 3u * 65535u + 100000u);
  }
  EXPECT_EQ(text.size(), 8001u + 3u * 65535u + 1u);
  EXPECT_EQ(text.substr(8001, 3), "中");
  EXPECT_EQ(cells.Capacity(), TXLSCellText::kBufferCapacity);
}

// ---------------------------------------------------------------- dispatch

class XlsDispatchTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    conf_ = std::make_unique<TINDXCONF>(false);
    ASSERT_TRUE(conf_->LoadFromFile(0, true, false));
    spider_ = std::make_unique<TINDXSPIDER>(conf_.get());
  }
  void TearDown() override {
    spider_.reset();
    conf_.reset();
    ConfTestEnv::TearDown();
  }
  bool Read(const std::string& path, const TMemoryStream* stream, std::string& text) {
    TSpiderFile doc;
    doc.Path = path;
    return spider_->ReadSource(nullptr, 1, 2, stream ? "" : path, stream, text, doc);
  }
  bool TempFolderEmpty() const { return std::filesystem::is_empty(conf_->TempDir); }

  std::unique_ptr<TINDXCONF> conf_;
  std::unique_ptr<TINDXSPIDER> spider_;
};

TEST_F(XlsDispatchTest, WorkbooksAreReadFromFilesAndMemoryImages) {
  const std::string path = kFixtures + "cell_kinds.xls";
  std::string fromFile, fromImage;
  EXPECT_TRUE(Read(path, nullptr, fromFile));
  EXPECT_NE(fromFile.find("numberword 1234.5"), std::string::npos) << fromFile;
  TMemoryStream image;
  ASSERT_TRUE(image.LoadFromFile(path));
  EXPECT_TRUE(Read("inner/cell_kinds.xls", &image, fromImage));
  EXPECT_EQ(fromImage, fromFile);
  // The image's temporary copy is gone.
  EXPECT_TRUE(TempFolderEmpty());
  // An attachment classified by its name.
  std::string attached;
  EXPECT_TRUE(spider_->ReadAttachment("report.XLS", &image, attached));
  EXPECT_EQ(attached, fromFile);
  EXPECT_TRUE(TempFolderEmpty());
}

// A workbook of one shared string of 32,767 characters in 1,100 cells
// (made small, read large): its text stops at the document text bound, at
// a character boundary, and the cut is logged.
TEST_F(XlsDispatchTest, AWorkbooksTextStopsAtTheDocumentTextBound) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  const size_t chars = 32767;
  // "ab€" repeated: a cut at any byte count may fall inside the euro sign.
  std::u16string value;
  while (value.size() < chars) value += u"ab\u20AC";
  value.resize(chars);
  BiffBuilder b;
  b.Record(0x0809, BiffBuilder::Bof(0x0600, 0x0005));
  b.Record(0x0809, BiffBuilder::Bof(0x0600, 0x0005));
  std::string sst = BiffBody().L(1).L(1).W(static_cast<uint16_t>(chars)).B(1).str();
  std::vector<std::string> records;
  size_t done = 0;
  while (done < chars) {
    const size_t part = std::min((8224 - sst.size()) / 2, chars - done);
    for (size_t i = 0; i < part; ++i) sst += BiffBody().W(value[done + i]).str();
    done += part;
    records.push_back(sst);
    sst = std::string(1, '\1');
  }
  b.Record(0x00FC, records[0]);
  for (size_t i = 1; i < records.size(); ++i) b.Record(0x003C, records[i]);
  b.Record(0x0809, BiffBuilder::Bof(0x0600, 0x0010));
  const uint16_t cells = 1100;
  for (uint16_t row = 0; row < cells; ++row) b.Record(0x00FD, BiffBuilder::LabelSst(row, 0, 0));
  b.Record(0x000A, std::string());
  const std::string path = tmp_.str() + "big_cells.xls";
  WriteFile(path, b.Data());
  ASSERT_LT(std::filesystem::file_size(path), 200000u);

  std::string text;
  EXPECT_TRUE(Read(path, nullptr, text));
  const size_t cell_bytes = chars / 3 * 5 + chars % 3 + 1;  // UTF-8 and the blank
  ASSERT_GT(cell_bytes * cells, kMaxDocumentTextBytes);
  EXPECT_LE(text.size(), kMaxDocumentTextBytes);
  EXPECT_GT(text.size(), kMaxDocumentTextBytes - 3);
  // Whole cells, then the part of the next one that fits, whole characters.
  EXPECT_EQ(text.substr(0, 5), "ab\xE2\x82\xAC");
  EXPECT_EQ(text.substr(cell_bytes - 1, 3), " ab");
  const unsigned char last = static_cast<unsigned char>(text.back());
  EXPECT_TRUE(last == 'a' || last == 'b' || last == 0xAC || last == ' ') << int(last);
  const std::string log = ReadFile(conf_->Log.FileName());
  EXPECT_NE(log.find("[SPIDER] Text longer than " + std::to_string(kMaxDocumentTextBytes) +
                     " bytes, only its first part is indexed filename=" + path),
            std::string::npos)
      << log;

  // The next workbook is read whole again.
  std::string small;
  EXPECT_TRUE(Read(kFixtures + "cell_kinds.xls", nullptr, small));
  EXPECT_NE(small.find("numberword 1234.5"), std::string::npos);
  EXPECT_EQ(ReadFile(conf_->Log.FileName()).find("filename=" + kFixtures), std::string::npos);
}

TEST_F(XlsDispatchTest, DamagedWorkbooksAreIndexedWithoutText) {
  std::string text = "old";
  const std::string junk = tmp_.str() + "junk.xls";
  WriteFile(junk, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really a compound file");
  EXPECT_TRUE(Read(junk, nullptr, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(Read(tmp_.str() + "missing.xls", nullptr, text));
  EXPECT_EQ(text, "");
  TMemoryStream image(std::string("\x09\x08\x04\x00garbage"));
  EXPECT_TRUE(Read("a.xls", &image, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(TempFolderEmpty());
}

}  // namespace
