// The save of live changes at exit, stopped at each of its steps. A first
// session's live words sit in the fast dump ("_tt"); a second session reads
// them back, indexes more documents live, and its exit save is cut short in
// a child process that ends at once (_exit: no destructor, no clean-up) at
// one named step. The next start must open the index, find every word of
// the first session, find the second session's documents once the save
// has got far enough to list them, leave no half-written dump or journal
// behind, and, until the save has finished, find the header's
// run-interrupted flag set so that the update run follows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/search/indx_search.h"
#include "engine/search/search_criteria.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFirst = 30;   // documents of the first session
constexpr int kSecond = 25;  // documents of the second session

std::string Word(int n) {
  return "livesave" + std::to_string(n) + "q";
}

// An engine on folder in live mode, as the program opens its index when the
// folder can be watched, with the last dump read back.
struct LiveIndex {
  TIndxConfBase conf;
  TINDX indx{&conf};
  bool connected = false;
  explicit LiveIndex(const std::string& folder) {
    conf.IndexDir = folder;
    indx.Store().SetLivePossible(true);
    connected = indx.Open("1", 1, {});
    if (!connected) return;
    indx.WORDS_FROM_FILE_TO_MEM(0);
  }
  ~LiveIndex() { indx.CloseSearchConnections(""); }
  bool Insert(int n) {
    TSpiderFile d;
    d.Category = icDocuments;
    d.Format = ifPlainText;
    d.Path = "/live/doc" + std::to_string(n) + ".txt";
    d.Date = 45000 + n;
    d.Text = Word(n) + " " + GeneratedText(n, 15);
    d.Size = static_cast<int64_t>(d.Text.size());
    return indx.PROC_INSERT_DOC(nullptr, d, -1);
  }
  // The exit save of the live changes: records, texts and the word dump,
  // the document table, then the header's flag taken away.
  bool SaveLiveChanges() {
    bool ok = indx.TO_FILE_FROM_MEM(nullptr, false, false);
    bool dropped = false;
    ok = indx.Store().SearchDocsToFile(true, dropped) && ok;
    if (ok) indx.Store().SaveStep("table written");
    ok = ok && indx.Store().ClearLiveMark();
    if (ok) indx.Store().SaveStep("mark cleared");
    return ok;
  }
  std::vector<int32_t> Find(const std::string& text) { return DoorSearch(indx, text).Ids; }
};

// Index files whose names say they were being written.
std::vector<std::string> LeftOvers(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".new") || name == "1_ttx" || name == "1_ttx_d" || name == "1_jr")
      out.push_back(name);
  }
  return out;
}

TEST(LiveSaveStop, AnExitSaveStoppedAtAnyStepKeepsTheLastSavedWordsAndAsksForAnUpdate) {
  // The steps in the order the save passes them; "end" lets it finish.
  const std::vector<std::string> steps = {
      "records written",       "dump written", "dump journal written",
      "dump postings renamed", "dump swapped", "header written",
      "table written",         "mark cleared", "end"};
  for (size_t at = 0; at < steps.size(); ++at) {
    const std::string& stop = steps[at];
    SCOPED_TRACE("stopped at \"" + stop + "\"");
    TempDir dir;
    const std::string folder = dir.str();
    ASSERT_TRUE(CreateIndexHeader(folder));
    // The first session: live documents saved at its exit (words in "_tt").
    {
      LiveIndex first(folder);
      ASSERT_TRUE(first.connected);
      for (int n = 1; n <= kFirst; ++n) ASSERT_TRUE(first.Insert(n));
      ASSERT_TRUE(first.SaveLiveChanges());
      ASSERT_TRUE(fs::exists(folder + "1_tt"));
    }
    // The second session, ended at the step.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      LiveIndex second(folder);
      if (!second.connected) _exit(2);
      for (int n = kFirst + 1; n <= kFirst + kSecond; ++n)
        if (!second.Insert(n)) _exit(3);
      StorePeer(second.indx).SaveStepHook() = [&stop](std::string_view step) {
        if (step == stop) _exit(0);
      };
      if (!second.SaveLiveChanges()) _exit(4);
      _exit(stop == "end" ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child did not reach the step";

    // The next start.
    LiveIndex next(folder);
    ASSERT_TRUE(next.connected);
    EXPECT_FALSE(next.indx.Store().IndexDamaged());
    EXPECT_EQ(LeftOvers(folder), std::vector<std::string>{});
    for (int n = 1; n <= kFirst; ++n)
      EXPECT_EQ(next.Find(Word(n)), std::vector<int32_t>{n}) << "first session, document " << n;
    const bool listed = at >= 6;  // the document table lists the second session
    for (int n = kFirst + 1; n <= kFirst + kSecond; ++n) {
      const std::vector<int32_t> want = listed ? std::vector<int32_t>{n} : std::vector<int32_t>{};
      EXPECT_EQ(next.Find(Word(n)), want) << "second session, document " << n;
    }
    // Until the save is whole the header asks for the update that indexes
    // again what the cut-short save did not list.
    EXPECT_EQ(next.indx.Store().GetRunInterrupted(), at < 7);
    if (::testing::Test::HasFailure()) break;
  }
}

// A live change in a session that follows an unfinished run leaves the
// run's flag alone: the exit save does not take it away.
TEST(LiveSaveStop, TheExitSaveKeepsTheFlagOfAnUnfinishedRun) {
  TempDir dir;
  const std::string folder = dir.str();
  ASSERT_TRUE(CreateIndexHeader(folder, /*Interrupted=*/true));
  {
    LiveIndex session(folder);
    ASSERT_TRUE(session.connected);
    ASSERT_TRUE(session.Insert(1));
    ASSERT_TRUE(session.SaveLiveChanges());
  }
  LiveIndex next(folder);
  ASSERT_TRUE(next.connected);
  EXPECT_TRUE(next.indx.Store().GetRunInterrupted());
  EXPECT_EQ(next.Find(Word(1)), std::vector<int32_t>{1});
}

}  // namespace
