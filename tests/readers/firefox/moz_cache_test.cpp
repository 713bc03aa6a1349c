// The caches of a Firefox profile made here: the old disk cache (map,
// block files, separate files, names in any case, either byte order) and
// the current "cache2" entries. A page is found by its address only, an
// entry with a Content-Length is found and read within its blocks, gzip
// bodies are inflated in memory within the caller's limit (no body when
// damaged), and the content type comes with the body.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/common/crc_32.h"
#include "readers/firefox/moz_cache2.h"
#include "readers/firefox/moz_disk_cache.h"
#include "readers/firefox/moz_hist_data.h"
#include "test_support/firefox_builders.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

std::string Head(const std::string& Type, const std::string& Extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + Type + "\r\n" + Extra;
}

// Two addresses with the same checksum (found once by trying random ones).
constexpr const char* kStoredUrl = "http://example.com/guszrictzu";
constexpr const char* kSameChecksumUrl = "http://example.com/kpgfslzdni";

class MozCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = tmp_.str() + "profile";
    cache_ = profile_ + "/Cache";
    temp_ = tmp_.str() + "temp";
    std::filesystem::create_directories(cache_);
    std::filesystem::create_directories(temp_);
    WriteTestFile(profile_ + "/history.dat",
                  "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> (82=URL)>\n"
                  "{1:^80 {(k^81:c)(s=9)} [1(^82=http://a/)]}\n");
  }

  // Reads the cache through the history reader and gives URL's page.
  bool Read(const std::string& Url, TMozCachedPage& Page, int64_t Limit = 1 << 20) {
    TMozHistData hist(temp_);
    hist.UseProfile(profile_);
    std::string url, title;
    TDateTime date = 0;
    hist.Start(url, title, date);
    return hist.ReadCache(Url, Page, Limit);
  }

  TempDir tmp_;
  std::string profile_, cache_, temp_;
};

}  // namespace

TEST(MozCacheMetaTest, TheContentTypeIsCheckedWhenAContentLengthIsGiven) {
  const struct {
    std::string head;
    bool accepted;
    int64_t length;
  } cases[] = {
      {"Content-Type: text/xml\r\nContent-Length: 10\r\n", true, 10},
      {"Content-Type: TEXT/HTML; charset=utf-8\r\nContent-Length: 10\r\n", true, 10},
      {"Content-Type: application/pdf\r\nContent-Length: 10\r\n", true, 10},
      {"Content-Type: image/png\r\nContent-Length: 10\r\n", false, 10},
      {"Content-Type: image/png\r\n", true, -1},
      {"Content-Type: image/png\r\nContent-Length: many\r\n", true, -1},
      {"Content-Length: 10\r\n", false, 10},
  };
  for (const auto& c : cases) {
    TMozCacheMeta meta;
    EXPECT_EQ(CheckMozCacheMeta(OldCacheMeta("http://x/", c.head), meta), c.accepted) << c.head;
    if (c.accepted) {
      EXPECT_EQ(meta.URL, "http://x/");
      EXPECT_EQ(meta.ContentLength, c.length) << c.head;
    }
  }
  TMozCacheMeta meta;
  EXPECT_FALSE(CheckMozCacheMeta(std::string("HTTP:  ") + std::string(1, '\0'), meta));
  EXPECT_FALSE(CheckMozCacheMeta("no key here", meta));
}

// A page is found by its address: another address with the same checksum
// finds nothing.
TEST_F(MozCacheTest, APageIsFoundByItsAddressNotByItsChecksum) {
  const std::string stored = kStoredUrl, other = kSameChecksumUrl;
  ASSERT_EQ(StringCrc32(stored), StringCrc32(other));
  std::string block1;
  PutBlocks(block1, 256, 0, OldCacheMeta(stored, Head("text/html")));
  PutBlocks(block1, 256, 1, "<html>stored page</html>");
  WriteTestFile(cache_ + "/_CACHE_001_", block1);
  WriteTestFile(
      cache_ + "/_CACHE_MAP_",
      CacheMap({{StringCrc32(stored), CacheLocation(1, 1, 1), CacheLocation(1, 1, 0)}}, false));
  TMozCachedPage page;
  EXPECT_FALSE(Read(other, page));
  ASSERT_TRUE(Read(stored, page));
  EXPECT_EQ(page.Body.substr(0, 24), "<html>stored page</html>");
  EXPECT_EQ(page.ContentType, "text/html");
}

