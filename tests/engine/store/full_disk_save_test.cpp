// A save whose writes fail as on a full disk, in each file it writes in
// turn: the texts "_b", the records "_d", the merge output that becomes
// "_w"/"_c", the header "_i", the deleted ids "_sdd" and the document
// table "_sd". The save reports the failure, naming the file it could not
// write and the system's error, and once space is back the
// index opens without damage, its header still asking for the update that
// follows: every document of the save before is found by its word and
// reads back, and no search answers a damaged block. The disk fills
// through the soft file-size limit of this process (no child, no thread of
// the engine's).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "engine/common/replace_file.h"
#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_start.h"
#include "engine/store/failed_save_checks.h"
#include "test_support/full_disk.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

using Ids = std::vector<int32_t>;

enum class FailIn { Bins, Docs, Merge, Header, Deleted, Table };

struct FailCase {
  const char* name;
  FailIn at;
  // The name the failed file starts with, in the index folder.
  const char* file;
  // The limit leaves room for the log's lines (a limit of one byte fails
  // every write of the log file too).
  bool log_fits;
};

// The disk of the case running; the rename hook is a plain function.
deskseek::test::FullDisk* g_disk = nullptr;
std::string g_full_after;  // the file whose rename fills the disk

void FillAfterRename(const std::string& NewName) {
  if (g_disk && std::filesystem::path(NewName).filename() == g_full_after) g_disk->Limit(1);
}

class FullDiskSaveTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(FullDiskSaveTest, TheIndexOpensSoundWithTheDocumentsSavedBefore) {
  const FailCase& c = GetParam();
  constexpr int kSaved = 20, kAll = 40, kDeleted = 3;
  IndxFixture f;
  for (int n = 1; n <= kSaved; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  ASSERT_TRUE(f.Save());
  ASSERT_TRUE(f.indx->Store().WriteRunComplete());
  // The next save: 20 new documents and one deletion, so that it writes
  // every file; as in a run, the header is marked before anything else.
  ASSERT_TRUE(f.indx->Store().WriteRunInterrupted());
  for (int n = kSaved + 1; n <= kAll; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  {
    TIndxLockGuard lock(f.indx->Store(), TIndxLockKind::Full);
    f.indx->Store().MarkMemUnsaved();
    TSearchDocRec rec;
    int32_t index = -1;
    ASSERT_TRUE(f.indx->Store().GetSearchDocs().FindDocById(kDeleted, rec, index));
    ASSERT_TRUE(f.indx->Store().GetSearchDocs().DeleteDoc(index));
  }
  const std::string folder = f.dir.str();
  const int64_t bins = IndexFileSize(folder + "1_b");
  const int64_t docs = IndexFileSize(folder + "1_d");
  // Only the lines a user's log keeps: the errors.
  f.conf.Log.SetFolder(folder);
  f.conf.Log.SetMaxLevel(1);
  f.conf.Log.SetEnabled(true);
  bool saved = false, table = false;
  {
    deskseek::test::FullDisk disk;
    g_disk = &disk;
    switch (c.at) {
      case FailIn::Bins:
        ASSERT_TRUE(disk.Limit(static_cast<rlim_t>(bins)));
        break;
      case FailIn::Docs:
        // The texts fit; the records do not.
        ASSERT_LE(bins + static_cast<int64_t>(f.indx->Store().GetMemory().BinsUsed()), docs);
        ASSERT_TRUE(disk.Limit(static_cast<rlim_t>(docs)));
        break;
      case FailIn::Merge:
        StorePeer(*f.indx).SaveStepHook() = [](std::string_view step) {
          if (step == "records written") g_disk->Limit(1);
        };
        break;
      case FailIn::Header:
        g_full_after = "1_c";
        SetIndexRenameHook(&FillAfterRename);
        break;
      case FailIn::Deleted:
        StorePeer(*f.indx).SaveStepHook() = [](std::string_view step) {
          if (step == "header written") g_disk->Limit(1);
        };
        break;
      case FailIn::Table:
        g_full_after = "1_sdd";
        SetIndexRenameHook(&FillAfterRename);
        break;
    }
    saved = f.indx->TO_FILE_FROM_MEM(nullptr, false, false);
    bool dropped = false;
    table = saved && f.indx->Store().SearchDocsToFile(true, dropped);
    SetIndexRenameHook(nullptr);
    StorePeer(*f.indx).SaveStepHook() = nullptr;
    g_disk = nullptr;
  }
  EXPECT_FALSE(saved && table) << "a save on a full disk reported success";
  // The failure names the file and the system's error; the log line says so
  // after its own text.
  const std::string error = std::strerror(EFBIG);
  EXPECT_EQ(f.indx->Store().LastWriteError().Errno, EFBIG)
      << f.indx->Store().LastWriteError().Text();
  EXPECT_EQ(f.indx->Store().LastWriteError().Path.rfind(folder + c.file, 0), 0u)
      << f.indx->Store().LastWriteError().Path;
  if (c.log_fits) {
    const std::string log = ReadWholeFile(f.conf.Log.FileName());
    EXPECT_NE(log.find("failed, " + std::string(c.at == FailIn::Bins ? "texts" : "records") +
                       " kept in memory: " + folder + c.file + ": " + error),
              std::string::npos)
        << log;
  }

  // Space is back: a new start of the program on these files.
  f.conf.Log.SetFolder(folder);
  f.conf.Log.SetEnabled(true);
  f.Reopen();
  ASSERT_NO_FATAL_FAILURE(ExpectReopenedSoundWithTheUpdateDue(f));
  DoorSearchOptions options;
  options.UserName = "1";
  DoorSearchResult all = DoorSearch(*f.indx, "apple", kRawQueryKind, options);
  ASSERT_EQ(all.Result, ssrResultReady);
  EXPECT_EQ(std::set<int32_t>(all.Ids.begin(), all.Ids.end()).size(), all.Ids.size());
  ExpectSavedDocsAfterAFailedSave(f, kSaved, kAll, saved ? kDeleted : 0);
  EXPECT_FALSE(f.indx->Store().IndexDamaged()) << ReadWholeFile(f.conf.Log.FileName());
}

// A save in the middle of a document whose join comes first: the words in
// memory, those of the half-inserted document among them, go to the fast
// dump, and then the disk fills, so that the join and the merge fail and the
// dump stays. The document's record never reaches "_d". At the next start
// live mode reads the dump back: the entries of a document with no record
// are left out, and the save after it writes no word naming such a document
// (a search of it would find the block damaged).
TEST(FullDiskJoinSave, ADumpLeftByAFailedJoinNamesOnlyStoredDocuments) {
  IndxFixture f;
  constexpr int kStored = 3, kHalf = 4;
  for (int n = 1; n <= kStored; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  ASSERT_TRUE(f.Save());
  // The half-inserted document: its words so far, no record.
  for (const std::string& w : {std::string("apple"), "uniq" + std::to_string(kHalf) + "q"})
    ASSERT_TRUE(f.indx->Store().GetMemory().AddPosting(f.WordId(w), 0, kHalf));
  f.indx->Store().SetInsertingDocId(kHalf);
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e-12);
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::LastSaveSeconds, 1.0);
  ASSERT_TRUE(f.indx->JoinDue());
  bool saved = true;
  {
    deskseek::test::FullDisk disk;
    g_disk = &disk;
    StorePeer(*f.indx).SaveStepHook() = [](std::string_view step) {
      if (step == "dump swapped") g_disk->Limit(1);
    };
    bool terminated = false;
    saved = f.indx->WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, /*Middle=*/true, false);
    StorePeer(*f.indx).SaveStepHook() = nullptr;
    g_disk = nullptr;
  }
  EXPECT_FALSE(saved) << "a save on a full disk reported success";
  f.indx->Store().SetInsertingDocId(0);

