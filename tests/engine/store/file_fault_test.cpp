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
#include "test_support/fault_file_env.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

using deskseek::test::FaultFileEnv;
using Op = FaultFileEnv::Op;
using Ids = std::vector<int32_t>;

// What the log says after the line's own text: the file and the system's
// error, or for a read cut short the file alone.
std::string Expected(const std::string& Line, const std::string& Path, int Error, bool Short) {
  return Line + ": " + Path + (Short ? std::string(": ") : ": " + std::string(strerror(Error)));
}

struct SaveFault {
  const char* name;
  Op op;
  const char* file;  // in the index folder
  int error;
  bool short_read;
  const char* line;  // the log line's own text
};

class SaveFaultTest : public ::testing::TestWithParam<SaveFault> {};

TEST_P(SaveFaultTest, TheSaveFailsNamingTheFileAndTheIndexOpensWithTheSavedDocuments) {
  const SaveFault& c = GetParam();
  constexpr int kSaved = 20, kAll = 40;
  FaultFileEnv env;
  IndxFixture f;
  f.files = &env;
  f.Reopen();
  for (int n = 1; n <= kSaved; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  ASSERT_TRUE(f.Save());
  ASSERT_TRUE(f.indx->Store().WriteRunComplete());
  ASSERT_TRUE(f.indx->Store().WriteRunInterrupted());
  for (int n = kSaved + 1; n <= kAll; ++n) ASSERT_TRUE(f.Insert(n, FaultDocText(n)));
  const std::string folder = f.dir.str();
  f.conf.Log.SetFolder(folder);
  f.conf.Log.SetMaxLevel(1);
  f.conf.Log.SetEnabled(true);

  env.Arm({c.op, c.file, c.error, c.short_read});
  const bool saved = f.indx->TO_FILE_FROM_MEM(nullptr, false, false);
  env.Disarm();
  EXPECT_GE(env.Hits(), 1) << "the fault never fired";
  EXPECT_FALSE(saved) << "a save whose file call failed reported success";
  const std::string log = ReadWholeFile(f.conf.Log.FileName());
  EXPECT_NE(log.find(Expected(c.line, folder + c.file, c.error, c.short_read)), std::string::npos)
      << log;
  EXPECT_FALSE(IndexFileExists(folder + c.file + ".new")) << "an aside file was left behind";

  f.Reopen();
  ASSERT_TRUE(f.indx->Store().Indx_Connected());
  EXPECT_FALSE(f.indx->Store().IndexDamaged()) << ReadWholeFile(f.conf.Log.FileName());
  TIndxHeaderInfo header;
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", header));
  EXPECT_TRUE(header.Interrupted) << "the update that follows is not due";
  ExpectSavedDocsAfterAFailedSave(f, kSaved, kAll);
}

constexpr const char* kHeaderWrite = "Exception TINDX.WriteIndxHeaderInfo";
constexpr const char* kSaveFailed = "[TO_FILE_FROM_MEM] Save failed, the run counts as interrupted";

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
        SaveFault{"JournalRename", Op::Rename, "1_jr", EIO, false, kSaveFailed}),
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
  f.conf.Log.SetFolder(folder);
  f.conf.Log.SetMaxLevel(1);
  f.conf.Log.SetEnabled(true);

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

}  // namespace
