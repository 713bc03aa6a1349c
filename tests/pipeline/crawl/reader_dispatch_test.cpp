// The crawler's reader dispatch: plain text and HTML through their charset
// steps, Word, RTF and PDF through the converter libraries of the install
// folder (skipped when a library has not been built), CHM pages through
// chmplain, memory images, missing and failing converters, and the cleanup
// of the temporary files.
#include "pipeline/crawl/indx_spider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/indx_types.h"
#include "engine/common/memory_stream.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/html_charset.h"
#include "pipeline/crawl/text_file_reader.h"
#include "platform/named_event.h"
#include "readers/chm/chm_pages.h"

namespace {

const std::string kFixtures = DESKSEEK_FIXTURES;

bool Installed(const char* file) {
  return std::filesystem::exists(std::string(DESKSEEK_BIN_DIR) + "/" + file);
}

// Blank runs folded to one blank, ends trimmed: converters differ in their
// line ends and spacing, the words are what is indexed.
std::string Fold(const std::string& s) {
  std::string out;
  for (char c : s) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ReaderDispatchTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    conf_ = std::make_unique<TINDXCONF>(false);
    ASSERT_TRUE(conf_->LoadFromFile(0, true, false));
    ASSERT_FALSE(conf_->TempDir.empty());
    spider_ = std::make_unique<TINDXSPIDER>(conf_.get());
  }
  void TearDown() override {
    spider_.reset();
    conf_.reset();
    ConfTestEnv::TearDown();
  }

  // Writes bytes to a file of the test folder; its path.
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = tmp_.str() + name;
    WriteFile(path, bytes);
    return path;
  }

  // The names left in the TEMP folder.
  std::vector<std::string> TempLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(conf_->TempDir))
      names.push_back(e.path().filename().string());
    return names;
  }

  bool Read(int32_t category, int32_t format, const std::string& path, std::string& text,
            const TMemoryStream* stream = nullptr) {
    TSpiderFile doc;
    doc.Path = path;
    return spider_->ReadSource(nullptr, category, format, path, stream, text, doc);
  }

  std::unique_ptr<TINDXCONF> conf_;
  std::unique_ptr<TINDXSPIDER> spider_;
};

// ---------------------------------------------------------------- plain text

TEST_F(ReaderDispatchTest, PlainTextComesToUtf8ByItsMarkOrAsWindows1252) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"UTF-8 as it is", "caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80",
       "caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80"},
      {"UTF-8 mark dropped", "\xEF\xBB\xBFnaive", "naive"},
      {"not UTF-8: Windows-1252", "caf\xE9 \x80 na\xEFve", "caf\xC3\xA9 \xE2\x82\xAC na\xC3\xAFve"},
      {"UTF-16 LE with mark", std::string("\xFF\xFEh\0\xE9\0\x3C\x04", 8), "h\xC3\xA9\xD0\xBC"},
      {"UTF-16 BE with mark", std::string("\xFE\xFF\0h\0\xE9\x04\x3C", 8), "h\xC3\xA9\xD0\xBC"},
      {"zero bytes kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Put("t.txt", c.bytes);
    std::string text = "old";
    ASSERT_TRUE(Read(1, 3, path, text));
    EXPECT_EQ(text, c.text);
    // The same bytes as a memory image.
    TMemoryStream stream(c.bytes);
    ASSERT_TRUE(spider_->ReadAttachment("notes.TXT", &stream, text));
    EXPECT_EQ(text, c.text);
  }
}

// A text file that cannot be opened or read gives no text and a line that
// names it, the step that failed and the system's error. The process's
// memory file opens as a regular file, but reading at address 0 fails.
TEST_F(ReaderDispatchTest, UnreadablePlainTextIsNotIndexed) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  const struct {
    std::string path;
    const char* step;
    int error;
  } cases[] = {
      {tmp_.str() + "missing.txt", "cannot open", ENOENT},
      {tmp_.str(), "cannot open", EISDIR},
      {"/proc/self/mem", "cannot read", EIO},
  };
  for (const auto& [path, step, error] : cases) {
    SCOPED_TRACE(path);
    std::string text = "old";
    EXPECT_FALSE(Read(1, 3, path, text));
    EXPECT_EQ(text, "");
    const std::string log = ReadFile(conf_->Log.FileName());
    EXPECT_TRUE(Contains(log, "Exception ReadFileToString filename=" + path + " " + step + ": " +
                                  std::strerror(error) + "\r\n"))
        << log;
  }
}