// An entry with a Content-Length is found (separate file named by its
// generation, not by the length) and read no further than its length and
// its blocks.
TEST_F(MozCacheTest, ContentLengthAndFileGenerationAreKeptApart) {
  std::string block1, block2;
  // A 300-byte page in one 1,024-byte block whose length says 5,000 bytes,
  // with another page's bytes right after its block.
  const std::string page_a(300, 'a');
  PutBlocks(block1, 256, 0,
            OldCacheMeta("http://a.example/", Head("text/html", "Content-Length: 5000\r\n")));
  PutBlocks(block2, 1024, 0, page_a);
  PutBlocks(block2, 1024, 1, std::string(1024, 'N'));
  // A separate page: generation 0x2A, Content-Length 7.
  PutBlocks(block1, 256, 1,
            OldCacheMeta("http://b.example/", Head("text/plain", "Content-Length: 7\r\n")));
  WriteTestFile(cache_ + "/00ABCDEFd2A", "sevenXXtrailing");
  // Names in any letter case.
  WriteTestFile(cache_ + "/_cache_001_", block1);
  WriteTestFile(cache_ + "/_Cache_002_", block2);
  WriteTestFile(cache_ + "/_cache_map_",
                CacheMap({{1, CacheLocation(2, 1, 0), CacheLocation(1, 1, 0)},
                          {0x00ABCDEF, CacheLocation(0, 1, 0x2A), CacheLocation(1, 1, 1)}},
                         false));
  TMozCachedPage page;
  ASSERT_TRUE(Read("http://a.example/", page));
  EXPECT_EQ(page.Body.size(), 1024u);
  EXPECT_EQ(page.Body.find('N'), std::string::npos);
  ASSERT_TRUE(Read("http://b.example/", page));
  EXPECT_EQ(page.Body, "sevenXX");
  EXPECT_EQ(page.ContentType, "text/plain");
}

// The map as Firefox writes it, big-endian, is read as well as the
// little-endian one; the debug list names each entry.
TEST_F(MozCacheTest, TheMapIsReadInTheByteOrderItsHeaderIsSaneIn) {
  for (const bool big : {false, true}) {
    std::string block3;
    PutBlocks(block3, 4096, 0, OldCacheMeta("http://order/", Head("text/html")));
    PutBlocks(block3, 4096, 1, "ordered body");
    WriteTestFile(cache_ + "/_CACHE_003_", block3);
    WriteTestFile(cache_ + "/_CACHE_MAP_",
                  CacheMap({{7, CacheLocation(3, 1, 1), CacheLocation(3, 1, 0)}}, big));
    TMozDiskCache disk;
    std::vector<std::string> log;
    ASSERT_TRUE(disk.Load(cache_, &log));
    EXPECT_EQ(disk.BigEndian(), big);
    ASSERT_EQ(disk.Count(), 1u) << big;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "1 URL=http://order/,sep_file=3,begin=4096,length=4096");
    TMozCachedPage page;
    ASSERT_TRUE(Read("http://order/", page)) << big;
    EXPECT_EQ(page.Body.substr(0, 12), "ordered body");
  }
}

