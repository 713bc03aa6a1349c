// index_files_fuzz: arbitrary bytes as one file of an index, opened and read
// as the program does. A small sound index (twelve documents, six of them in
// the join pair, a fast dump of three more, one user) is built once in a
// per-process temporary folder; each input replaces one of its files in a
// copy (the first byte picks which: the header "_i", "_d", "_sd", "_sdd",
// "_w", "_c", "_w_j", "_c_j", "_tt", "_tt_d", the swap journal "_jr" or the
// users "_u"; the rest is the file), which is then connected in the rebuild
// mode without live updates (header, journal recovery, the pair and "_d"
// checks, the document table, the users), the fast dump read back into
// memory, searched for a shared word, a word of one document and an empty
// query, and every result read back (record, snippet, whole text). Any
// crash, hang or runaway allocation in those readers is a finding.
//
// Seeds: with FUZZ_SEED_DIR set (tests/fuzz/run.sh sets it and passes the
// folder as a corpus), every file of the sound index is written there once
// as an input (its selector byte, then the file), and a swap journal of
// each kind over the sound index's counters.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/search_date_range.h"
#include "engine/common/spider_file.h"
#include "engine/indx/indx.h"
#include "engine/readback/doc_read_back.h"
#include "engine/readback/doc_view.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "engine/store/index_files_format.h"
#include "engine/store/join_counters.h"
#include "engine/store/swap_journal.h"
#include "platform/little_endian.h"
#include "test_support/search_door.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuffixes[] = {"i",   "d",   "sd", "sdd",  "w",  "c",
                                     "w_j", "c_j", "tt", "tt_d", "jr", "u"};
constexpr size_t kSuffixCount = sizeof(kSuffixes) / sizeof(kSuffixes[0]);

struct Folders {
  std::string root, sound, work;
  TJoinCounters counters;  // the sound index's, when it was closed
};

Folders& Dirs() {
  static Folders f;
  return f;
}

void RemoveFolders() {
  std::error_code ec;
  if (!Dirs().root.empty()) fs::remove_all(Dirs().root, ec);
}

TSpiderFile Doc(int n, const std::string& text) {
  TSpiderFile d;
  d.Category = icDocuments;
  d.Format = ifPlainText;
  d.Path = "/home/u/docs/file" + std::to_string(n) + ".txt";
  d.Size = static_cast<int64_t>(text.size());
  d.Date = 45000 + n;
  d.Text = text;
  d.BodyRead = true;
  return d;
}

bool Insert(TINDX& indx, int n) {
  TSpiderFile d =
      Doc(n, "apple text number " + std::to_string(n) + " uniq" + std::to_string(n) + "q");
  return indx.PROC_INSERT_DOC(nullptr, d, -1);
}

bool Save(TINDX& indx) {
  bool ok = indx.TO_FILE_FROM_MEM(nullptr, false, false);
  bool dropped = false;
  ok = indx.Store().SearchDocsToFile(true, dropped) && ok;
  // Memory emptied for what follows (the index stays open).
  return indx.Open("1", 3, {}) && ok;
}

// One user record of "_u" as the multi-user variant writes it.
std::string UserRecord(int32_t id, const std::string& name, const std::string& folders) {
  std::string r(kUserRecFixedSize, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(r.data());
  platform::le::PutI32(p + kUserRecId, id);
  p[kUserRecStrings] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), r.begin() + kUserRecStrings + 1);
  platform::le::PutI32(p + kUserRecFolderLength, static_cast<int32_t>(folders.size()));
  return r + folders;
}

bool BuildSoundIndex(const std::string& folder) {
  TIndxConfBase conf;
  conf.IndexDir = folder;
  TINDX indx(&conf);
  indx.Store().SetLivePossible(false);
  TINDX::TOpenOptions options;
  options.CreateHeader = true;
  if (!indx.Open("1", 3, options)) return false;
  for (int n = 1; n <= 12; ++n) {
    if (!Insert(indx, n)) return false;
    if (n == 6) {
      if (!Save(indx)) return false;
      double seconds = 0;
      bool aborted = false;
      indx.NEW_INDX_JOIN(nullptr, seconds, aborted);
      if (indx.Store().GetJoinCounters().historyjointcount == 0 || !Save(indx)) return false;
    }
  }
  if (!Save(indx)) return false;
  // Three documents whose words are only in the fast dump.
  for (int n = 13; n <= 15; ++n)
    if (!Insert(indx, n)) return false;
  if (!indx.INDX_DOCS_TO_FILE(false) || !indx.WORDS_FAST_FROM_MEM_TO_FILE()) return false;
  bool dropped = false;
  if (!indx.Store().SearchDocsToFile(true, dropped)) return false;
  Dirs().counters = indx.Store().GetJoinCounters();
  indx.Store().New_Indx_Close_Files(true);
  std::ofstream u(folder + "1_u", std::ios::binary);
  u << UserRecord(7, "someone", "/home/u/docs/\n/home/u/mail/\n");
  return static_cast<bool>(u);
}