// What a kernel file holds, read to its end by the standard library ("" when
// it cannot be opened).
static std::string WholeKernelFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

// A file holding more than its size says (the kernel's /proc files give
// size 0) is read on to its end: through the small probe of the end, and
// past it in whole chunks when the text is long.
TEST_F(ReaderDispatchTest, AFileLongerThanItsSizeIsReadToItsEnd) {
  int read = 0;
  for (const char* path : {"/proc/version", "/proc/kallsyms"}) {
    SCOPED_TRACE(path);
    const std::string bytes = WholeKernelFile(path);
    if (bytes.empty() || std::filesystem::file_size(path) != 0) continue;
    std::string text;
    ASSERT_TRUE(Read(1, 3, path, text));
    EXPECT_EQ(text.size(), bytes.size());
    EXPECT_TRUE(text == bytes);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no /proc file of size 0 to read";
}

// A file holding less than its size says (sysfs files give the size of a
// page): the first read comes back short, the next meets the end, and the
// text is what the file holds.
TEST_F(ReaderDispatchTest, AFileShorterThanItsSizeIsReadToItsEnd) {
  int read = 0;
  for (const char* path :
       {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    SCOPED_TRACE(path);
    const std::string bytes = WholeKernelFile(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || bytes.empty() || size <= bytes.size()) continue;
    std::string text;
    ASSERT_TRUE(Read(1, 3, path, text));
    EXPECT_EQ(text, bytes);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no sysfs file larger by its size than by its bytes";
}

TEST_F(ReaderDispatchTest, AHugeTextFileIsIndexedByItsFirstPart) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  // A sparse file far beyond the bound: only the first part is ever read.
  const std::string path = Put("huge.txt", "headword at the start ");
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDocumentTextBytes) * 4), 0);
    ::close(fd);
  }
  std::string text;
  ASSERT_TRUE(Read(1, 3, path, text));
  EXPECT_EQ(text.size(), kMaxDocumentTextBytes);
  EXPECT_EQ(text.rfind("headword at the start ", 0), 0u);
  const std::string log = ReadFile(conf_->Log.FileName());
  EXPECT_TRUE(Contains(log, "[SPIDER] Text longer than " + std::to_string(kMaxDocumentTextBytes) +
                                " bytes, only its first part is indexed filename=" + path))
      << log;

  // A file of exactly the bound is read whole, without a word in the log.
  const std::string exact = Put("exact.txt", std::string(kMaxDocumentTextBytes, 'x'));
  ASSERT_TRUE(Read(1, 3, exact, text));
  EXPECT_EQ(text.size(), kMaxDocumentTextBytes);
  EXPECT_FALSE(Contains(ReadFile(conf_->Log.FileName()), "filename=" + exact));

  // The cut never splits a character: the text stays UTF-8 (split, the
  // whole text would be taken as Windows-1252) and ends before the "é"
  // that the bound falls into.
  std::string bytes = "caf\xC3\xA9 ";
  bytes.resize(kMaxDocumentTextBytes - 1, 'a');
  bytes += "\xC3\xA9 tail";
  TMemoryStream image(bytes);
  ASSERT_TRUE(spider_->ReadAttachment("big.txt", &image, text));
  EXPECT_EQ(text.size(), kMaxDocumentTextBytes - 1);
  EXPECT_EQ(text.rfind("caf\xC3\xA9 a", 0), 0u);
  EXPECT_EQ(text.back(), 'a');

  // The same for a page, read into the page buffer: cut mid-character it
  // would not be UTF-8, and would be read as Windows-1252.
  TMemoryStream page("<p>" + bytes.substr(3));
  ASSERT_TRUE(spider_->ReadAttachment("big.html", &page, text));
  EXPECT_EQ(text.size(), kMaxDocumentTextBytes - 4);
  EXPECT_EQ(text.rfind("\xC3\xA9 a", 0), 0u);
  EXPECT_EQ(text.back(), 'a');
}

