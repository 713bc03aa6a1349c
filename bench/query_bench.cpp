// Query latency over a realistic index: 52,000 documents (DESKSEEK_BENCH_DOCS
// sets another number) built from Debian's own text files (those of
// bench/real_text.h, see PoolWords): each document is a few runs of
// consecutive words taken at random places of that text, 1,500 to 8,000
// bytes long, dated over about 520 days; every tenth one is a mail item
// whose sender comes from a small, skewed list of names. The index is built
// once and kept in a folder under /tmp named by kCorpusVersion and the
// document count, and reused by later runs while its completion marker is
// there.
//
// The query words are chosen by their document frequency in the built index
// (printed at start and given as counters), so "frequent" and "rare" are
// what the index says. Measured, each through the whole search on one
// connection (parse, word lookup, evaluation, weights, the weight sort):
// a frequent word, a rare word, AND and OR of two words, a word AND NOT
// another, a sender criterion with a date range; then the snippets of the
// first 20 hits of the AND query, and the weight sort of the frequent word's
// whole result.
//
// Run with --benchmark_repetitions=N and read the median aggregates, e.g.
//   query_bench --benchmark_repetitions=7 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/real_text.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/common/search_date_range.h"
#include "engine/indx/indx.h"
#include "engine/readback/doc_read_back.h"
#include "engine/readback/doc_view.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_term.h"
#include "engine/search/result_sort.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "engine/store/stored_names.h"
#include "platform/utf8.h"

namespace {

namespace fs = std::filesystem;

// Change when the corpus or the index format changes: a new name means a new
// cached index.
constexpr const char* kCorpusVersion = "qbench-v2";
constexpr const char* kCompleteMarker = "complete";
constexpr double kFirstDate = 45000.0;  // the date of document 0
constexpr double kDaysPerDoc = 0.01;

const char* const kSenders[] = {
    "Ann Smith",    "Bob Jones",    "Carla Diaz",  "Dmitri Petrov", "Eva Novak",
    "Farid Haddad", "Grace Lee",    "Hugo Martin", "Ines Costa",    "Jonas Berg",
    "Kiri Tane",    "Lena Fischer", "Marco Rossi", "Nora Quinn",    "Oskar Lind",
    "Priya Nair",   "Quentin Roy",  "Rosa Ortiz",  "Sven Olsen",    "Tara Walsh",
};

// The words the documents are made of: those of Debian's text files
// (bench_text::TextFiles), each distinct file once and at most 64 KB of it,
// so that the few huge file lists among them (the same 2 MB copyright file
// of every Boost library) do not make up most of the text.
const std::vector<std::string_view>& PoolWords() {
  static const std::string text = [] {
    constexpr size_t kPerFile = 64u << 10, kTotal = 24u << 20;
    std::string all;
    std::unordered_set<size_t> seen;
    for (const fs::path& path : bench_text::TextFiles()) {
      if (all.size() >= kTotal) break;
      std::ifstream in(path, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!seen.insert(std::hash<std::string>()(content)).second) continue;
      if (content.size() > kPerFile) {
        const size_t line_end = content.rfind('\n', kPerFile);
        content.resize(line_end == std::string::npos ? kPerFile : line_end + 1);
      }
      all += platform::ToUtf8Guess(content);
      all += '\n';
    }
    std::fprintf(stderr, "word pool: %zu bytes of text from %zu distinct files\n", all.size(),
                 seen.size());
    return all;
  }();
  static const std::vector<std::string_view> words = bench_text::SplitWords(text);
  return words;
}

size_t CorpusDocs() {
  if (const char* env = std::getenv("DESKSEEK_BENCH_DOCS")) {
    const unsigned long n = std::strtoul(env, nullptr, 10);
    if (n > 0) return n;
  }
  return 52000;
}

// Document n of the corpus: deterministic for a given real text.
TSpiderFile MakeDoc(size_t n, const std::vector<std::string_view>& words, std::mt19937& rng) {
  TSpiderFile doc;
  const size_t target = 1500 + rng() % 6500;
  std::string& t = doc.Text;
  t.reserve(target + 200);
  size_t in_line = 0;
  while (t.size() < target) {
    size_t at = rng() % words.size();
    const size_t run = 40 + rng() % 160;
    for (size_t k = 0; k < run && t.size() < target; ++k, ++at) {
      if (at >= words.size()) at = 0;
      t += words[at];
      t += (++in_line % 12 == 0) ? '\n' : ' ';
    }
    t += "\n\n";
  }
  doc.Size = static_cast<int64_t>(t.size());
  doc.Date = kFirstDate + static_cast<double>(n) * kDaysPerDoc;
  doc.BodyRead = true;
  if (n % 10 == 9) {
    // Skewed choice of the sender: the first names come up far more often.
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    const size_t s = static_cast<size_t>(u * u * static_cast<double>(std::size(kSenders)));
    std::string subject;
    for (size_t k = 0, at = rng() % words.size(); k < 6 && at < words.size(); ++k, ++at) {
      if (!subject.empty()) subject += ' ';
      subject += words[at];
    }
    doc.Category = icMail;
    doc.Format = ifThunderbird;
    doc.Title = MakeMailTitle(false, ifThunderbird, subject);
    doc.Key = std::to_string(n);
    doc.SenderName = kSenders[s];
    doc.SenderAddress = platform::LowerKeepLength(kSenders[s]);
    std::replace(doc.SenderAddress.begin(), doc.SenderAddress.end(), ' ', '.');
    doc.SenderAddress += "@example.org";
    doc.Recipients = "me@example.org";
    doc.MailFolder = "Inbox";
    doc.Path = "/home/user/.thunderbird/mail/Inbox";
  } else {
    doc.Category = icDocuments;
    doc.Format = ifPlainText;
    doc.Path =
        "/home/user/docs/d" + std::to_string(n / 1000) + "/file" + std::to_string(n) + ".txt";
  }
  return doc;
}

bool BuildIndex(const fs::path& dir, size_t docs) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  fs::permissions(dir, fs::perms::owner_all, ec);
  TIndxConfBase conf;
  conf.IndexDir = dir.string() + "/";
  TINDX indx(&conf);
  TINDX::TOpenOptions options;
  options.CreateHeader = true;
  if (!indx.Open("1", 3, options)) return false;
  const auto& words = PoolWords();
  if (words.empty()) return false;
  std::mt19937 rng(20240611);
  for (size_t n = 0; n < docs; ++n) {
    TSpiderFile doc = MakeDoc(n, words, rng);
    if (!indx.PROC_INSERT_DOC(nullptr, doc, -1)) {
      std::fprintf(stderr, "insertion of document %zu failed\n", n);
      return false;
    }
  }
  bool dropped = false;
  if (!indx.TO_FILE_FROM_MEM(nullptr, false, false) ||
      !indx.Store().SearchDocsToFile(true, dropped))
    return false;
  indx.Store().New_Indx_Close_Files(true);
  std::ofstream(dir / kCompleteMarker) << kCorpusVersion << "\n";
  return true;
}

