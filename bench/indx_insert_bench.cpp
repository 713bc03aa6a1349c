// Insertion throughput of the index store: a generated corpus of plain-text
// documents (about 4,300 bytes each, words drawn from a 150,000-word
// vocabulary with a skewed distribution) is inserted into a new index "1"
// in update mode, with the merges and joins that memory limits and the join
// rule bring, and a final save. Reports documents and MB of text per second
// (saves and joins included) and the size of the index files against the
// text. DESKSEEK_BENCH_DOCS sets the number of documents (default 52,000,
// about 220 MB of text).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/indx/indx.h"

namespace {

std::vector<std::string> MakeVocabulary(size_t n) {
  std::mt19937 rng(7);
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> v;
  v.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    size_t len = 3 + rng() % 9;
    std::string w;
    for (size_t k = 0; k < len; ++k) w.push_back(letters[rng() % 26]);
    v.push_back(w + std::to_string(i % 97));
  }
  return v;
}

std::vector<std::string> MakeCorpus(size_t docs, const std::vector<std::string>& vocab) {
  std::mt19937 rng(11);
  std::vector<std::string> out(docs);
  for (size_t d = 0; d < docs; ++d) {
    std::string& t = out[d];
    t.reserve(4600);
    while (t.size() < 4300) {
      // Skewed choice: small indexes (common words) come up far more often.
      double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
      size_t idx = static_cast<size_t>(u * u * u * static_cast<double>(vocab.size()));
      t += vocab[idx];
      t += (rng() % 12 == 0) ? ".\n" : " ";
    }
  }
  return out;
}

uint64_t FolderBytes(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

void BM_InsertCorpus(benchmark::State& state) {
  size_t docs = 52000;
  if (const char* env = std::getenv("DESKSEEK_BENCH_DOCS")) docs = std::strtoul(env, nullptr, 10);
  const auto vocab = MakeVocabulary(150000);
  const auto corpus = MakeCorpus(docs, vocab);
  uint64_t text_bytes = 0;
  for (const auto& t : corpus) text_bytes += t.size();

  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("deskseek-bench-" + std::to_string(getpid()));
  for (auto _ : state) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    TIndxConfBase conf;
    conf.IndexDir = dir.string() + "/";
    TINDX indx(&conf);
    indx.Store().SetLivePossible(true);
    TINDX::TOpenOptions options;
    options.CreateHeader = true;
    if (!indx.Open("1", 3, options)) {
      state.SkipWithError("cannot create the index");
      return;
    }
    TSpiderFile doc;
    doc.Category = icDocuments;
    doc.Format = ifPlainText;
    for (size_t i = 0; i < corpus.size(); ++i) {
      doc.Path =
          "/home/user/corpus/d" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".txt";
      doc.Text = corpus[i];
      doc.Size = static_cast<int64_t>(doc.Text.size());
      doc.Date = 45000.0 + static_cast<double>(i) / 100.0;
      if (!indx.PROC_INSERT_DOC(nullptr, doc, -1)) {
        state.SkipWithError("insertion failed");
        return;
      }
    }
    bool dropped = false;
    if (!indx.TO_FILE_FROM_MEM(nullptr, false, false) ||
        !indx.Store().SearchDocsToFile(true, dropped)) {
      state.SkipWithError("final save failed");
      return;
    }
    state.counters["merges"] = indx.Store().GetJoinCounters().hist_count;
    state.counters["joins"] = indx.Store().GetJoinCounters().historyjointcount > 0
                                  ? indx.Store().GetJoinCounters().historyjointcount - 1
                                  : 0;
    indx.Store().New_Indx_Close_Files(true);
    uint64_t index_bytes = FolderBytes(dir);
    state.counters["index_MB"] = static_cast<double>(index_bytes) / 1e6;
    state.counters["index_to_text"] =
        static_cast<double>(index_bytes) / static_cast<double>(text_bytes);
  }
  state.counters["docs"] = static_cast<double>(corpus.size());
  state.counters["text_MB"] = static_cast<double>(text_bytes) / 1e6;
  state.counters["docs_per_s"] = benchmark::Counter(
      static_cast<double>(corpus.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["text_MB_per_s"] = benchmark::Counter(
      static_cast<double>(text_bytes) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_InsertCorpus)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
