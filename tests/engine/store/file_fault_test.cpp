// The store's file calls failing one at a time: an open, a read, a write, a
// sync or a rename of one of the files a save or an open touches fails with
// the system's error (or a read comes back short). The step reports the
// failure (never success), its log line names the file and the error after
// its own text, and the index opens sound afterwards with every document
// saved before. The faults come from a file system put in front of the
// store (FaultFileEnv); the full-disk table does the same through the
// process's file-size limit.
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
#include "engine/store/index_files_format.h"
#include "platform/little_endian.h"
#include "test_support/fault_file_env.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

using deskseek::test::FaultFileEnv;
using Op = FaultFileEnv::Op;
using Ids = std::vector<int32_t>;

// Switches the fixture's log on, into Folder, for errors and notices.
void LogNoticesIn(IndxFixture& F, const std::string& Folder) {
  F.conf.Log.SetFolder(Folder);
  F.conf.Log.SetMaxLevel(1);
  F.conf.Log.SetEnabled(true);
}

// What the log says after the line's own text: the file and the system's
// error, or for a read cut short the file alone.
std::string Expected(const std::string& Line, const std::string& Path, int Error, bool Short) {
  return Line + ": " + Path + (Short ? std::string(": ") : ": " + std::string(strerror(Error)));
}

// One row of the fault tables: the call of a file that fails and how, and
// the text that opens the line naming it.
struct FileFault {
  const char* name;
  Op op;
  const char* file;  // in the index folder
  int error;
  bool short_read;
  const char* line;  // the log line's own text
};
using SaveFault = FileFault;

// Opens the fixture's index through Env and saves documents 1 to Saved in
// it whole (the run ended).
void SaveWholeThrough(IndxFixture& F, FaultFileEnv& Env, int Saved) {
  F.files = &Env;
  F.Reopen();
  for (int n = 1; n <= Saved; ++n) ASSERT_TRUE(F.Insert(n, FaultDocText(n)));
  ASSERT_TRUE(F.Save());
  ASSERT_TRUE(F.indx->Store().WriteRunComplete());
}

// The log line of the fault opens with the row's text and names its file in
// Folder and its error.
void ExpectTheLineNamesTheFault(IndxFixture& F, const std::string& Folder, const FileFault& C) {
  const std::string log = ReadWholeFile(F.conf.Log.FileName());
  EXPECT_NE(log.find(Expected(C.line, Folder + C.file, C.error, C.short_read)), std::string::npos)
      << log;
}

// The index opened again is sound and holds the documents a failed save
// leaves (failed_save_checks.h).
void ExpectSoundWithTheSavedDocs(IndxFixture& F, int Saved, int All) {
  ASSERT_TRUE(F.indx->Store().Indx_Connected());
  EXPECT_FALSE(F.indx->Store().IndexDamaged()) << ReadWholeFile(F.conf.Log.FileName());
  ExpectSavedDocsAfterAFailedSave(F, Saved, All);
}

class SaveFaultTest : public ::testing::TestWithParam<SaveFault> {};

