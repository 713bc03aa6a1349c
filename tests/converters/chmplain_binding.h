// Test helpers for libchmplain.so: binds the four exports from the built
// install folder through platform::DynLib, as the program does, and walks a
// CHM file page by page into memory with a bound on the number of calls, so
// that a walk that would never end fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converters/chmplain/chmplain.h"
#include "platform/dyn_lib.h"

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ChmFixture(const std::string& name) {
  return std::string(DESKSEEK_FIXTURES) + "/chm/" + name;
}

struct ChmPage {
  std::string path;
  int32_t size = 0;
  std::string content;  // what read wrote
  int32_t read_result = 0;
};

class ChmPlainLibrary {
 public:
  bool Bind() {
    if (!lib_.Open(std::string(DESKSEEK_BIN_DIR) + "/libchmplain.so")) return false;
    start = lib_.Function<chmplain::ChmStartFn>(chmplain::kChmStartName);
    gonext = lib_.Function<chmplain::ChmGoNextFn>(chmplain::kChmGoNextName);
    read = lib_.Function<chmplain::ChmReadFn>(chmplain::kChmReadName);
    finish = lib_.Function<chmplain::ChmFinishFn>(chmplain::kChmFinishName);
    return start && gonext && read && finish;
  }
  const std::string& Error() const { return lib_.Error(); }

  // Starts on chm_path and collects every wanted page; each page is read
  // into out_path and kept when read_pages. At most max_calls calls of
  // start and next; *ended tells whether the walk reached its empty text.
  std::vector<ChmPage> Walk(const std::string& chm_path, const std::string& ext_list,
                            const std::string& out_path, bool read_pages = true,
                            bool* ended = nullptr, int max_calls = 5000) {
    std::vector<ChmPage> pages;
    int32_t size = -1;
    const char* path = start("/tmp/", ext_list.c_str(), chm_path.c_str(), &size);
    bool reached_end = false;
    for (int call = 1; call <= max_calls; ++call) {
      if (!path || !*path) {
        EXPECT_EQ(size, 0) << "the size of an empty text";
        reached_end = true;
        break;
      }
      ChmPage page;
      page.path = path;
      page.size = size;
      if (read_pages) {
        page.read_result = read(out_path.c_str());
        page.content = ReadFileBytes(out_path);
      }
      pages.push_back(std::move(page));
      size = -1;
      path = gonext(&size);
    }
    if (ended) *ended = reached_end;
    EXPECT_TRUE(reached_end) << "the walk of " << chm_path << " did not end";
    finish();
    return pages;
  }

  chmplain::ChmStartFn start = nullptr;
  chmplain::ChmGoNextFn gonext = nullptr;
  chmplain::ChmReadFn read = nullptr;
  chmplain::ChmFinishFn finish = nullptr;

 private:
  platform::DynLib lib_;
};
