// A child process inserts documents and saves them in batches (with merges
// and joins) and is killed with SIGKILL at many different moments. After
// every kill the index must open, every document whose save had completed
// must be found by its words, and no word may name a document that has no
// record. Diagnostics: DESKSEEK_CRASH_LOG=<folder> writes the engine's log
// of every child and check there; DESKSEEK_KEEP_CRASH=<folder> copies the
// index folder there when a check fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "engine/indx_fixture.h"

namespace {

constexpr int kBatch = 40;

// The child: inserts and saves until killed; after each completed save it
// writes the number of saved documents to fd.
[[noreturn]] void RunChild(const std::string& folder, int fd) {
  TIndxConfBase conf;
  conf.IndexDir = folder;
  if (getenv("DESKSEEK_CRASH_LOG")) {
    conf.Log.SetFolder(getenv("DESKSEEK_CRASH_LOG"));
    conf.Log.SetEnabled(true);
  }
  TINDX indx(&conf);
  indx.LivePossible = true;
  if (!indx.New_Indx_Connect("1", 3, true)) _exit(2);
  indx.ReadLastDocIdAndBinSize();
  indx.Indx_Alloc_Mem(true, true, true, true);
  indx.Memory.BinTemp_SetSize(2000, 100000);
  if (indx.JoinBase == -2.0) indx.JoinBase = 1e-12;  // join early and often
  int n = indx.LastDocId;
  for (;;) {
    int32_t range[2] = {n + 1, n + kBatch};
    for (int i = 0; i < kBatch; ++i) {
      ++n;
      TSpiderFile d;
      d.Category = icDocuments;
      d.Format = ifPlainText;
      d.Path = "/crash/doc" + std::to_string(n) + ".txt";
      d.Date = 45000 + n;
      d.Text = GeneratedText(n, 20 + n % 60);
      d.Size = static_cast<int64_t>(d.Text.size());
      if (!indx.PROC_INSERT_DOC(nullptr, d, -1)) _exit(3);
    }
    if (!indx.TO_FILE_FROM_MEM(nullptr, false, false)) _exit(4);
    bool dropped;
    if (!indx.SearchDocsToFile(true, dropped)) _exit(5);
    indx.Indx_Alloc_Mem(true, true, true, true);
    if (indx.LastDocId != range[1]) _exit(7);
    if (write(fd, range, 8) != 8) _exit(6);
  }
}

// Checks the index in folder after a kill; returns the last document id.
// Saved lists the documents whose save had completed. Documents whose save
// was cut short may keep their records (they are written first) without
// their words; they are simply not found.
int32_t CheckIndex(const std::string& folder, const std::vector<int32_t>& saved) {
  TIndxConfBase conf;
  conf.IndexDir = folder;
  if (getenv("DESKSEEK_CRASH_LOG")) {
    conf.Log.SetFolder(getenv("DESKSEEK_CRASH_LOG"));
    conf.Log.SetEnabled(true);
    conf.Log.Write("[CHECK] parent opens");
  }
  TINDX indx(&conf);
  indx.LivePossible = true;
  EXPECT_TRUE(indx.New_Indx_Connect("1", 3, true));
  if (!indx.Connected) return -1;
  indx.ReadLastDocIdAndBinSize();
  EXPECT_GE(indx.LastDocId, saved.empty() ? 0 : saved.back());
  EXPECT_EQ(IndexFileSize(indx.DocsFileName) % 416, 0);
  auto word_id = [&](const std::string& w) {
    int kind, count;
    bool stop;
    std::string normal;
    return indx.Ispell.GetWordId(w, 0, kind, count, stop, normal);
  };
  for (int32_t n : saved) {
    std::vector<int32_t> ids;
    indx.ReadWordDocIds(word_id("uniq" + std::to_string(n) + "q"), ids);
    EXPECT_EQ(ids, std::vector<int32_t>{n}) << "saved document " << n;
    if (ids != std::vector<int32_t>{n}) break;
  }
  for (const char* w : {"alpha", "delta", "foxtrot", "w17x", "w4242x"}) {
    std::vector<int32_t> ids;
    indx.ReadWordDocIds(word_id(w), ids);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << w;
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << w;
    for (int32_t id : ids) {
      TIndxDocRec rec;
      bool has_record = id >= 1 && id <= indx.LastDocId && indx.ReadDocRecord(id, rec);
      EXPECT_TRUE(has_record) << w << " names document " << id << " without a record";
      if (!has_record) return -1;
      EXPECT_EQ(rec.DocId, id);
    }
  }
  return indx.LastDocId;
}

}  // namespace

TEST(IndxCrash, KilledWhileSavingTheIndexOpensAndKeepsSavedDocuments) {
  TempDir dir;
  const std::string folder = dir.str();
  {
    TIndxConfBase conf;
    conf.IndexDir = folder;
    TINDX indx(&conf);
    ASSERT_TRUE(indx.CreateIndxHeaderInfo("1", "MAIN_INDEX", false));
  }
  std::vector<int32_t> saved;  // documents of completed saves
  const int kKills = 30;
  for (int k = 0; k < kKills; ++k) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunChild(folder, fds[1]);
    }
    close(fds[1]);
    // Kill after a delay that differs from run to run (1 to ~500 ms), so the
    // kill lands in insertions, merges, joins and the table writes. The last
    // runs wait for one completed save first, then kill at a later moment.
    auto delay = std::chrono::microseconds(1000 + k * 17000);
    auto deadline = std::chrono::steady_clock::now() + delay;
    bool want_report = k >= kKills - 4;
    auto take = [&](const int32_t* r) {
      for (int32_t id = r[0]; id <= r[1]; ++id) saved.push_back(id);
    };
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 && want_report) {
        left = 10000;  // give the child time for one save
      } else if (left <= 0) {
        break;
      }
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) > 0) {
        int32_t r[2];
        if (read(fds[0], r, 8) == 8) {
          take(r);
          if (want_report) {
            want_report = false;
            deadline = std::chrono::steady_clock::now() + delay / 4;
          }
        } else {
          break;
        }
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    int32_t r[2];
    while (read(fds[0], r, 8) == 8) take(r);  // saves reported before the kill
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << WEXITSTATUS(status);
    int32_t last = CheckIndex(folder, saved);
    ASSERT_GE(last, saved.empty() ? 0 : saved.back()) << "kill " << k;
    if (HasFailure()) {
      ADD_FAILURE() << "after kill " << k;
      if (getenv("DESKSEEK_KEEP_CRASH")) std::filesystem::copy(folder, getenv("DESKSEEK_KEEP_CRASH"));
      break;
    }
  }
  EXPECT_GT(saved.size(), 0u);
}