TEST_P(SaveFaultTest, TheSaveFailsNamingTheFileAndTheIndexOpensWithTheSavedDocuments) {
  const SaveFault& c = GetParam();
  constexpr int kSaved = 20, kAll = 40;
  FaultFileEnv env;
  IndxFixture f;
  ASSERT_NO_FATAL_FAILURE(SaveWholeThrough(f, env, kSaved));
  ASSERT_TRUE(f.indx->Store().WriteRunInterrupted());
  for (int n = kSaved + 1; n <= kAll; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  const std::string folder = f.dir.str();
  LogNoticesIn(f, folder);

  env.Arm({c.op, c.file, c.error, c.short_read});
  const bool saved = f.indx->TO_FILE_FROM_MEM(nullptr, false, false);
  env.Disarm();
  EXPECT_GE(env.Hits(), 1) << "the fault never fired";
  EXPECT_FALSE(saved) << "a save whose file call failed reported success";
  ExpectTheLineNamesTheFault(f, folder, c);
  EXPECT_FALSE(IndexFileExists(folder + c.file + ".new")) << "an aside file was left behind";

  f.Reopen();
  ASSERT_NO_FATAL_FAILURE(ExpectReopenedSoundWithTheUpdateDue(f));
  ExpectSavedDocsAfterAFailedSave(f, kSaved, kAll);
}

constexpr const char* kHeaderWrite = "Exception TINDX.WriteIndxHeaderInfo";
constexpr const char* kSaveFailed = "[TO_FILE_FROM_MEM] Save failed, the run counts as interrupted";
constexpr const char* kDocsWrite = "[INDX_DOCS_TO_FILE] Write failed, records kept in memory";
constexpr const char* kBinsWrite = "[INDX_BIN_TO_FILE] Write failed, texts kept in memory";
constexpr const char* kDictRead = "[INDX_PROC_WORDS_TO_FILE] Cannot read the dictionary";
constexpr const char* kMergeOpen = "[INDX_PROC_WORDS_TO_FILE] Cannot create the merge output";
constexpr const char* kMergeWrite = "[INDX_PROC_WORDS_TO_FILE] Write of the merge output failed";

INSTANTIATE_TEST_SUITE_P(
    StoreFiles, SaveFaultTest,
    ::testing::Values(
        SaveFault{"HeaderOpen", Op::Open, "1_i", EIO, false, "Exception ReadIndxINfo"},
        SaveFault{"HeaderSize", Op::Size, "1_i", EIO, false, "Exception ReadIndxInfo 2"},
        SaveFault{"HeaderRead", Op::Read, "1_i", EIO, false, "Exception ReadIndxInfo 2"},
        SaveFault{"HeaderReadShort", Op::Read, "1_i", 0, true, "Exception ReadIndxInfo 2"},
        SaveFault{"HeaderNewOpen", Op::Open, "1_i.new", EACCES, false, kHeaderWrite},
        SaveFault{"HeaderWrite", Op::Write, "1_i.new", ENOSPC, false, kHeaderWrite},
        SaveFault{"HeaderSync", Op::Sync, "1_i.new", EIO, false, kHeaderWrite},
        SaveFault{"HeaderRename", Op::Rename, "1_i", EIO, false, kHeaderWrite},
        SaveFault{"JournalWrite", Op::Write, "1_jr.new", ENOSPC, false, kSaveFailed},
        SaveFault{"JournalSync", Op::Sync, "1_jr.new", EIO, false, kSaveFailed},
        SaveFault{"JournalRename", Op::Rename, "1_jr", EIO, false, kSaveFailed},
        SaveFault{"DocsWrite", Op::Write, "1_d", ENOSPC, false, kDocsWrite},
        SaveFault{"DocsWriteFailsWithEIO", Op::Write, "1_d", EIO, false, kDocsWrite},
        SaveFault{"BinsWrite", Op::Write, "1_b", ENOSPC, false, kBinsWrite},
        SaveFault{"DictRead", Op::Read, "1_w", EIO, false, kDictRead},
        SaveFault{"DictReadShort", Op::Read, "1_w", 0, true, kDictRead},
        SaveFault{"PostingsRead", Op::Read, "1_c", EIO, false, kMergeWrite},
        SaveFault{"PostingsReadShort", Op::Read, "1_c", 0, true, kMergeWrite},
        SaveFault{"MergeOutputOpen", Op::Open, "1_xx", EACCES, false, kMergeOpen},
        SaveFault{"MergeOutputWrite", Op::Write, "1_xx", ENOSPC, false, kMergeWrite},
        SaveFault{"MergePostingsWrite", Op::Write, "1_xx_d", ENOSPC, false, kMergeWrite},
        SaveFault{"MergeOutputSync", Op::Sync, "1_xx_d", EIO, false, kSaveFailed}),
    [](const ::testing::TestParamInfo<SaveFault>& info) { return info.param.name; });

// The fast dump of live mode: a failed write, sync or swap of the new dump
// keeps the words in memory, and the dump on disk is still the one before.
struct DumpFault {
  const char* name;
  Op op;
  const char* file;
  int error;
  const char* line;
};

class DumpFaultTest : public ::testing::TestWithParam<DumpFault> {};

void AddRow(TINDX& Indx, int32_t Word, int32_t Doc) {
  ASSERT_TRUE(Indx.Store().GetMemory().AddPosting(Word, 0, Doc));
}

TEST_P(DumpFaultTest, TheDumpFailsNamingTheFileAndTheDumpBeforeStays) {
  const DumpFault& c = GetParam();
  FaultFileEnv env;
  IndxFixture f(true, 1);
  f.files = &env;
  f.Reopen(true, 1);
  AddRow(*f.indx, 5, 1);
  ASSERT_TRUE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE());
  ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
  AddRow(*f.indx, 6, 2);
  const std::string folder = f.dir.str();
  LogNoticesIn(f, folder);

  env.Arm({c.op, c.file, c.error, false});
  EXPECT_FALSE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE(true)) << "a failed dump reported success";
  env.Disarm();
  EXPECT_GE(env.Hits(), 1) << "the fault never fired";
  const std::string log = ReadWholeFile(f.conf.Log.FileName());
  EXPECT_NE(log.find(Expected(c.line, folder + c.file, c.error, false)), std::string::npos) << log;
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 1) << "the words were not kept in memory";

  ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
  ASSERT_TRUE(f.indx->WORDS_FROM_FILE_TO_MEM(-1).Read);
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 1);
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(5, ids);
  EXPECT_EQ(ids, Ids{1});
}

