// Saved web pages as containers: every leaf part of the MIME tree is an
// entry named from its Content-Location (or "file." and its subtype), text
// parts are read decoded, a single-part page is one entry, and files that are
// not MIME messages or are damaged end the container without reaching the
// caller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "readers/archive/my_arch_spider.h"

namespace fs = std::filesystem;

namespace {

class TTestConf : public TReaderConf {
 public:
  void GetTempFileName(std::string& Name) const override { Name = TempDir + "t.tmp"; }
};

class MhtSpiderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mht_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  struct TGot {
    std::string Name;
    int64_t Size = 0;
    double Date = 0;
    bool Read = false;
    std::string Bytes;
  };
  std::vector<TGot> ReadAll(const std::string& path, const std::vector<std::string>& exts) {
    std::vector<TGot> out;
    TMyArchSpider spider(&conf_);
    TSpiderFile doc;
    for (bool more = spider.Start(path, exts, doc); more; more = spider.GoNext(doc)) {
      TGot got;
      got.Name = doc.Path.substr(path.size());
      got.Size = doc.Size;
      got.Date = doc.Date;
      std::unique_ptr<TMemoryStream> stream;
      got.Read = spider.Read(stream);
      if (stream) got.Bytes = stream->Bytes();
      out.push_back(std::move(got));
    }
    return out;
  }
  fs::path dir_;
  TTestConf conf_;
};

const char kPage[] =
    "From: <Saved by a browser>\r\n"
    "Subject: A saved page\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; type=\"text/html\"; boundary=\"----=_NextPart_01\"\r\n"
    "\r\n"
    "This is a multi-part message in MIME format.\r\n"
    "\r\n"
    "------=_NextPart_01\r\n"
    "Content-Type: text/html; charset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://example.org/dir/page.html?session=1\r\n"
    "\r\n"
    "<html><body>Gr=FC=DFe from the m=\r\n"
    "ht page</body></html>\r\n"
    "------=_NextPart_01\r\n"
    "Content-Type: image/gif\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://example.org/img/pic.gif\r\n"
    "\r\n"
    "R0lGODlhAQABAAAAACw=\r\n"
    "------=_NextPart_01\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Location: ../../etc/notes.txt\r\n"
    "\r\n"
    "nested plain words\r\n"
    "--inner\r\n"
    "Content-Type: text/css\r\n"
    "Content-Location: http://example.org/..\r\n"
    "\r\n"
    "body { color: red }\r\n"
    "--inner--\r\n"
    "------=_NextPart_01--\r\n";

TEST_F(MhtSpiderTest, EveryLeafPartIsAnEntryNamedByItsLocation) {
  const std::string path = Put("page.mht", kPage);
  const auto got = ReadAll(path, {".html", ".gif", ".txt", ".css"});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Name, "/page.html");
  EXPECT_TRUE(got[0].Read);
  EXPECT_EQ(got[0].Bytes,
            "<html><body>Gr\xC3\xBC\xC3\x9F"
            "e from the mht page</body></html>");
  EXPECT_EQ(got[0].Size, static_cast<int64_t>(got[0].Bytes.size()));
  EXPECT_EQ(got[1].Name, "/pic.gif");
  EXPECT_FALSE(got[1].Read);  // not a text part
  EXPECT_EQ(got[2].Name, "/notes.txt");
  EXPECT_EQ(got[2].Bytes.substr(0, 18), "nested plain words");
  EXPECT_EQ(got[3].Name, "/file.css");  // ".." is no name
  for (const TGot& g : got) EXPECT_EQ(g.Date, got[0].Date);

  // Only parts with a wanted extension are given.
  const auto html = ReadAll(path, {".html"});
  ASSERT_EQ(html.size(), 1u);
  EXPECT_EQ(html[0].Name, "/page.html");
  // And ".mhtml" is a saved page too.
  EXPECT_EQ(ReadAll(Put("page.mhtml", kPage), {".html"}).size(), 1u);
}

TEST_F(MhtSpiderTest, ASinglePartPageIsOneEntry) {
  const auto got = ReadAll(
      Put("one.mht", "Subject: single\r\nContent-Type: text/html\r\n\r\n<p>only part</p>\r\n"),
      {".html"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "/file.html");
  EXPECT_NE(got[0].Bytes.find("only part"), std::string::npos);
}

TEST_F(MhtSpiderTest, DamagedPagesEndTheContainerOnly) {
  TMyArchSpider spider(&conf_);
  TSpiderFile doc;
  // Empty, binary noise, and a page cut in the middle of a base64 part with
  // its boundary never closed: none of them throws, and the reader serves
  // the next container as usual.
  std::string cut(kPage, sizeof kPage - 1);
  cut.resize(cut.find("R0lGOD") + 3);
  std::string noise;
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) & 0xFF);
  for (const std::string& bytes : {std::string(), noise, cut}) {
    const std::string path = Put("bad.mht", bytes);
    for (bool more = spider.Start(path, {".html", ".gif"}, doc); more; more = spider.GoNext(doc)) {
      std::unique_ptr<TMemoryStream> stream;
      spider.Read(stream);
    }
    spider.Finish();
  }
  const auto got = ReadAll(Put("good.mht", kPage), {".html"});
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(ReadAll(dir_.string() + "/missing.mht", {".html"}).empty());
}

}  // namespace
