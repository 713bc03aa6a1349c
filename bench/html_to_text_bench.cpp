// HtmlToText throughput over real pages: the .html files under
// DESKSEEK_BENCH_HTML (default /tmp/corpus/html, the html corpus of
// compare.sh), in path order, up to 32 MB, each page filtered on its own
// into one output buffer kept from page to page, as the crawler does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "engine/words/text_filters.h"

namespace {

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = [] {
    namespace fs = std::filesystem;
    const char* env = std::getenv("DESKSEEK_BENCH_HTML");
    const fs::path root = env ? env : "/tmp/corpus/html";
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".html") paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> read;
    size_t bytes = 0;
    for (const fs::path& p : paths) {
      if (bytes >= (size_t{32} << 20)) break;
      std::ifstream in(p, std::ios::binary);
      read.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      bytes += read.back().size();
    }
    return read;
  }();
  return pages;
}

void BM_HtmlToTextPages(benchmark::State& state) {
  const auto& pages = Pages();
  if (pages.empty()) {
    state.SkipWithError("no .html files (set DESKSEEK_BENCH_HTML)");
    return;
  }
  int64_t bytes = 0;
  for (const std::string& p : pages) bytes += static_cast<int64_t>(p.size());
  std::string text;
  for (auto _ : state) {
    size_t out = 0;
    for (const std::string& p : pages) {
      HtmlToText(nullptr, p, text);
      out += text.size();
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pages.size()));
}
BENCHMARK(BM_HtmlToTextPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