// Makes the work folder a copy of the sound index.
void CopySoundIndex() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Dirs().work, ec)) fs::remove(entry.path(), ec);
  for (const auto& entry : fs::directory_iterator(Dirs().sound, ec))
    fs::copy_file(entry.path(), Dirs().work + entry.path().filename().string(),
                  fs::copy_options::overwrite_existing, ec);
}

void ReadBackResults(TINDX& indx, const std::string& raw) {
  std::vector<TSearchCriteria> criteria;
  if (!raw.empty()) criteria.push_back({raw, kRawQueryKind});
  DoorSearchOptions options;
  options.UserName = "1";
  DoorSearchResult found = DoorSearch(indx, criteria, options);
  std::shared_ptr<TIndx_Search> conn = found.Conn;
  if (found.Result != ssrResultReady || !conn) return;
  const int32_t count = static_cast<int32_t>(found.Ids.size());
  TDocHeaderCache cache;
  for (int32_t i = 0; i < count && i < 20; ++i) {
    TDocView view;
    New_Search_READDOCFULL(indx.SearchSide(), conn.get(), i, view);
    New_Search_READDOCFRAGMENT_Bool(indx.SearchSide(), conn.get(), i, view);
    New_Search_READDOCHEADER(indx.SearchSide(), conn.get(), i + 1, view, true, cache);
    New_Search_READDOCHEADER(indx.SearchSide(), conn.get(), i + 1, view, false, cache);
  }
}

// Each file of the sound index as an input that selects it.
void WriteSeeds(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (size_t i = 0; i < kSuffixCount; ++i) {
    std::ifstream in(Dirs().sound + "1_" + kSuffixes[i], std::ios::binary);
    if (!in) continue;
    std::ofstream out(folder + "/sound_" + kSuffixes[i], std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(i));
    out << in.rdbuf();
  }
  // The sound index keeps no journal: one of each kind, as a swap writes
  // it over the sound index's counters.
  const TJoinCounters counters = Dirs().counters;
  for (int32_t kind = kJournalMergeSwap; kind <= kJournalFastDumpSwap; ++kind) {
    TSwapJournal::TFiles files;
    files.Journal = Dirs().root + "/seed_jr";
    if (!TSwapJournal(files, TLogTo()).Write(kind, counters)) continue;
    std::ifstream in(files.Journal, std::ios::binary);
    std::ofstream out(folder + "/sound_jr_" + std::to_string(kind),
                      std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(10));
    out << in.rdbuf();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/index-files-fuzz-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) std::abort();
  Folders& f = Dirs();
  f.root = buf.data();
  f.sound = f.root + "/sound/";
  f.work = f.root + "/work/";
  std::atexit(RemoveFolders);
  fs::create_directories(f.sound);
  fs::create_directories(f.work);
  if (!BuildSoundIndex(f.sound)) {
    RemoveFolders();
    std::abort();
  }
  const char* seeds = std::getenv("FUZZ_SEED_DIR");
  if (seeds && *seeds) WriteSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CopySoundIndex();
  const std::string suffix = kSuffixes[data[0] % kSuffixCount];
  {
    std::ofstream out(Dirs().work + "1_" + suffix, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  TIndxConfBase conf;
  conf.IndexDir = Dirs().work;
  TINDX indx(&conf);
  indx.Store().SetLivePossible(false);
  // Small capacities keep each input fast; the dump reader checks against them.
  TINDX::TOpenOptions options;
  options.Docs = 16;
  options.Rows = 1000;
  options.Bins = 100000;
  options.CheckWords = false;
  const bool opened = indx.Open("1", 2, options);
  if (!indx.Store().Indx_Connected()) return 0;
  if (opened) {
    indx.LockIndx(1, 2);
    indx.WORDS_FROM_FILE_TO_MEM(-1);
    indx.Store().GetMemory().SortWLists();
    indx.UnlockIndx(1, 2);
  }
  ReadBackResults(indx, "apple");
  ReadBackResults(indx, "uniq3q | uniq14q -uniq9q");
  ReadBackResults(indx, "");
  indx.CloseSearchConnections("");
  indx.Store().New_Indx_Close_Files(true);
  return 0;
}