constexpr const char* kDumpWrite =
    "[WORDS_FAST_FROM_MEM_TO_FILE] Write failed, words kept in memory";

INSTANTIATE_TEST_SUITE_P(
    DumpFiles, DumpFaultTest,
    ::testing::Values(
        DumpFault{"PostingsOpen", Op::Open, "1_ttx_d.new", EACCES, kDumpWrite},
        DumpFault{"PostingsWrite", Op::Write, "1_ttx_d.new", ENOSPC, kDumpWrite},
        DumpFault{"PostingsSync", Op::Sync, "1_ttx_d.new", EIO, kDumpWrite},
        DumpFault{"RecordsWrite", Op::Write, "1_ttx.new", ENOSPC, kDumpWrite},
        DumpFault{"RecordsRename", Op::Rename, "1_ttx", EIO, kDumpWrite},
        DumpFault{"JournalWrite", Op::Write, "1_jr.new", ENOSPC, kDumpWrite},
        DumpFault{"PostingsSwap", Op::Rename, "1_tt_d", EIO,
                  "[WORDS_FAST_FROM_MEM_TO_FILE] Cannot swap the new dump in, words kept in "
                  "memory"}),
    [](const ::testing::TestParamInfo<DumpFault>& info) { return info.param.name; });

// Reading the dump back: a failed open or read says which file and the
// system's error, and reads nothing into memory.
TEST(DumpReadFault, AFailedReadNamesTheFileAndTheError) {
  struct Case {
    const char* name;
    Op op;
    const char* file;
    int error;
  };
  for (const Case& c :
       {Case{"open", Op::Open, "1_tt_d", EACCES}, Case{"read", Op::Read, "1_tt", EIO},
        Case{"postings read", Op::Read, "1_tt_d", EIO}}) {
    SCOPED_TRACE(c.name);
    FaultFileEnv env;
    IndxFixture f(true, 1);
    f.files = &env;
    f.Reopen(true, 1);
    AddRow(*f.indx, 5, 1);
    ASSERT_TRUE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE());
    ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
    env.Arm({c.op, c.file, c.error, false});
    const TINDX::TDumpReadBack back = f.indx->WORDS_FROM_FILE_TO_MEM(-1);
    env.Disarm();
    EXPECT_FALSE(back.Read);
    EXPECT_NE(back.Fault.find(f.dir.str() + c.file + ": " + strerror(c.error)), std::string::npos)
        << back.Fault;
    EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 0);
  }
}