  // Space is back; the next start reads the dump back in live mode and the
  // following save merges it.
  const std::string folder = f.dir.str();
  f.conf.Log.SetFolder(folder);
  f.conf.Log.SetEnabled(true);
  f.Reopen();
  ASSERT_TRUE(f.indx->Store().Indx_Connected());
  ASSERT_EQ(f.indx->Store().GetLastDocId(), kStored);
  f.indx->WORDS_FROM_FILE_TO_MEM(0);
  ASSERT_TRUE(f.indx->TO_FILE_FROM_MEM(nullptr, false, false));
  DoorSearchOptions options;
  options.UserName = "1";
  DoorSearchResult all = DoorSearch(*f.indx, "apple", kRawQueryKind, options);
  EXPECT_EQ(all.Result, ssrResultReady);
  EXPECT_EQ(std::set<int32_t>(all.Ids.begin(), all.Ids.end()), (std::set<int32_t>{1, 2, 3}));
  DoorSearchResult half =
      DoorSearch(*f.indx, "uniq" + std::to_string(kHalf) + "q", kRawQueryKind, options);
  EXPECT_NE(half.Result, ssrIndexDamaged);
  EXPECT_TRUE(half.Ids.empty());
  EXPECT_FALSE(f.indx->Store().IndexDamaged()) << ReadWholeFile(f.conf.Log.FileName());
}

INSTANTIATE_TEST_SUITE_P(EachFile, FullDiskSaveTest,
                         ::testing::Values(FailCase{"Bins", FailIn::Bins, "1_b", true},
                                           FailCase{"Docs", FailIn::Docs, "1_d", true},
                                           FailCase{"Merge", FailIn::Merge, "1_xx", false},
                                           FailCase{"Header", FailIn::Header, "1_i.new", false},
                                           FailCase{"Deleted", FailIn::Deleted, "1_sdd.new", false},
                                           FailCase{"Table", FailIn::Table, "1_sd.new", false}),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
