// A child process inserts documents, deletes one of an earlier batch and
// saves them in batches (with merges and joins) and is killed with SIGKILL
// at many different moments. After every kill the index must open as the
// program opens it (live updates not possible, work mode 2) without failing
// a check; every document of a completed save must be found through the
// search entry by a word of its own and by its name, and its text must read
// back; the document table must load with its deleted ids, and a deleted
// document must no longer be found; no word may name a document that has
// no record. Diagnostics: DESKSEEK_CRASH_LOG=<folder> writes the engine's log
// of every child and check there; DESKSEEK_KEEP_CRASH=<folder> copies the
// index folder there when a check fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "engine/common/indx_fields.h"
#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "platform/little_endian.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

constexpr int kBatch = 40;

std::string DocText(int n) {
  return GeneratedText(n, 20 + n % 60);
}
std::string DocPath(int n) {
  return "/crash/doc" + std::to_string(n) + ".txt";
}

// The child: inserts and saves until killed. Each batch also deletes the
// first document of the batch before it when the table lists it, else its
// own first document. After
// each completed save it writes {first id, last id, deleted id or 0} of the
// batch to fd.
[[noreturn]] void RunChild(const std::string& folder, int fd) {
  TIndxConfBase conf;
  conf.IndexDir = folder;
  if (getenv("DESKSEEK_CRASH_LOG")) {
    conf.Log.SetFolder(getenv("DESKSEEK_CRASH_LOG"));
    conf.Log.SetEnabled(true);
  }
  TINDX indx(&conf);
  indx.Store().SetLivePossible(true);
  if (!indx.Open("1", 3, {})) _exit(2);
  // As a run does, the header is marked before anything is written: a
  // table that does not cover "_d" then tells of the kill, not of damage.
  if (!indx.Store().WriteRunInterrupted()) _exit(9);
  if (indx.Store().GetJoinCounters().JoinBase == -2.0)  // join early and often
    SetJoinCounter(indx, &TINDX::TJoinCounters::JoinBase, 1e-12);
  int n = indx.Store().GetLastDocId();
  for (;;) {
    int32_t report[3] = {n + 1, n + kBatch, 0};
    for (int i = 0; i < kBatch; ++i) {
      ++n;
      TSpiderFile d;
      d.Category = icDocuments;
      d.Format = ifPlainText;
      d.Path = DocPath(n);
      d.Date = 45000 + n;
      d.Text = DocText(n);
      d.Size = static_cast<int64_t>(d.Text.size());
      if (!indx.PROC_INSERT_DOC(nullptr, d, -1)) _exit(3);
    }
    {
      TIndxLockGuard lock(indx.Store(), TIndxLockKind::Full);
      indx.Store().MarkMemUnsaved();
      TSearchDocRec rec;
      int32_t index = -1;
      for (int32_t victim : {report[0] - kBatch, report[0]}) {
        if (victim >= 1 && indx.Store().GetSearchDocs().FindDocById(victim, rec, index) &&
            rec.State != 1) {
          if (!indx.Store().GetSearchDocs().DeleteDoc(index)) _exit(8);
          report[2] = victim;
          break;
        }
      }
    }
    if (!indx.TO_FILE_FROM_MEM(nullptr, false, false)) _exit(4);
    bool dropped;
    if (!indx.Store().SearchDocsToFile(true, dropped)) _exit(5);
    StorePeer(indx).Indx_Alloc_Mem(true, true, true, true);
    if (indx.Store().GetLastDocId() != report[1]) _exit(7);
    if (write(fd, report, sizeof report) != sizeof report) _exit(6);
  }
}

// One search through the search entry on the connection *id (reused while
// it stays open); the ids found and the connection that served them.
struct TFound {
  int Result = 0;
  std::vector<int32_t> Ids;
  std::shared_ptr<TIndx_Search> Conn;
};
TFound SearchFor(TINDX& indx, std::string& id, const std::string& text, int kind) {
  DoorSearchOptions options;
  options.Id = id;
  DoorSearchResult found = DoorSearch(indx, text, kind, options);
  id.clear();
  if (found.Conn) {
    platform::RecursiveLockGuard g(found.Conn->Lock);
    id = found.Conn->Id;
  }
  return {found.Result, std::move(found.Ids), std::move(found.Conn)};
}