// Writing the document table "_sd" aside and over the old one: a failed
// open, write, sync or rename fails the write, names the file and the
// error, and the table on disk stays the one before.
TEST(DocTableFault, AFailedWriteNamesTheFileAndKeepsTheTableBefore) {
  struct Case {
    Op op;
    const char* file;
    int error;
  };
  for (const Case& c : {Case{Op::Open, "1_sd.new", EACCES}, Case{Op::Write, "1_sd.new", ENOSPC},
                        Case{Op::Sync, "1_sd.new", EIO}, Case{Op::Rename, "1_sd", EIO}}) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(static_cast<int>(c.op)));
    constexpr int kSaved = 5;
    FaultFileEnv env;
    IndxFixture f;
    ASSERT_NO_FATAL_FAILURE(SaveWholeThrough(f, env, kSaved));
    const std::string folder = f.dir.str();
    const std::string before = ReadWholeFile(folder + "1_sd");
    LogNoticesIn(f, folder);

    env.Arm({c.op, c.file, c.error, false});
    bool dropped = false;
    EXPECT_FALSE(f.indx->Store().SearchDocsToFile(false, dropped));
    env.Disarm();
    EXPECT_GE(env.Hits(), 1);
    const std::string log = ReadWholeFile(f.conf.Log.FileName());
    EXPECT_NE(log.find(Expected("Exception on TSearchDocsMemory.CreateDocFile", folder + c.file,
                                c.error, false)),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadWholeFile(folder + "1_sd"), before);
    EXPECT_FALSE(IndexFileExists(folder + "1_sd.new"));

    f.Reopen();
    EXPECT_FALSE(f.indx->Store().IndexDamaged()) << ReadWholeFile(f.conf.Log.FileName());
    ExpectSavedDocsAfterAFailedSave(f, kSaved, kSaved);
  }
}

// Opening an index whose files were saved whole: an open or read of one of
// them fails. The open reports failure, its line names the file and the
// system's error, and the next open without the fault finds every document.
using OpenFault = FileFault;

class OpenFaultTest : public ::testing::TestWithParam<OpenFault> {};

TEST_P(OpenFaultTest, TheOpenFailsNamingTheFileAndTheNextOpenFindsTheDocuments) {
  const OpenFault& c = GetParam();
  constexpr int kSaved = 20;
  FaultFileEnv env;
  IndxFixture f;
  ASSERT_NO_FATAL_FAILURE(SaveWholeThrough(f, env, kSaved));
  const std::string folder = f.dir.str();
  LogNoticesIn(f, folder);
  f.indx->Store().New_Indx_Close_Files(true);

  env.Arm({c.op, c.file, c.error, c.short_read});
  {
    TINDX indx(&f.conf);
    TINDX::TOpenOptions options;
    options.Files = &env;
    EXPECT_FALSE(indx.Open("1", 3, options)) << "an open whose file call failed reported success";
  }
  env.Disarm();
  EXPECT_GE(env.Hits(), 1) << "the fault never fired";
  ExpectTheLineNamesTheFault(f, folder, c);

  f.Open(true, 3, false);
  ExpectSoundWithTheSavedDocs(f, kSaved, kSaved);
}

constexpr const char* kOpenFiles = "Exception TIndx.New_Indx_Open_Files 2";

INSTANTIATE_TEST_SUITE_P(
    StoreFiles, OpenFaultTest,
    ::testing::Values(OpenFault{"DocsOpen", Op::Open, "1_d", EACCES, false, kOpenFiles},
                      OpenFault{"BinsOpen", Op::Open, "1_b", EIO, false, kOpenFiles},
                      OpenFault{"DictOpen", Op::Open, "1_w", EACCES, false, kOpenFiles},
                      OpenFault{"PostingsOpen", Op::Open, "1_c", EIO, false, kOpenFiles},
                      OpenFault{"DocTableOpen", Op::Open, "1_sd", EACCES, false,
                                "Exception on TSearchDocsMemory.InitDocs"},
                      OpenFault{"DocTableSize", Op::Size, "1_sd", EIO, false,
                                "Exception on TSearchDocsMemory.InitDocs"},
                      OpenFault{"DocTableRead", Op::Read, "1_sd", EIO, false,
                                "[InitDocs] Cannot read \"_sd\", table not loaded"},
                      OpenFault{"DocTableReadShort", Op::Read, "1_sd", 0, true,
                                "[InitDocs] Cannot read \"_sd\", table not loaded"}),
    [](const ::testing::TestParamInfo<OpenFault>& info) { return info.param.name; });

