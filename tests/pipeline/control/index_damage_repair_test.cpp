// Damaged index files are repaired: whatever the damage (a file cut to
// nothing, to 50 bytes or in the middle, a dictionary record whose length,
// count or offset does not fit, a postings entry off by one), no search
// returns a wrong document or silently leaves documents out; the damage is
// found when the files are opened or by the first search that reads it; a
// rebuild is armed at once and recorded, so that a new start of the program
// arms it again; the status line says so; and once the rebuild has run the
// index answers as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_start.h"
#include "engine/store/index_files_format.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "platform/little_endian.h"
#include "platform/main_dispatcher.h"
#include "test_support/index_door.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Names = std::set<std::string>;

constexpr int kDocs = 12;

void CutTo(const std::string& file, int64_t bytes) {
  fs::resize_file(file, static_cast<uintmax_t>(bytes));
}

// Cut to about half, at a whole record of Unit bytes.
void CutInTheMiddle(const std::string& file, int64_t unit) {
  const int64_t size = static_cast<int64_t>(fs::file_size(file));
  CutTo(file, size / 2 / unit * unit);
}

void PutI32(const std::string& file, int64_t at, int32_t value) {
  uint8_t b[4];
  platform::le::PutI32(b, value);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(b), 4);
}

int32_t GetI32(const std::string& file, int64_t at) {
  std::ifstream f(file, std::ios::binary);
  f.seekg(at);
  uint8_t b[4] = {};
  f.read(reinterpret_cast<char*>(b), 4);
  return platform::le::GetI32(b);
}

// The offset of WordId's record in a dictionary file; -1 when it has none.
int64_t RecordAt(const std::string& file, int32_t word_id) {
  const int64_t n = static_cast<int64_t>(fs::file_size(file)) / kWordRecSize;
  for (int64_t i = 0; i < n; ++i)
    if (GetI32(file, i * kWordRecSize) == word_id) return i * kWordRecSize;
  return -1;
}

class IndexDamageRepairTest : public ConfTestEnv {
 public:
  std::string File(const std::string& suffix) const { return Folder() + "1_" + suffix; }
  // The record of a word in "_w" and the start of its postings in "_c".
  int64_t Record(const char* word) { return RecordAt(File("w"), ids_.at(word)); }
  int64_t Postings(const char* word) { return GetI32(File("w"), Record(word) + 4); }

 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    for (int n = 1; n <= kDocs; ++n)
      WriteFile(tree_ + "doc" + std::to_string(n) + ".txt",
                "apple text number " + std::to_string(n) + " " + Uniq(n));
    MakeEngine();
    ASSERT_TRUE(Run(kWorkModeRebuild));
    ASSERT_FALSE(engine_->Store().IndexDamaged());
    for (const char* w : {"apple", "uniq3q", "uniq4q"}) {
      int kind, count;
      bool stop;
      std::string normal;
      ids_[w] = engine_->Store().GetIspell().GetWordId(w, 0, kind, count, stop, normal);
    }
    engine_.reset();
    pristine_ = tmp_.str() + "pristine/";
    fs::create_directories(pristine_);
    for (const auto& e : fs::directory_iterator(Folder()))
      if (e.is_regular_file()) fs::copy_file(e.path(), pristine_ + e.path().filename().string());
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  static std::string Uniq(int n) { return "uniq" + std::to_string(n) + "q"; }
  std::string Folder() const { return program_ + "INDX/"; }

