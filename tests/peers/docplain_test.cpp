// libdocplain.so loaded from the install folder by absolute path and its
// export bound by its decorated name, as the program binds it: Word
// documents to UTF-8 text, and every kind of bad input answered with a
// failure and an empty text file, never with the caller's end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "peers/docplain/docplain.h"
#include "peers_test_support.h"
#include "platform/dyn_lib.h"
#include "test_support/temp_dir.h"

namespace {

using peers_test::FileExists;
using peers_test::FixturePath;
using peers_test::NormalizeSpace;
using peers_test::ReadFile;
using peers_test::WriteFile;

class DocPlain {
 public:
  explicit DocPlain(const std::string& library = peers_test::BinPath("libdocplain.so")) {
    if (lib_.Open(library)) convert_ = lib_.Function<docplain::ConvertFn>(docplain::kConvertName);
  }
  bool Loaded() const { return convert_ != nullptr; }
  const std::string& Error() const { return lib_.Error(); }
  int32_t Convert(const char* source, const char* text) { return convert_(source, text); }

 private:
  platform::DynLib lib_;
  docplain::ConvertFn convert_ = nullptr;
};

TEST(DocPlainTest, ConvertsWordDocumentToUtf8Text) {
  DocPlain doc;
  ASSERT_TRUE(doc.Loaded()) << doc.Error();
  TempDir dir;
  const std::string out = dir.str() + "f123";
  ASSERT_EQ(doc.Convert(FixturePath("sample.doc").c_str(), out.c_str()), 1);
  const std::string text = ReadFile(out);
  // ASCII, accented and Cyrillic text; the hyperlink's field instruction is
  // left out and its shown text kept; table cells and rows kept apart.
  EXPECT_EQ(NormalizeSpace(text), NormalizeSpace(ReadFile(FixturePath("sample.doc.txt"))));
  EXPECT_NE(text.find("North cell\tSouth cell"), std::string::npos);
  EXPECT_EQ(text.find("HYPERLINK"), std::string::npos);
  // The text is a copy of a private document.
  EXPECT_EQ(peers_test::FileMode(out), 0600u);
}

TEST(DocPlainTest, LoadedConvertedAndReleasedForEveryDocument) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) {
    DocPlain doc;
    ASSERT_TRUE(doc.Loaded()) << doc.Error();
    const std::string out = dir.str() + "out" + std::to_string(i);
    EXPECT_EQ(doc.Convert(FixturePath("sample.doc").c_str(), out.c_str()), 1);
    EXPECT_NE(ReadFile(out).find("zebra quartz"), std::string::npos);
  }
}

// A Word document with its header's "encrypted" flag set.
std::string EncryptedDocument() {
  std::string doc = ReadFile(FixturePath("sample.doc"));
  for (size_t off = 512; off + 12 <= doc.size(); off += 512) {
    if (static_cast<unsigned char>(doc[off]) == 0xEC &&
        static_cast<unsigned char>(doc[off + 1]) == 0xA5) {
      doc[off + 11] = static_cast<char>(doc[off + 11] | 0x01);
      return doc;
    }
  }
  ADD_FAILURE() << "no Word header in sample.doc";
  return doc;
}

std::string Truncated(size_t size) {
  return ReadFile(FixturePath("sample.doc")).substr(0, size);
}

struct BadDocument {
  const char* name;
  // Makes the source at the given path (or nothing, for a missing one).
  std::function<void(const std::string&)> make;
};

TEST(DocPlainTest, BadDocumentsFailWithAnEmptyTextFile) {
  const std::vector<BadDocument> cases = {
      {"missing file", [](const std::string&) {}},
      {"empty file", [](const std::string& p) { WriteFile(p, ""); }},
      {"not a Word document", [](const std::string& p) { WriteFile(p, std::string(4096, 'x')); }},
      {"truncated in the header", [](const std::string& p) { WriteFile(p, Truncated(512)); }},
      {"truncated in the middle", [](const std::string& p) { WriteFile(p, Truncated(6000)); }},
      {"truncated near the end", [](const std::string& p) { WriteFile(p, Truncated(9000)); }},
      {"encrypted", [](const std::string& p) { WriteFile(p, EncryptedDocument()); }},
      // A damaged document on which the parser itself crashes.
      {"crashes the parser",
       [](const std::string& p) { WriteFile(p, ReadFile(FixturePath("crashes_parser.doc"))); }},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  DocPlain doc;
  ASSERT_TRUE(doc.Loaded()) << doc.Error();
  for (const BadDocument& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.str() + "in.doc";
    const std::string out = dir.str() + "out.txt";
    c.make(source);
    WriteFile(out, "stale text of an earlier document");
    EXPECT_EQ(doc.Convert(source.c_str(), out.c_str()), 0);
    EXPECT_TRUE(FileExists(out));
    EXPECT_EQ(ReadFile(out), "");
  }
}

TEST(DocPlainTest, UnwritableTextPathFails) {
  DocPlain doc;
  ASSERT_TRUE(doc.Loaded()) << doc.Error();
  TempDir dir;
  const std::string source = FixturePath("sample.doc");
  EXPECT_EQ(doc.Convert(source.c_str(), (dir.str() + "no/such/folder/out.txt").c_str()), 0);
  EXPECT_EQ(doc.Convert(source.c_str(), dir.str().c_str()), 0);  // a folder
  EXPECT_EQ(doc.Convert(source.c_str(), ""), 0);
  EXPECT_EQ(doc.Convert(source.c_str(), nullptr), 0);
  EXPECT_EQ(doc.Convert(nullptr, (dir.str() + "out.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(dir.str() + "out.txt"), "");
}

TEST(DocPlainTest, LibraryWithoutItsHelperFails) {
  // The library copied to a folder of its own, without docplain-wv beside it.
  TempDir dir;
  std::filesystem::copy_file(peers_test::BinPath("libdocplain.so"), dir.path() / "libdocplain.so");
  DocPlain doc(dir.str() + "libdocplain.so");
  ASSERT_TRUE(doc.Loaded()) << doc.Error();
  const std::string out = dir.str() + "out.txt";
  EXPECT_EQ(doc.Convert(FixturePath("sample.doc").c_str(), out.c_str()), 0);
  EXPECT_EQ(ReadFile(out), "");
}

}  // namespace
