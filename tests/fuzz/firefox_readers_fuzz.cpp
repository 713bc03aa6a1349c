// firefox_readers_fuzz: arbitrary bytes through the Firefox readers' parsers.
// The first byte picks the reader, the rest is its input: 0 the Mork
// scanner of history.dat (every row to the end, dictionary values kept in
// memory), 1 the bookmarks.html walk, 2 the old disk cache's metadata
// check and map header, 3 a cache2 entry's metadata (the next 4 bytes give
// the body's length), 4 the bounded gzip inflate. A crash, a hang, a scan
// that does not move on, or a result past its bound is a finding.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it), one input of
// each kind is written there once.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "readers/firefox/mork_scanner.h"
#include "readers/firefox/moz_bookmarks_html.h"
#include "readers/firefox/moz_cache2.h"
#include "readers/firefox/moz_disk_cache.h"
#include "readers/firefox/moz_files.h"
#include "test_support/firefox_builders.h"

namespace {

class MapStore final : public TMorkValueStore {
 public:
  bool Put(uint64_t Id, std::string_view Value) override {
    values_[Id] = std::string(Value);
    return true;
  }
  bool Get(uint64_t Id, std::string& Value) override {
    const auto it = values_.find(Id);
    if (it == values_.end()) return false;
    Value = it->second;
    return true;
  }

 private:
  std::map<uint64_t, std::string> values_;
};

void WriteSeed(const std::string& Dir, const std::string& Name, char Kind,
               const std::string& Bytes) {
  std::ofstream(Dir + "/" + Name, std::ios::binary) << Kind << Bytes;
}

void WriteSeeds() {
  const char* dir = std::getenv("FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  WriteSeed(dir, "mork", '\0',
            "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> (82=URL)>\n"
            "<(A3=T$00e$00s$00t$00)>{1:^80 {(k^81:c)(s=9)}\n"
            " [1(^82=http://a/\\)x)(^84=1136073600000000)(^87^A3)]}\n"
            "@$${2{@[2(^82=http://b/)]@$$}2}@\n");
  WriteSeed(dir, "bookmarks", '\1',
            "<DL><p><DT><H3>A</H3><DL><p><DT><A HREF=\"http://b/\" ADD_DATE=\"1\">B</A>"
            "<DT><HR></DL><p></DL>");
  WriteSeed(dir, "meta", '\2',
            OldCacheMeta("http://x/",
                         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                         "Content-Length: 10\r\nContent-Encoding: gzip\r\n"));
  std::string entry = Cache2Entry("a,:https://x/", "body",
                                  {{"response-head",
                                    "HTTP/1.1 200 OK\r\nContent-Type: "
                                    "text/html\r\n"},
                                   {"alt-data", "1;2,x"}});
  entry.resize(entry.size() - 4);
  WriteSeed(dir, "cache2", '\3', std::string("\0\0\0\4", 4) + entry.substr(4));
  WriteSeed(dir, "gzip", '\4', GzipBytes("<html>zipped</html>"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  WriteSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      MapStore store;
      TMorkScanner scanner(PrepareMorkText(input), store);
      TMorkRow row;
      size_t rows = 0;
      while (scanner.Next(row) == TMorkScanner::TStep::Row) {
        // Each row takes at least its "[" and "]".
        if (++rows > input.size()) std::abort();
      }
      (void)DecodeMorkValue(input);
      break;
    }
    case 1: {
      TMozBookmarksHtml walk{std::string(input)};
      TMozBookmark bookmark;
      size_t items = 0;
      while (walk.Next(bookmark))
        if (++items > input.size()) std::abort();
      break;
    }
    case 2: {
      TMozCacheMeta meta;
      if (CheckMozCacheMeta(input, meta) && meta.URL.empty()) std::abort();
      (void)MozCacheMapBigEndian(input);
      break;
    }
    case 3: {
      if (input.size() < 4) break;
      int64_t body = 0;
      for (int i = 0; i < 4; ++i) body = body << 8 | static_cast<unsigned char>(input[i]);
      TMozCache2Entry entry;
      if (ParseMozCache2Meta(input.substr(4), body, entry) && entry.BodyLength > body) std::abort();
      break;
    }
    case 4: {
      std::string body;
      if (mozfiles::InflateBounded(input, 4096, body) && body.size() > 4096) std::abort();
      break;
    }
  }
  return 0;
}
