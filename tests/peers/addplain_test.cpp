// libaddplain.so loaded from the install folder by absolute path and its
// export bound by its decorated name, as the program binds it: PDF documents,
// from a file or a memory image, to an HTML page whose text survives the
// program's HTML step; every kind of bad input answered with a failure and
// an empty text file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "peers/addplain/addplain.h"
#include "peers_test_support.h"
#include "platform/dyn_lib.h"
#include "test_support/temp_dir.h"

namespace {

using peers_test::FileExists;
using peers_test::FixturePath;
using peers_test::HtmlStepText;
using peers_test::NormalizeSpace;
using peers_test::ReadFile;
using peers_test::WriteFile;

class AddPlain {
 public:
  AddPlain() {
    if (lib_.Open(peers_test::BinPath("libaddplain.so"))) {
      convert_ = lib_.Function<addplain::ConvertFn>(addplain::kConvertName);
    }
  }
  bool Loaded() const { return convert_ != nullptr; }
  const std::string& Error() const { return lib_.Error(); }
  int32_t ConvertFile(const char* source, const char* text) {
    return convert_(source, nullptr, 0, text);
  }
  int32_t ConvertMemory(const std::string& image, const char* text) {
    return convert_(nullptr, image.data(), static_cast<int32_t>(image.size()), text);
  }
  addplain::ConvertFn convert() const { return convert_; }

 private:
  platform::DynLib lib_;
  addplain::ConvertFn convert_ = nullptr;
};

void ExpectSampleText(const std::string& html) {
  // The program keeps UTF-8 text as it is only when the page declares it.
  EXPECT_EQ(peers_test::MetaCharset(html), "utf-8");
  // "<" and ">" of the document come through the tag removal as themselves.
  EXPECT_EQ(NormalizeSpace(HtmlStepText(html)),
            NormalizeSpace(ReadFile(FixturePath("sample.pdf.txt"))));
}

TEST(AddPlainTest, ConvertsPdfFileToHtmlPage) {
  AddPlain pdf;
  ASSERT_TRUE(pdf.Loaded()) << pdf.Error();
  TempDir dir;
  const std::string out = dir.str() + "f456";
  ASSERT_EQ(pdf.ConvertFile(FixturePath("sample.pdf").c_str(), out.c_str()), 1);
  ExpectSampleText(ReadFile(out));
  EXPECT_EQ(peers_test::FileMode(out), 0600u);
}

TEST(AddPlainTest, ConvertsMemoryImageWithoutWritingIt) {
  AddPlain pdf;
  ASSERT_TRUE(pdf.Loaded()) << pdf.Error();
  TempDir dir;
  const std::string out = dir.str() + "f789";
  const std::string image = ReadFile(FixturePath("sample.pdf"));
  ASSERT_EQ(pdf.ConvertMemory(image, out.c_str()), 1);
  ExpectSampleText(ReadFile(out));
  // Only the text file was made: no copy of the image went to disk.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"f789"});
  // With an image the path is not used.
  const std::string out2 = dir.str() + "f790";
  ASSERT_EQ(
      pdf.convert()("/no/such.pdf", image.data(), static_cast<int32_t>(image.size()), out2.c_str()),
      1);
  ExpectSampleText(ReadFile(out2));
}

std::string Truncated(size_t size) {
  return ReadFile(FixturePath("sample.pdf")).substr(0, size);
}

struct BadPdf {
  const char* name;
  std::string bytes;  // the document; for "missing file" not written
  bool write = true;
};

TEST(AddPlainTest, BadDocumentsFailWithAnEmptyTextFile) {
  const std::vector<BadPdf> cases = {
      {"missing file", "", false},
      {"empty file", ""},
      {"not a PDF", std::string(4096, 'x')},
      {"truncated in the header", Truncated(50)},
      {"truncated in the middle", Truncated(15000)},
      {"truncated before its trailer", Truncated(30000)},
      {"needs a password", ReadFile(FixturePath("encrypted.pdf"))},
  };
  AddPlain pdf;
  ASSERT_TRUE(pdf.Loaded()) << pdf.Error();
  for (const BadPdf& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.str() + "in.pdf";
    const std::string out = dir.str() + "out.txt";
    if (c.write) WriteFile(source, c.bytes);
    WriteFile(out, "stale text of an earlier document");
    EXPECT_EQ(pdf.ConvertFile(source.c_str(), out.c_str()), 0);
    EXPECT_EQ(ReadFile(out), "");
    if (!c.write) continue;
    // The same bytes as a memory image.
    WriteFile(out, "stale text of an earlier document");
    EXPECT_EQ(pdf.ConvertMemory(c.bytes, out.c_str()), 0);
    EXPECT_TRUE(FileExists(out));
    EXPECT_EQ(ReadFile(out), "");
  }
}

TEST(AddPlainTest, BadArgumentsFail) {
  AddPlain pdf;
  ASSERT_TRUE(pdf.Loaded()) << pdf.Error();
  TempDir dir;
  const std::string source = FixturePath("sample.pdf");
  const std::string image = ReadFile(source);
  const std::string out = dir.str() + "out.txt";
  // No document at all, a negative size, a folder as the document.
  EXPECT_EQ(pdf.convert()(nullptr, nullptr, 0, out.c_str()), 0);
  EXPECT_EQ(pdf.convert()(nullptr, image.data(), -1, out.c_str()), 0);
  EXPECT_EQ(pdf.ConvertFile(dir.str().c_str(), out.c_str()), 0);
  EXPECT_EQ(ReadFile(out), "");
  // Text paths that cannot be written.
  EXPECT_EQ(pdf.ConvertFile(source.c_str(), (dir.str() + "no/such/folder/out.txt").c_str()), 0);
  EXPECT_EQ(pdf.ConvertFile(source.c_str(), dir.str().c_str()), 0);
  EXPECT_EQ(pdf.ConvertFile(source.c_str(), nullptr), 0);
  EXPECT_EQ(pdf.ConvertMemory(image, nullptr), 0);
}

}  // namespace