// Checks the index in folder after a kill; returns the last document id.
// Saved lists the documents whose save had completed, Deleted the ones of
// them deleted by a completed save. Documents whose save was cut short may
// keep their records (they are written first) without their words; they
// are simply not found.
int32_t CheckIndex(const std::string& folder, const std::vector<int32_t>& saved,
                   const std::set<int32_t>& deleted) {
  TIndxConfBase conf;
  conf.IndexDir = folder;
  if (getenv("DESKSEEK_CRASH_LOG")) {
    conf.Log.SetFolder(getenv("DESKSEEK_CRASH_LOG"));
    conf.Log.SetEnabled(true);
    conf.Log.Write("[CHECK] parent opens", TIndxLog::kError);
  }
  // As the program connects: no folder monitor on the index folder, so live
  // updates are not possible and the index is connected in work mode 2.
  TINDX indx(&conf);
  indx.Store().SetLivePossible(false);
  EXPECT_TRUE(indx.Open("1", 2, {}));
  if (!indx.Store().Indx_Connected()) return -1;
  EXPECT_FALSE(indx.Store().IndexDamaged());
  EXPECT_GE(indx.Store().GetLastDocId(), saved.empty() ? 0 : saved.back());
  EXPECT_EQ(IndexFileSize(indx.Store().GetDocsFileName()) % 416, 0);
  auto word_id = [&](const std::string& w) {
    int kind, count;
    bool stop;
    std::string normal;
    return indx.Store().GetIspell().GetWordId(w, 0, kind, count, stop, normal);
  };
  for (int32_t n : saved) {
    std::vector<int32_t> ids;
    indx.Store().ReadWordDocIds(word_id("uniq" + std::to_string(n) + "q"), ids);
    EXPECT_EQ(ids, std::vector<int32_t>{n}) << "saved document " << n;
    if (ids != std::vector<int32_t>{n}) break;
  }
  // A save whose report did not reach us may have deleted a document too;
  // "_sdd" says which.
  std::set<int32_t> deleted_ids;
  {
    const std::string sdd = ReadWholeFile(StorePeer(indx).GetDeletedDocsFileName());
    for (size_t at = 0; at + 4 <= sdd.size(); at += 4)
      deleted_ids.insert(platform::le::GetI32(reinterpret_cast<const uint8_t*>(sdd.data()) + at));
  }
  for (int32_t n : deleted) EXPECT_TRUE(deleted_ids.count(n)) << "deleted document " << n;
  // What a user relies on: each saved document is found by a word of its
  // own and by its name, and its text reads back.
  std::string conn_id;
  for (int32_t n : saved) {
    if (deleted_ids.count(n)) continue;
    const std::vector<int32_t> want{n};
    TFound by_word = SearchFor(indx, conn_id, "uniq" + std::to_string(n) + "q", kRawQueryKind);
    EXPECT_EQ(by_word.Result, ssrResultReady) << "saved document " << n;
    EXPECT_EQ(by_word.Ids, want) << "saved document " << n;
    if (by_word.Ids != want) return -1;
    TDocView view;
    EXPECT_TRUE(New_Search_READDOCFULL(indx.SearchSide(), by_word.Conn.get(), 0, view)) << n;
    EXPECT_EQ(view.DocRec.Name, DocPath(n));
    EXPECT_EQ(view.Text.substr(0, DocText(n).size()), DocText(n)) << "text of " << n;
    TFound by_name = SearchFor(indx, conn_id, "doc" + std::to_string(n), fldFileName);
    EXPECT_EQ(by_name.Ids, want) << "saved document " << n << " by its name";
    if (by_name.Ids != want) return -1;
  }
  // The document table as a run's end loads it without live updates (work
  // mode 1): every saved document, and the deleted ids, which searches then
  // leave out. (Before the first completed save there is no table to load.)
  if (!saved.empty()) {
    EXPECT_TRUE(indx.Store().GetSearchDocs().SearchDocsInit(
        StorePeer(indx).GetDocTableFileName(), StorePeer(indx).GetDeletedDocsFileName(), false, 1));
  }
  for (int32_t n : saved) {
    TSearchDocRec rec;
    int32_t index = -1;
    const bool listed = indx.Store().GetSearchDocs().FindDocById(n, rec, index);
    if (deleted_ids.count(n)) {
      EXPECT_TRUE(indx.Store().GetSearchDocs().IsDeleted(n)) << "deleted document " << n;
      EXPECT_TRUE(
          SearchFor(indx, conn_id, "uniq" + std::to_string(n) + "q", kRawQueryKind).Ids.empty())
          << "deleted document " << n;
    } else {
      EXPECT_TRUE(listed && rec.State != 1) << "saved document " << n << " in the table";
    }
    if (::testing::Test::HasFailure()) return -1;
  }
  indx.CloseSearchConnections("");
  for (const char* w : {"alpha", "delta", "foxtrot", "w17x", "w4242x"}) {
    std::vector<int32_t> ids;
    indx.Store().ReadWordDocIds(word_id(w), ids);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << w;
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size()) << w;
    for (int32_t id : ids) {
      TIndxDocRec rec;
      bool has_record =
          id >= 1 && id <= indx.Store().GetLastDocId() && indx.Store().ReadDocRecord(id, rec);
      EXPECT_TRUE(has_record) << w << " names document " << id << " without a record";
      if (!has_record) return -1;
      EXPECT_EQ(rec.DocId, id);
    }
  }
  return indx.Store().GetLastDocId();
}

}  // namespace

TEST(IndxCrash, KilledWhileSavingTheIndexOpensAndKeepsSavedDocuments) {
  TempDir dir;
  const std::string folder = dir.str();
  ASSERT_TRUE(CreateIndexHeader(folder));
  std::vector<int32_t> saved;  // documents of completed saves
  std::set<int32_t> deleted;   // documents deleted by completed saves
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
      if (r[2] != 0) deleted.insert(r[2]);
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
        int32_t r[3];
        if (read(fds[0], r, sizeof r) == sizeof r) {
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
    int32_t r[3];
    while (read(fds[0], r, sizeof r) == sizeof r) take(r);  // saves reported before the kill
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << WEXITSTATUS(status);
    int32_t last = CheckIndex(folder, saved, deleted);
    EXPECT_GE(last, saved.empty() ? 0 : saved.back()) << "kill " << k;
    if (HasFailure()) {
      ADD_FAILURE() << "after kill " << k;
      if (getenv("DESKSEEK_KEEP_CRASH"))
        std::filesystem::copy(folder, getenv("DESKSEEK_KEEP_CRASH"));
      break;
    }
  }
  EXPECT_GT(saved.size(), 0u);
  EXPECT_GT(deleted.size(), 0u);
}