// The words a benchmark searches for, with their document counts.
struct TChosenWord {
  std::string Word;
  int32_t Docs = 0;
};

struct TBenchIndex {
  TIndxConfBase Conf;
  std::unique_ptr<TINDX> Indx;
  std::string ConnId;
  int32_t LiveDocs = 0;
  TChosenWord Frequent, Rare, AndA, AndB, OrA, OrB, NotWord;
  std::string Sender;  // a sender name word
  int32_t SenderDocs = 0;
  TSearchDateRange Range;
  bool Ok = false;
};

int32_t DocCountOf(TINDX& indx, TIndx_Search* conn, std::string_view word, int32_t field) {
  int kind = 0, count = 0;
  bool stop = false;
  std::string normal;
  TQueryTerm t;
  t.Field = field;
  t.WordId = indx.Store().GetIspell().GetWordId(word, field, kind, count, stop, normal);
  if (t.WordId == 0 || !indx.New_Search_WORD_DOCS(conn, t, false)) return 0;
  const int32_t n = t.Docs->Count();
  indx.ResetTerm(t);
  return n;
}

// Picks the query words by document frequency: candidates are plain ASCII
// words of four letters or more, by their count in the real text (the most
// common ones, and a spread of the rest); their document counts come from
// the index itself.
void ChooseWords(TBenchIndex& b) {
  std::unordered_map<std::string, int> counts;
  for (std::string_view w : PoolWords()) {
    if (w.size() < 4 || w.size() > 20) continue;
    if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
    ++counts[std::string(w)];
  }
  std::vector<std::pair<int, std::string>> ranked;
  for (auto& [w, n] : counts) ranked.emplace_back(-n, w);
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> candidates;
  for (size_t i = 0; i < ranked.size(); ++i)
    if (i < 400 || i % 7 == 0) candidates.push_back(ranked[i].second);

  auto conn = b.Indx->GetOrOpenConnection("", "", nullptr, nullptr);
  b.LiveDocs = b.Indx->Store().GetLiveDocCount(conn.get());
  std::vector<TChosenWord> measured;
  std::unordered_map<int32_t, bool> seen_ids;  // one word per normal form
  for (const std::string& w : candidates) {
    int kind = 0, count = 0;
    bool stop = false;
    std::string normal;
    const int32_t id = b.Indx->Store().GetIspell().GetWordId(w, 0, kind, count, stop, normal);
    if (id == 0 || seen_ids[id]) continue;
    seen_ids[id] = true;
    const int32_t df = DocCountOf(*b.Indx, conn.get(), w, 0);
    if (df > 0) measured.push_back({w, df});
  }
  b.Sender = "ann";  // the first word of the commonest sender's name
  b.SenderDocs = DocCountOf(*b.Indx, conn.get(), b.Sender, fldSender);
  auto nearest = [&](double wanted, const std::vector<std::string>& avoid) {
    TChosenWord best;
    double best_gap = 1e300;
    for (const TChosenWord& c : measured) {
      if (std::find(avoid.begin(), avoid.end(), c.Word) != avoid.end()) continue;
      const double gap = std::fabs(std::log(c.Docs / wanted));
      if (gap < best_gap) best_gap = gap, best = c;
    }
    return best;
  };
  b.Indx->CloseSearchConnection("", conn, nullptr);
  if (measured.empty()) return;
  const double n = b.LiveDocs;
  b.Frequent = *std::max_element(measured.begin(), measured.end(),
                                 [](const auto& x, const auto& y) { return x.Docs < y.Docs; });
  b.Rare = nearest(12, {});
  b.AndA = nearest(0.30 * n, {b.Frequent.Word});
  b.AndB = nearest(0.20 * n, {b.Frequent.Word, b.AndA.Word});
  b.OrA = nearest(0.10 * n, {b.Frequent.Word, b.AndA.Word, b.AndB.Word});
  b.OrB = nearest(0.05 * n, {b.Frequent.Word, b.AndA.Word, b.AndB.Word, b.OrA.Word});
  b.NotWord = b.OrA;

  // The middle third of the documents' dates.
  const double last = kFirstDate + kDaysPerDoc * static_cast<double>(CorpusDocs());
  b.Range.From = kFirstDate + (last - kFirstDate) / 3.0;
  b.Range.To = kFirstDate + 2.0 * (last - kFirstDate) / 3.0;
  b.Range.Active = true;

  std::fprintf(stderr,
               "index: %d live documents\n"
               "frequent %s (%d docs), rare %s (%d), AND %s (%d) %s (%d), OR %s (%d) %s (%d),\n"
               "NOT %s, sender %s (%d mails in all)\n",
               b.LiveDocs, b.Frequent.Word.c_str(), b.Frequent.Docs, b.Rare.Word.c_str(),
               b.Rare.Docs, b.AndA.Word.c_str(), b.AndA.Docs, b.AndB.Word.c_str(), b.AndB.Docs,
               b.OrA.Word.c_str(), b.OrA.Docs, b.OrB.Word.c_str(), b.OrB.Docs,
               b.NotWord.Word.c_str(), b.Sender.c_str(), b.SenderDocs);
}