TEST(TextCutTest, TheCutMovesBackToACharacterBoundary) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string kept;
  } cases[] = {
      {"ASCII", "abc", "abc"},
      {"whole two-byte character", "ab\xC3\xA9", "ab\xC3\xA9"},
      {"lead byte alone", "ab\xC3", "ab"},
      {"three-byte, one missing", "ab\xE2\x82", "ab"},
      {"four-byte, one missing", "ab\xF0\x9F\x98", "ab"},
      {"whole four-byte character", "ab\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},
      {"Windows-1252 text ending in ASCII", "caf\xE9s", "caf\xE9s"},
      {"UTF-16 odd byte", std::string("\xFF\xFEh\0i", 5), std::string("\xFF\xFEh\0", 4)},
      {"UTF-16 LE lone high surrogate", std::string("\xFF\xFEh\0\x3D\xD8", 6),
       std::string("\xFF\xFEh\0", 4)},
      {"UTF-16 BE lone high surrogate", std::string("\xFE\xFF\0h\xD8\x3D", 6),
       std::string("\xFE\xFF\0h", 4)},
  };
  for (const Case& c : cases) {
    std::string b = c.bytes;
    CutAtTextCharBoundary(b);
    EXPECT_EQ(b, c.kept) << c.what;
  }
}

// ---------------------------------------------------------------- HTML

TEST_F(ReaderDispatchTest, HtmlIsConvertedByItsMetaCharsetBeforeTagsGo) {
  const std::string privet_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  auto page = [](const std::string& charset, const std::string& body) {
    std::string head =
        charset.empty()
            ? std::string()
            : "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">";
    return "<html><head>" + head + "<title>T</title></head><body><p>" + body + "</p></body></html>";
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"windows-1251", page("windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 &amp; co"),
       "T " + privet_utf8 + " & co"},
      {"KOI8-R, upper case", page("KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4"), "T " + privet_utf8},
      {"utf-8 declared", page("utf-8", privet_utf8), "T " + privet_utf8},
      {"undeclared UTF-8", page("", privet_utf8), "T " + privet_utf8},
      {"undeclared 8-bit: Windows-1252", page("", "caf\xE9"), "T caf\xC3\xA9"},
      {"unknown charset: Windows-1252", page("x-no-such", "caf\xE9"), "T caf\xC3\xA9"},
      {"7-bit never converted", page("koi8-r", "plain &lt;ascii&gt;"), "T plain <ascii>"},
      {"UTF-16 LE mark", std::string("\xFF\xFE<\0p\0>\0\xE9\0<\0/\0p\0>\0", 18), "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Put("p.html", c.bytes);
    std::string text;
    ASSERT_TRUE(Read(1, 4, path, text));
    EXPECT_EQ(Fold(text), c.text);
  }
  // An unreadable page is still indexed, by name.
  std::string text = "old";
  EXPECT_TRUE(Read(1, 4, tmp_.str() + "missing.html", text));
  EXPECT_EQ(text, "");
}

TEST_F(ReaderDispatchTest, TheMetaCharsetCountsWhereverItStandsInThePage) {
  // The declaration is looked for in the whole page, not only in its head:
  // late, after or inside a comment, in a second meta tag; the first match
  // decides.
  const std::string privet_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  const std::string privet_koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
  const std::string privet_utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  auto meta = [](const std::string& charset) {
    return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">";
  };
  const std::string filler = "<p>" + std::string(3000, 'w') + "</p>";
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"after 3,000 bytes of body",
       "<html><body>" + filler + "<p>" + privet_1251 + "</p>" + meta("windows-1251"),
       std::string(3000, 'w') + " " + privet_utf8},
      {"after a comment", "<!-- note --><head>" + meta("koi8-r") + "</head>" + privet_koi8,
       privet_utf8},
      {"inside a comment, before the real one",
       "<!-- " + meta("koi8-r") + " -->" + meta("windows-1251") + privet_koi8, "-- " + privet_utf8},
      {"in a second meta tag", "<meta charset=\"utf-8\">" + meta("windows-1251") + privet_1251,
       privet_utf8},
      {"first one without its quote",
       "content=\"text/html; charset=abc def " + meta("koi8-r") + privet_koi8,
       "content=\"text/html; charset=abc def " + privet_utf8},
      {"absent, valid UTF-8", filler + privet_utf8, std::string(3000, 'w') + " " + privet_utf8},
      {"absent, 8-bit", filler + "caf\xE9", std::string(3000, 'w') + " caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    ASSERT_TRUE(Read(1, 4, Put("late.html", c.bytes), text));
    EXPECT_EQ(Fold(text), c.text);
  }
}