  // The index as the rebuild of SetUp left it.
  void RestorePristine() {
    engine_.reset();
    for (const auto& e : fs::directory_iterator(Folder()))
      if (e.is_regular_file()) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(pristine_))
      fs::copy_file(e.path(), Folder() + e.path().filename().string());
  }

  // A new engine on the same files, as a new start of the program makes it,
  // indexing the tree's text files.
  void MakeEngine() {
    engine_.reset();
    status_.clear();
    std::string name;
    TIndxEngineOptions options;
    options.OnStatus = [this](std::string_view text) { status_ = std::string(text); };
    engine_ = std::make_unique<TIndxEngine>(name, std::move(options));
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"}});
    SetIndexedFolders(engine_->Config(), {tree_});
  }

  bool Run(int mode) { return RunIndexJob(*engine_, mode); }

  bool RebuildArmed() {
    return engine_->TimerRunning(kTimerRebuild) &&
           engine_->TimerInterval(kTimerRebuild) == kRunSoonMs;
  }

  Names Expected(const std::string& query) const {
    Names names;
    for (int n = 1; n <= kDocs; ++n)
      if (query == "apple" || query == Uniq(n))
        names.insert(tree_ + "doc" + std::to_string(n) + ".txt");
    return names;
  }

  // The stored names of what a search for query finds.
  Names Found(const std::string& query) {
    return FoundNames(*engine_, query, kRawQueryKind, "<none>");
  }

  // A search for query answers exactly the documents that hold it, each
  // read back with its text; or it fails, and then the index is known to
  // be damaged. Healthy: it must answer.
  void ExpectTruthOrDamage(const std::string& query, bool healthy) {
    SCOPED_TRACE(query);
    TIndxEngine& e = *engine_;
    DoorSearchResult found = DoorSearch(e, query);
    const int result = found.Result;
    if (result != ssrResultReady) {
      EXPECT_FALSE(healthy) << result;
      EXPECT_TRUE(result == ssrIndexDamaged || result == ssrNoConnection) << result;
      EXPECT_TRUE(e.Store().IndexDamaged());
      return;
    }
    std::shared_ptr<TIndx_Search> conn = found.Conn;
    Names names;
    const int32_t hits = static_cast<int32_t>(found.Ids.size());
    for (int32_t id : found.Ids) {
      TIndxDocRec rec;
      names.insert(e.Store().ReadDocRecord(id, rec) ? rec.Name : "<none>");
    }
    EXPECT_EQ(names, Expected(query));
    EXPECT_EQ(hits, static_cast<int32_t>(Expected(query).size()));
    for (int32_t i = 0; i < hits; ++i) {
      TDocView view;
      if (New_Search_READDOCFULL(e.SearchSide(), conn.get(), i, view)) {
        EXPECT_NE(view.Text.find(query), std::string::npos) << view.Text;
      } else {
        EXPECT_FALSE(healthy);
        EXPECT_TRUE(e.Store().IndexDamaged());
      }
    }
    e.CloseSearchConnection("", conn, nullptr);
  }

  void SearchEverything(bool healthy) {
    ExpectTruthOrDamage("apple", healthy);
    for (int n = 1; n <= kDocs; ++n) ExpectTruthOrDamage(Uniq(n), healthy);
  }

  std::string tree_;
  std::string pristine_;
  std::string status_;
  std::map<std::string, int32_t> ids_;
  std::unique_ptr<TIndxEngine> engine_;
};