// The swap journal and the users file, read when an index opens.
TEST(OpenReadFault, AJournalThatCannotBeReadStaysAndFailsTheOpen) {
  for (const Op op : {Op::Open, Op::Read, Op::Size}) {
    SCOPED_TRACE(static_cast<int>(op));
    FaultFileEnv env;
    IndxFixture f;
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
    ASSERT_TRUE(f.Save());
    ASSERT_TRUE(f.indx->Store().WriteRunComplete());
    const std::string folder = f.dir.str();
    f.indx->Store().New_Indx_Close_Files(true);
    // A journal of a kind no swap has: once read, the open drops it.
    uint8_t journal[kJournalSize] = {};
    platform::le::PutI32(journal, 99);
    ASSERT_TRUE(ReplaceFileWith(folder + "1_jr", journal, sizeof journal));
    LogNoticesIn(f, folder);

    env.Arm({op, "1_jr", EIO, false});
    {
      TINDX indx(&f.conf);
      TINDX::TOpenOptions options;
      options.Files = &env;
      EXPECT_FALSE(indx.Open("1", 3, options));
    }
    env.Disarm();
    EXPECT_GE(env.Hits(), 1);
    EXPECT_TRUE(IndexFileExists(folder + "1_jr")) << "an unread journal was dropped";
    const std::string log = ReadWholeFile(f.conf.Log.FileName());
    EXPECT_NE(
        log.find(Expected("[INDX_OPEN] Cannot read the swap journal", folder + "1_jr", EIO, false)),
        std::string::npos)
        << log;

    f.Open(true, 3, false);
    EXPECT_FALSE(IndexFileExists(folder + "1_jr"));
    ExpectSavedDocsAfterAFailedSave(f, 3, 3);
  }
}

// The join of the main pair into the join pair: a failed read of either
// pair or a failed write of the join output aborts the join, names the file
// and the error, and leaves both pairs as they were.
using JoinFault = FileFault;

class JoinFaultTest : public ::testing::TestWithParam<JoinFault> {};

TEST_P(JoinFaultTest, TheJoinAbortsNamingTheFileAndBothPairsStay) {
  const JoinFault& c = GetParam();
  constexpr int kFirst = 10, kAll = 20;
  FaultFileEnv env;
  IndxFixture f;
  f.files = &env;
  f.Reopen();
  double seconds = 0;
  bool aborted = false;
  for (int n = 1; n <= kFirst; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  ASSERT_TRUE(f.Save());
  f.indx->NEW_INDX_JOIN(nullptr, seconds, aborted);
  ASSERT_FALSE(aborted);
  ASSERT_GT(f.indx->Store().GetJoinCounters().historyjointcount, 0);
  for (int n = kFirst + 1; n <= kAll; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  ASSERT_TRUE(f.Save());
  ASSERT_TRUE(f.indx->Store().WriteRunComplete());
  const std::string folder = f.dir.str();
  LogNoticesIn(f, folder);

  env.Arm({c.op, c.file, c.error, c.short_read});
  f.indx->NEW_INDX_JOIN(nullptr, seconds, aborted);
  env.Disarm();
  EXPECT_GE(env.Hits(), 1) << "the fault never fired";
  EXPECT_TRUE(aborted) << "a join whose file call failed reported success";
  ExpectTheLineNamesTheFault(f, folder, c);
  EXPECT_FALSE(IndexFileExists(folder + "1_xx")) << "the join output was left behind";

  f.Reopen();
  ExpectSoundWithTheSavedDocs(f, kAll, kAll);
}

constexpr const char* kJoinFailed = "[INDX_JOIN] Join failed, both pairs kept";

INSTANTIATE_TEST_SUITE_P(
    StoreFiles, JoinFaultTest,
    ::testing::Values(JoinFault{"OutputOpen", Op::Open, "1_xx", EACCES, false, kJoinFailed},
                      JoinFault{"OutputWrite", Op::Write, "1_xx", ENOSPC, false, kJoinFailed},
                      JoinFault{"OutputPostingsWrite", Op::Write, "1_xx_d", ENOSPC, false,
                                kJoinFailed},
                      JoinFault{"OutputSync", Op::Sync, "1_xx_d", EIO, false, kJoinFailed},
                      JoinFault{"DictRead", Op::Read, "1_w", EIO, false, kJoinFailed},
                      JoinFault{"JoinDictReadShort", Op::Read, "1_w_j", 0, true, kJoinFailed},
                      JoinFault{"PostingsRead", Op::Read, "1_c", EIO, false, kJoinFailed},
                      JoinFault{"JoinPostingsRead", Op::Read, "1_c_j", EIO, false, kJoinFailed}),
    [](const ::testing::TestParamInfo<JoinFault>& info) { return info.param.name; });

}  // namespace