TEST_F(ReaderDispatchTest, ABufferKeptFromTheLastDocumentLeavesNothingInTheNext) {
  // The page and text buffers are reused: a short document read after a
  // long one, a converted page after an unconverted one and the other way
  // round give only their own text.
  struct Step {
    int32_t format;
    std::string bytes;
    std::string text;
  };
  const std::string long_page = "<p>" + std::string(5000, 'L') + "</p>";
  const std::vector<Step> steps = {
      {4, long_page, std::string(5000, 'L')},
      {4, "<p>short</p>", "short"},
      {4, "<meta content=\"text/html; charset=windows-1251\"><p>\xEF\xF0\xE8</p>",
       "\xD0\xBF\xD1\x80\xD0\xB8"},
      {4, "<p>\xC3\xA9t\xC3\xA9</p>", "\xC3\xA9t\xC3\xA9"},
      {3, std::string(5000, 'T'), std::string(5000, 'T')},
      {3, "tiny", "tiny"},
      {3, "caf\xE9", "caf\xC3\xA9"},
      {3, "\xEF\xBB\xBFmarked", "marked"},
      {3, "", ""},
  };
  std::string text;  // one buffer for every document, as the walker keeps it
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text.substr(0, 20));
    TSpiderFile doc;
    const std::string path = Put(s.format == 4 ? "r.html" : "r.txt", s.bytes);
    ASSERT_TRUE(spider_->ReadSource(nullptr, 1, s.format, path, nullptr, text, doc));
    EXPECT_EQ(text, s.text);
  }
}

TEST(MetaCharsetTest, FindsGroupOneOfTheLeftmostMatch) {
  struct Case {
    std::string html;
    bool found;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", true,
       "windows-1251"},
      {"<META CONTENT=\"TEXT/HTML; CHARSET=KOI8-R\">", true, "KOI8-R"},
      // The group runs to the last quote before the next blank.
      {"content=\"text/html; charset=utf-8\"/><title>\"x\"</title> more", true,
       "utf-8\"/><title>\"x"},
      {"content=\"text/html; charset=\"", true, ""},
      // No quote before the blank: the next occurrence is tried.
      {"content=\"text/html; charset=abc def\" content=\"text/html; charset=koi8-r\"", true,
       "koi8-r"},
      {"content=\"text/html; charset=no-quote", false, ""},
      {"content=\"text/html;  charset=x\"", false, ""},
      {"nothing here", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    std::string name = "old";
    EXPECT_EQ(FindMetaCharset(c.html, name), c.found);
    EXPECT_EQ(name, c.name);
  }
  // The skip search finds the prefix at every offset and in any letter
  // case, up to the last byte of the text.
  for (size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE(at);
    const std::string pad(at, at % 2 ? 't' : '=');
    std::string name;
    EXPECT_TRUE(FindMetaCharset(pad + "CoNtEnT=\"TeXt/HtMl; ChArSeT=x\"", name));
    EXPECT_EQ(name, "x");
    EXPECT_TRUE(FindMetaCharset(pad + "content=\"text/html; charset=\"", name));
    EXPECT_EQ(name, "");
    EXPECT_FALSE(FindMetaCharset(pad + "content=\"text/html; charset", name));
  }
  // A long run without blanks costs one pass and no recursion.
  std::string long_run = "content=\"text/html; charset=" + std::string(4 << 20, 'x') + "\"";
  std::string name;
  EXPECT_TRUE(FindMetaCharset(long_run, name));
  EXPECT_EQ(name.size(), size_t{4} << 20);
}

// ---------------------------------------------------------------- converters