TEST_F(IndexDamageRepairTest, EveryDamageIsFoundRecordedShownAndRebuiltAway) {
  using F = IndexDamageRepairTest;
  struct Case {
    const char* label;
    std::function<void(F&)> damage;
  };
  const Case cases[] = {
      {"\"_i\" cut to 0", [](F& f) { CutTo(f.File("i"), 0); }},
      {"\"_i\" cut to 50", [](F& f) { CutTo(f.File("i"), 50); }},
      {"\"_w\" cut to 0", [](F& f) { CutTo(f.File("w"), 0); }},
      {"\"_w\" cut to 50", [](F& f) { CutTo(f.File("w"), 50); }},
      {"\"_w\" cut in the middle", [](F& f) { CutInTheMiddle(f.File("w"), kWordRecSize); }},
      {"\"_c\" cut to 0", [](F& f) { CutTo(f.File("c"), 0); }},
      {"\"_c\" cut to 50", [](F& f) { CutTo(f.File("c"), 50); }},
      {"\"_c\" cut in the middle", [](F& f) { CutInTheMiddle(f.File("c"), 1); }},
      {"\"_d\" cut to 0", [](F& f) { CutTo(f.File("d"), 0); }},
      {"\"_d\" cut to 50", [](F& f) { CutTo(f.File("d"), 50); }},
      // The header says a run did not finish, which explains a table that
      // names more documents than "_d" holds: the search finds it.
      {"\"_d\" cut to 0 after an interrupted run",
       [](F& f) {
         CutTo(f.File("d"), 0);
         PutI32(f.File("i"), kHeaderInterrupted, 1);
       }},
      {"\"_d\" cut in the middle", [](F& f) { CutInTheMiddle(f.File("d"), kDocRecSize); }},
      {"\"_b\" cut to 0", [](F& f) { CutTo(f.File("b"), 0); }},
      {"\"_b\" cut to 50", [](F& f) { CutTo(f.File("b"), 50); }},
      {"\"_b\" cut in the middle", [](F& f) { CutInTheMiddle(f.File("b"), 1); }},
      {"\"_sd\" cut to 50", [](F& f) { CutTo(f.File("sd"), 50); }},
      // A document table cut at a whole record, emptied or lost would leave
      // documents out of every search until an update has read every file
      // again; one whose entries were moved or made deleted would hide them
      // from the updates too.
      {"\"_sd\" cut at a whole record",
       [](F& f) { CutTo(f.File("sd"), kDocs / 2 * kSearchDocRecSize); }},
      {"\"_sd\" emptied", [](F& f) { CutTo(f.File("sd"), 0); }},
      {"\"_sd\" deleted", [](F& f) { fs::remove(f.File("sd")); }},
      {"\"_sd\" zeroed from its start",
       [](F& f) {
         const std::string zeros(std::min<uintmax_t>(4096, fs::file_size(f.File("sd"))), '\0');
         std::fstream out(f.File("sd"), std::ios::in | std::ios::out | std::ios::binary);
         out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
       }},
      {"two \"_sd\" entries swapped",
       [](F& f) {
         const int64_t a = 2 * kSearchDocRecSize, b = 3 * kSearchDocRecSize;
         const int32_t id_a = GetI32(f.File("sd"), a), id_b = GetI32(f.File("sd"), b);
         PutI32(f.File("sd"), a, id_b);
         PutI32(f.File("sd"), b, id_a);
       }},
      {"a \"_sd\" entry's state set to deleted",
       [](F& f) {
         std::fstream out(f.File("sd"), std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(4 * kSearchDocRecSize + 20);
         out.put('\x01');
       }},
      {"oversized \"_w\" length",
       [](F& f) { PutI32(f.File("w"), f.Record("apple") + 8, 0x7FFFFFF0); }},
      {"oversized \"_w\" count",
       [](F& f) { PutI32(f.File("w"), f.Record("apple") + 16, 10000000); }},
      // Both blocks are one entry of one position: only where the blocks
      // lie tells that the record reads another word's postings.
      {"\"_w\" offset into another word's postings",
       [](F& f) { PutI32(f.File("w"), f.Record("uniq3q") + 4, f.Postings("uniq4q")); }},
      {"first \"_c\" id of a word off by one",
       [](F& f) {
         const int64_t at = f.Postings("apple");
         PutI32(f.File("c"), at, GetI32(f.File("c"), at) + 1);
       }},
      {"\"_c\" position count off by one",
       [](F& f) {
         const int64_t at = f.Postings("apple") + 4;
         PutI32(f.File("c"), at, GetI32(f.File("c"), at) + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RestorePristine();
    c.damage(*this);

    // Found at the opening or by the first search that reads it; no search
    // answers wrongly before or after.
    MakeEngine();
    SearchEverything(/*healthy=*/false);
    ASSERT_TRUE(engine_->Store().IndexDamaged());
    EXPECT_TRUE(RebuildArmed());
    // The timers armed anew (as at the end of every run) keep it armed.
    engine_->SetRunTimers(false, false);
    EXPECT_TRUE(RebuildArmed());
    EXPECT_TRUE(platform::WaitServingMainThread(
        [this] { return status_ == TINDXStatus::kIndexDamaged; }, 20s))
        << status_;

    // Recorded: the next start finds it again and arms the rebuild.
    MakeEngine();
    EXPECT_TRUE(engine_->Store().IndexDamaged());
    EXPECT_TRUE(RebuildArmed());
    EXPECT_EQ(status_, TINDXStatus::kIndexDamaged);

    // The rebuild (here the test's own) makes the index whole again.
    engine_->StopRunTimers();
    ASSERT_TRUE(engine_->Slots.WaitUntilEmpty(TIndxThreadSlots::kAllSlots));
    ASSERT_TRUE(Run(kWorkModeRebuild));
    EXPECT_FALSE(engine_->Store().IndexDamaged());
    SearchEverything(/*healthy=*/true);
    MakeEngine();
    EXPECT_FALSE(engine_->Store().IndexDamaged());
    EXPECT_FALSE(RebuildArmed());
    TIndxHeaderInfo info;
    ASSERT_TRUE(engine_->Store().ReadIndxInfo("1", info));
    EXPECT_FALSE(info.RebuildDue);
    SearchEverything(/*healthy=*/true);
  }
}

// With indexing stopped by the user nothing is armed, and the line says
// that the index waits for a rebuild.
TEST_F(IndexDamageRepairTest, DamageWhileIndexingIsStoppedIsShownWithoutARebuild) {
  RestorePristine();
  PutI32(File("w"), Record("apple") + 16, 10000000);
  MakeEngine();
  engine_->SetRunTimers(/*StopAll=*/true, false);
  ExpectTruthOrDamage("apple", false);
  ASSERT_TRUE(engine_->Store().IndexDamaged());
  EXPECT_FALSE(RebuildArmed());
  EXPECT_TRUE(platform::WaitServingMainThread(
      [this] { return status_ == TINDXStatus::kIndexDamagedStopped; }, 20s))
      << status_;
  // The user's rebuild command repairs it.
  ASSERT_TRUE(Run(kWorkModeRebuild));
  SearchEverything(/*healthy=*/true);
}

}  // namespace