std::unique_ptr<TBenchIndex> OpenBenchIndex() {
  auto owner = std::make_unique<TBenchIndex>();
  TBenchIndex& r = *owner;
  const size_t docs = CorpusDocs();
  const fs::path dir = fs::temp_directory_path() /
                       ("deskseek-" + std::string(kCorpusVersion) + "-" + std::to_string(docs));
  if (!fs::exists(dir / kCompleteMarker)) {
    std::fprintf(stderr, "building the index of %zu documents in %s\n", docs, dir.c_str());
    if (!BuildIndex(dir, docs)) {
      std::fprintf(stderr, "building the index failed\n");
      return owner;
    }
  } else {
    std::fprintf(stderr, "reusing the index in %s\n", dir.c_str());
  }
  r.Conf.IndexDir = dir.string() + "/";
  r.Indx = std::make_unique<TINDX>(&r.Conf);
  if (!r.Indx->Open("1", 3, {})) return owner;
  ChooseWords(r);
  r.Ok = r.LiveDocs > 0 && r.Frequent.Docs > 0;
  return owner;
}

// The index, opened (or built) on first use and kept for the process.
TBenchIndex& Bench() {
  static const std::unique_ptr<TBenchIndex> b = OpenBenchIndex();
  return *b;
}

// One search on the benchmark's connection through the search entry, as the
// main window runs it (sorted by weight; the connection is the main one, so
// it gets the read buffers of the detail lines). Returns the connection
// with its result, or null when nothing was found.
std::shared_ptr<TIndx_Search> Search(TBenchIndex& b, const TSearchCriterias& criteria, int count,
                                     const TSearchDateRange& range) {
  TINDX& indx = *b.Indx;
  std::shared_ptr<TIndx_Search> served;
  const int r = New_Search_Start_With_Empty(
      indx.SearchSide(), b.ConnId, "", criteria, count, range, -1, kSearchSortByWeight, -1,
      [&](const std::string& id) {
        indx.Store().SetMainConnectionId(id);
        b.ConnId = id;
      },
      nullptr, &served);
  if (r != ssrResultReady || !served || served->Result.Count() == 0) return nullptr;
  return served;
}