TEST_F(ReaderDispatchTest, WordDocumentsGoThroughDocplain) {
  if (!Installed("libdocplain.so")) GTEST_SKIP() << "libdocplain.so not built";
  const std::string path = kFixtures + "/peers/sample.doc";
  std::string from_file;
  ASSERT_TRUE(Read(1, 1, path, from_file));
  EXPECT_TRUE(Contains(from_file, "The quick brown fox jumps over the lazy dog.")) << from_file;
  EXPECT_TRUE(Contains(from_file, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"));  // Привет

  TMemoryStream image;
  ASSERT_TRUE(image.LoadFromFile(path));
  std::string from_image;
  ASSERT_TRUE(spider_->ReadAttachment("report.Doc", &image, from_image));
  EXPECT_EQ(from_image, from_file);
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(ReaderDispatchTest, RtfDocumentsGoThroughRtfplain) {
  if (!Installed("librtfplain.so")) GTEST_SKIP() << "librtfplain.so not built";
  // The converter gives up while indexing is asked to stop; here it is not.
  platform::NamedEvent state = platform::NamedEvent::Open("zelmar_indx_thread_state");
  if (state.Valid()) state.Set();
  const std::string path = kFixtures + "/rtf/cp1251_wordpad.rtf";
  const std::string expected = ReadFile(kFixtures + "/rtf/cp1251_wordpad.expected.txt");
  std::string from_file;
  ASSERT_TRUE(Read(1, 5, path, from_file));
  EXPECT_EQ(from_file, expected);

  // An attachment image is classified by its name and converted from a copy.
  TMemoryStream image;
  ASSERT_TRUE(image.LoadFromFile(path));
  std::string from_image;
  ASSERT_TRUE(spider_->ReadAttachment("report.RTF", &image, from_image));
  EXPECT_EQ(from_image, expected);
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(ReaderDispatchTest, PdfDocumentsGoThroughAddplainAndTheHtmlSteps) {
  if (!conf_->AddplainConvert) GTEST_SKIP() << "libaddplain.so not built";
  const std::string path = kFixtures + "/peers/sample.pdf";
  std::string from_file;
  ASSERT_TRUE(Read(1, 14, path, from_file));
  const std::string folded = Fold(from_file);
  EXPECT_TRUE(Contains(folded, "The quick brown fox jumps over the lazy dog.")) << folded;
  EXPECT_TRUE(Contains(folded, "a < b & c > d"));  // escaped by the converter, decoded here
  EXPECT_FALSE(Contains(folded, "<meta"));
  EXPECT_TRUE(Contains(folded, "caf\xC3\xA9"));

  TMemoryStream image;
  ASSERT_TRUE(image.LoadFromFile(path));
  std::string from_image;
  ASSERT_TRUE(spider_->ReadAttachment("scan.pdf", &image, from_image));
  EXPECT_EQ(from_image, from_file);
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(ReaderDispatchTest, MissingConvertersLeaveTheDocumentToBeIndexedByName) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  spider_->DocplainLibrary = "nosuch.dll";
  spider_->RtfplainLibrary = "chmplain.dll";  // present, but without the export
  conf_->AddplainConvert = nullptr;
  const std::string doc = Put("a.doc", "x");
  const std::string rtf = Put("a.rtf", "{\\rtf1 hello}");
  const std::string pdf = Put("a.pdf", "%PDF-1.4");
  for (auto [format, path] : {std::pair{1, doc}, {5, rtf}, {14, pdf}}) {
    SCOPED_TRACE(path);
    std::string text = "old";
    EXPECT_TRUE(Read(1, format, path, text));
    EXPECT_EQ(text, "");
  }
  EXPECT_TRUE(TempLeftovers().empty());
  const std::string log = ReadFile(conf_->Log.FileName());
  EXPECT_TRUE(Contains(log, "[SPIDER] Can't load nosuch.dll")) << log;
  EXPECT_TRUE(Contains(log, "[SPIDER] No _convertrtftotext@8 in chmplain.dll")) << log;
  EXPECT_TRUE(Contains(log, "[SPIDER] addplain.dll not loaded")) << log;
}

TEST_F(ReaderDispatchTest, DamagedDocumentsGiveNoTextAndLeaveNoFiles) {
  std::vector<std::pair<int32_t, std::string>> inputs;
  if (Installed("libdocplain.so")) {
    inputs.push_back({1, kFixtures + "/peers/crashes_parser.doc"});
    inputs.push_back({1, Put("junk.doc", std::string(3000, 'x'))});
  }
  if (Installed("librtfplain.so")) inputs.push_back({5, Put("junk.rtf", "\x01\x02{\\rtf1{{{{")});
  if (conf_->AddplainConvert) inputs.push_back({14, Put("junk.pdf", "%PDF-1.4 garbage")});
  if (inputs.empty()) GTEST_SKIP() << "no converter built";
  for (const auto& [format, path] : inputs) {
    SCOPED_TRACE(path);
    std::string text;
    EXPECT_TRUE(Read(1, format, path, text));
    TMemoryStream image;
    ASSERT_TRUE(image.LoadFromFile(path));
    TSpiderFile doc;
    EXPECT_TRUE(spider_->ReadSource(nullptr, 1, format, "", &image, text, doc));
    EXPECT_TRUE(TempLeftovers().empty());
  }
}

// ---------------------------------------------------------------- dispatch

TEST_F(ReaderDispatchTest, CategoriesAndFormatsChooseTheReader) {
  const std::string path = Put("file.bin", "bytes");
  struct Case {
    int32_t category, format;
    bool result;
  };
  // Indexed by name (true, no text) or read elsewhere (false).
  const std::vector<Case> cases = {
      {1, 10, true},  {1, 2, true},  {1, 99, true}, {3, 12, true}, {4, 10, true},
      {5, 10, true},  {6, 15, true}, {2, 6, false}, {7, 8, false}, {8, 12, false},
      {9, 13, false}, {0, 3, false}, {1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.format);
    TSpiderFile doc;
    doc.Text = "stale";
    std::string text = "old";
    EXPECT_EQ(spider_->ReadSource(nullptr, c.category, c.format, path, nullptr, text, doc),
              c.result);
    EXPECT_EQ(text, "");
    if (c.category == 4 || c.category == 5) {
      EXPECT_EQ(doc.Text, "");
    }
  }
  // Music: the tags are cleared, the duration unknown.
  TSpiderFile song;
  song.Path = Put("song.mp3", "ID3");
  song.AudioTitle = "old";
  song.Duration = 5;
  std::string text;
  EXPECT_TRUE(spider_->ReadSource(nullptr, 3, 11, song.Path, nullptr, text, song));
  EXPECT_EQ(song.AudioTitle, "");
  EXPECT_EQ(song.Duration, -1);
}

// Every pair of the configuration through ReadSource, on one small page:
// what each reader leaves shows which one ran.
TEST_F(ReaderDispatchTest, EveryConfiguredPairRunsItsReader) {
  const std::string page = "<p>alpha &amp; beta</p>";
  const std::string path = Put("page.htm", page);
  enum Leaves { kNothing, kBytes, kPageText, kNoDocText, kAudioCleared, kNoUrl };
  struct Case {
    int32_t category, format;
    bool result;
    Leaves leaves;
  };
  const std::vector<Case> cases = {
      {icDocuments, ifPlainText, true, kBytes},
      {icDocuments, ifHtml, true, kPageText},
      {icDocuments, ifReference, true, kNothing},
      {icMail, ifOutlook, false, kNothing},
      {icMail, ifOutlookExpress, false, kNothing},
      {icMail, ifThunderbird, false, kNothing},
      {icMail, ifTheBat, false, kNothing},
      {icMusic, ifMusic, true, kAudioCleared},
      {icVideo, ifReference, true, kNoDocText},
      {icPictures, ifReference, true, kNoDocText},
      {icFavorites, ifIeFavorites, true, kNoUrl},
      {icFavorites, ifFirefoxBookmarks, true, kNothing},
      {icHistory, ifIeHistory, false, kNothing},
      {icHistory, ifFirefoxHistory, false, kNothing},
      {icContacts, ifAddressBook, false, kNothing},
      {icArchives, ifArchive, false, kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.category << "/" << c.format);
    TSpiderFile doc;
    doc.Path = path;
    doc.Text = "stale";
    doc.Url = "old";
    doc.AudioTitle = "old";
    doc.Duration = 5;
    std::string text = "old";
    EXPECT_EQ(spider_->ReadSource(nullptr, c.category, c.format, path, nullptr, text, doc),
              c.result);
    EXPECT_EQ(text, c.leaves == kBytes ? page : c.leaves == kPageText ? text : "");
    if (c.leaves == kPageText) {
      EXPECT_TRUE(Contains(text, "alpha"));
      EXPECT_TRUE(Contains(text, "beta"));
      EXPECT_FALSE(Contains(text, "<p>"));
    }
    // The audio and favourite readers clear the document's text too.
    const bool clears = c.leaves == kNoDocText || c.leaves == kAudioCleared || c.leaves == kNoUrl;
    EXPECT_EQ(doc.Text, clears ? "" : "stale");
    EXPECT_EQ(doc.Url, c.leaves == kNoUrl ? "" : "old");
    EXPECT_EQ(doc.AudioTitle, c.leaves == kAudioCleared ? "" : "old");
    EXPECT_EQ(doc.Duration, c.leaves == kAudioCleared ? -1 : 5);
  }
}

TEST_F(ReaderDispatchTest, ImagesWithoutFormatAreClassifiedByName) {
  TMemoryStream stream(std::string("hello"));
  std::string text;
  EXPECT_TRUE(spider_->ReadAttachment("a/b\\notes.txt", &stream, text));
  EXPECT_EQ(text, "hello");
  EXPECT_FALSE(spider_->ReadAttachment("", &stream, text));            // no name
  EXPECT_FALSE(spider_->ReadAttachment("noext", &stream, text));       // unknown
  EXPECT_FALSE(spider_->ReadAttachment("report.tmp", &stream, text));  // excluded
  EXPECT_FALSE(spider_->ReadAttachment("notes.txt", nullptr, text));   // no image
}

TEST_F(ReaderDispatchTest, FavouritesGiveTheirUrl) {
  struct Case {
    const char* what;
    std::string content;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"shortcut", "[InternetShortcut]\r\nURL=http://example.org/a\r\n", "http://example.org/a"},
      {"no section", "[Other]\r\nURL=http://x/\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpiderFile doc;
    doc.Path = Put("link.url", c.content);
    doc.Url = "old";
    std::string text;
    EXPECT_TRUE(spider_->ReadSource(nullptr, 6, 9, doc.Path, nullptr, text, doc));
    EXPECT_EQ(doc.Url, c.url);
  }
  TSpiderFile missing;
  missing.Path = tmp_.str() + "missing.url";
  std::string text;
  EXPECT_FALSE(spider_->ReadSource(nullptr, 6, 9, missing.Path, nullptr, text, missing));
  TMemoryStream stream(std::string("[InternetShortcut]\nURL=http://y/\n"));
  EXPECT_TRUE(spider_->ReadSource(nullptr, 6, 9, missing.Path, &stream, text, missing));
}

// ---------------------------------------------------------------- CHM

TEST_F(ReaderDispatchTest, ChmPagesAreReadThroughChmplain) {
  if (!conf_->ChmModule) GTEST_SKIP() << "libchmplain.so not built";
  const std::string chm = kFixtures + "/chm/pages.chm";
  TChmPages pages(conf_.get());
  TSpiderFile doc;
  EXPECT_FALSE(pages.Start(chm, {}, doc));  // nothing wanted
  EXPECT_FALSE(pages.Active());

  std::vector<std::string> paths;
  std::string umlauts;
  bool more = pages.Start(chm, {".css"}, doc);
  while (more) {
    paths.push_back(doc.Path);
    TMemoryStream stream;
    EXPECT_TRUE(pages.Read(stream)) << doc.Path;
    int32_t category = 0, format = 0;
    if (conf_->GetFileFormat(doc.Path, true, category, format)) {
      std::string text;
      EXPECT_TRUE(spider_->ReadSource(nullptr, category, format, "", &stream, text, doc));
      if (Contains(doc.Path, "umlauts")) umlauts = text;
    }
    more = pages.GoNext(doc);
  }
  EXPECT_FALSE(pages.Active());
  ASSERT_FALSE(paths.empty());
  for (const std::string& p : paths) EXPECT_EQ(p.rfind(chm + "/", 0), 0u) << p;
  EXPECT_NE(std::find(paths.begin(), paths.end(), chm + "/Html/umlauts.htm"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), chm + "/css/style.css"), paths.end());
  EXPECT_TRUE(Contains(umlauts,
                       "Gr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln"))
      << umlauts;
  EXPECT_FALSE(Contains(umlauts, "<p>"));
  EXPECT_TRUE(TempLeftovers().empty());
}

TEST_F(ReaderDispatchTest, ADamagedChmGivesNoPages) {
  if (!conf_->ChmModule) GTEST_SKIP() << "libchmplain.so not built";
  std::string bytes = ReadFile(kFixtures + "/chm/pages.chm");
  bytes.resize(bytes.size() / 3);
  const std::string path = Put("cut.chm", bytes);
  TChmPages pages(conf_.get());
  TSpiderFile doc;
  bool more = pages.Start(path, {".htm"}, doc);
  // Whatever a cut file still lists, every read either works or fails cleanly.
  for (int guard = 0; more && guard < 1000; ++guard) {
    TMemoryStream stream;
    pages.Read(stream);
    more = pages.GoNext(doc);
  }
  EXPECT_FALSE(pages.Start(Put("junk.chm", std::string(5000, 'x')), {".htm"}, doc));
  EXPECT_FALSE(pages.Active());
  EXPECT_TRUE(TempLeftovers().empty());
}

}  // namespace