// gzip bodies are inflated in memory within the limit; a damaged one gives
// no body (and never the page read before it).
TEST_F(MozCacheTest, GzipBodiesAreInflatedInMemoryWithinTheLimit) {
  const std::string plain = "<html>" + std::string(3000, 'z') + "</html>";
  const std::string packed = GzipBytes(plain);
  std::string damaged = packed;
  damaged[damaged.size() / 2] ^= 0x55;
  damaged[damaged.size() / 2 + 1] ^= 0x55;
  std::string block1;
  const std::string gz = "Content-Encoding: gzip\r\n";
  PutBlocks(block1, 256, 0, OldCacheMeta("http://gz/", Head("text/html", gz)));
  PutBlocks(block1, 256, 1, OldCacheMeta("http://bad/", Head("text/html", gz)));
  WriteTestFile(cache_ + "/_CACHE_001_", block1);
  WriteTestFile(cache_ + "/AAAAAAAAd01", packed);
  WriteTestFile(cache_ + "/BBBBBBBBd01", damaged);
  WriteTestFile(cache_ + "/_CACHE_MAP_",
                CacheMap({{0xAAAAAAAA, CacheLocation(0, 1, 1), CacheLocation(1, 1, 0)},
                          {0xBBBBBBBB, CacheLocation(0, 1, 1), CacheLocation(1, 1, 1)}},
                         false));
  TMozCachedPage page;
  ASSERT_TRUE(Read("http://gz/", page));
  EXPECT_EQ(page.Body, plain);
  ASSERT_TRUE(Read("http://gz/", page, 100));
  EXPECT_EQ(page.Body, plain.substr(0, 100));
  EXPECT_FALSE(Read("http://bad/", page));
  EXPECT_TRUE(page.Body.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_ + "/mozgzipcon"));
}

// The current cache (entry versions 3 and 4): entries in the profile's
// cache folder under $XDG_CACHE_HOME, found by the address after the key's tags; a redirect
// and a body in an encoding that cannot be undone are no pages.
TEST_F(MozCacheTest, Cache2EntriesGiveTheirBodiesByAddress) {
  const std::string xdg = tmp_.str() + "xdgcache";
  MailEnvGuard env(tmp_.str() + "home", tmp_.str() + "registry");
  env.Set("XDG_CACHE_HOME", xdg);
  const std::string entries = xdg + "/mozilla/firefox/profile/cache2/entries";
  const std::string pdf = "%PDF-1.4 body";
  WriteTestFile(entries + "/1111111111111111111111111111111111111111",
                Cache2Entry("a,:https://example.org/doc.pdf", pdf,
                            {{"request-method", "GET"},
                             {"response-head", Head("application/pdf")},
                             {"net-response-time-onstart", "10"}},
                            4));
  const std::string html = "<html><title>Zipped</title></html>";
  WriteTestFile(entries + "/2222222222222222222222222222222222222222",
                Cache2Entry("O^partitionKey=%28https%2Cexample.org%29,a,:https://example.org/",
                            GzipBytes(html) + "ALTDATA",
                            {{"response-head",
                              Head("text/html; charset=utf-8", "Content-Encoding: gzip\r\n")},
                             {"alt-data", "1;" + std::to_string(GzipBytes(html).size()) +
                                              ",javascript/moz-script-bytecode"}}));
  WriteTestFile(entries + "/3333333333333333333333333333333333333333",
                Cache2Entry(":http://moved.example/", "",
                            {{"response-head", "HTTP/1.1 301 Moved\r\nLocation: /x\r\n"}}));
  WriteTestFile(entries + "/4444444444444444444444444444444444444444",
                Cache2Entry(":http://br.example/", "brotli",
                            {{"response-head", Head("text/html", "Content-Encoding: br\r\n")}}));
  WriteTestFile(entries + "/5555555555555555555555555555555555555555", "short");
  TMozCachedPage page;
  ASSERT_TRUE(Read("https://example.org/doc.pdf", page));
  EXPECT_EQ(page.Body, pdf);
  EXPECT_EQ(page.ContentType, "application/pdf");
  ASSERT_TRUE(Read("https://example.org/", page));
  EXPECT_EQ(page.Body, html);
  EXPECT_EQ(page.ContentType, "text/html");
  EXPECT_FALSE(Read("http://moved.example/", page));
  EXPECT_FALSE(Read("http://br.example/", page));
}