TSearchCriterias Raw(const std::string& text) {
  TSearchCriterias c;
  c[0].Text = text;
  c[0].Kind = kRawQueryKind;
  return c;
}

void RunQuery(benchmark::State& state, const TSearchCriterias& criteria, int count,
              const TSearchDateRange& range) {
  TBenchIndex& b = Bench();
  if (!b.Ok) {
    state.SkipWithError("no index");
    return;
  }
  int32_t hits = 0;
  for (auto _ : state) {
    auto conn = Search(b, criteria, count, range);
    if (!conn) {
      state.SkipWithError("the query found nothing");
      return;
    }
    hits = conn->Result.Count();
    benchmark::DoNotOptimize(conn->Result.Item(0).Weight);
  }
  state.counters["hits"] = hits;
}

void BM_FrequentWord(benchmark::State& state) {
  RunQuery(state, Raw(Bench().Frequent.Word), 1, {});
}
void BM_RareWord(benchmark::State& state) {
  RunQuery(state, Raw(Bench().Rare.Word), 1, {});
}
void BM_AndOfTwoWords(benchmark::State& state) {
  RunQuery(state, Raw(Bench().AndA.Word + " " + Bench().AndB.Word), 1, {});
}
void BM_OrOfTwoWords(benchmark::State& state) {
  RunQuery(state, Raw(Bench().OrA.Word + " | " + Bench().OrB.Word), 1, {});
}
void BM_WordAndNotWord(benchmark::State& state) {
  RunQuery(state, Raw(Bench().Frequent.Word + " -" + Bench().NotWord.Word), 1, {});
}
void BM_SenderWithDateRange(benchmark::State& state) {
  TSearchCriterias c;
  c[0].Text = Bench().Sender;
  c[0].Kind = fldSender;
  RunQuery(state, c, 1, Bench().Range);
}

// The detail lines of the first 20 rows of the AND query's result: each
// row's record, the fragment holding its best window, the snippet and its
// hits.
void BM_SnippetsOfFirst20(benchmark::State& state) {
  TBenchIndex& b = Bench();
  if (!b.Ok) {
    state.SkipWithError("no index");
    return;
  }
  auto conn = Search(b, Raw(b.AndA.Word + " " + b.AndB.Word), 1, {});
  if (!conn) {
    state.SkipWithError("the query found nothing");
    return;
  }
  const int32_t rows = std::min<int32_t>(20, conn->Result.Count());
  TDocView view;
  int64_t hit_count = 0;
  for (auto _ : state) {
    hit_count = 0;
    for (int32_t i = 0; i < rows; ++i) {
      if (!New_Search_READDOCFRAGMENT_Bool(b.Indx->SearchSide(), conn.get(), i, view)) {
        state.SkipWithError("a snippet could not be read");
        return;
      }
      for (const THitRec& h : view.Hits.Recs) hit_count += h.Len > 0;  // not the end marker
    }
    benchmark::DoNotOptimize(view.Text.data());
  }
  state.counters["rows"] = rows;
  state.counters["hits_per_run"] = static_cast<double>(hit_count);
}

// The weight sort of the frequent word's whole result; the result is put
// back into id order (as the search leaves it before sorting) outside the
// timing.
void BM_WeightSortOfLargeResult(benchmark::State& state) {
  TBenchIndex& b = Bench();
  if (!b.Ok) {
    state.SkipWithError("no index");
    return;
  }
  auto conn = Search(b, Raw(b.Frequent.Word), 1, {});
  if (!conn) {
    state.SkipWithError("the query found nothing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    conn->Result.Sort(TFindDocsOrder::ByDocId, -1, -1, false);
    state.ResumeTiming();
    SortByWeight(b.Indx->SearchSide(), *conn, true);
    benchmark::DoNotOptimize(conn->Result.Item(0).Weight);
  }
  state.counters["items"] = conn->Result.Count();
}

BENCHMARK(BM_FrequentWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RareWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AndOfTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrOfTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordAndNotWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SenderWithDateRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetsOfFirst20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeightSortOfLargeResult)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
