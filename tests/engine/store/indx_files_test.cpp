// Index files: the header, opening and closing, users and locks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "engine/common/crc_32.h"
#include "engine/store/index_files_format.h"
#include "platform/little_endian.h"
#include "test_support/store_door.h"

TEST(IndxFiles, NewHeaderReadsBack) {
  IndxFixture f;
  TIndxHeaderInfo h;
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", h));
  EXPECT_EQ(h.Signature, "MAIN_INDEX");
  EXPECT_EQ(h.Version, kIndexVersion);
  EXPECT_EQ(h.Join.JoinBase, -2.0);
  EXPECT_EQ(h.Join.sumjoinstep, 1);
  EXPECT_FALSE(h.Interrupted);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_i"), 112);
}

TEST(IndxFiles, OldHeaderEndingAfterTheJoinBaseIsVersionOne) {
  IndxFixture f;
  std::string b = ReadWholeFile(f.dir.str() + "1_i").substr(0, 88);
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_i", b.data(), b.size()));
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::hist_count, 77);
  TIndxHeaderInfo h;
  h.Join.hist_count = 5;
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", h));
  EXPECT_EQ(h.Version, 1);
  EXPECT_EQ(h.Join.hist_count, 5);  // untouched
}

TEST(IndxFiles, HeaderWriteInLiveModeKeepsDatesAndFlag) {
  IndxFixture f;
  ASSERT_TRUE(StorePeer(*f.indx).CreateIndxHeaderInfo("1", "MAIN_INDEX", true));
  TIndxHeaderInfo before, after;
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", before));
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::hist_count, 9);
  ASSERT_TRUE(StorePeer(*f.indx).WriteIndxHeaderInfo("1", 1234, false, 1, 99999.0));
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", after));
  EXPECT_EQ(after.LastRebuildDate, before.LastRebuildDate);
  EXPECT_EQ(after.LastUpdateDate, before.LastUpdateDate);
  EXPECT_TRUE(after.Interrupted);
  EXPECT_EQ(after.TotalChars, 1234);
  EXPECT_EQ(after.Join.hist_count, 9);
  ASSERT_TRUE(StorePeer(*f.indx).WriteIndxHeaderInfo("1", 1234, false, 3, 99999.0));
  ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", after));
  EXPECT_EQ(after.LastUpdateDate, 99999.0);
  EXPECT_FALSE(after.Interrupted);
}

TEST(IndxFiles, TheHeadersCharacterTotalSaturatesAndNeverWraps) {
  // The save writes the in-memory 64-bit total into the 32-bit field.
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const int64_t totals[][2] = {
      {1234, 1234},
      {kMax, kMax},
      {kMax + 1, kMax},                // would be written negative
      {3000000000LL, kMax},            // a 3 GB text
      {(int64_t{1} << 32) + 5, kMax},  // its low 32 bits would read 5
  };
  IndxFixture f;
  ASSERT_TRUE(f.Insert(1, "alpha"));
  for (const auto& t : totals) {
    StorePeer(*f.indx).SetTotalChars(t[0]);
    ASSERT_TRUE(f.indx->TO_FILE_FROM_MEM(nullptr, false, false)) << t[0];
    EXPECT_EQ(f.indx->Store().GetTotalChars(), t[0]);  // memory keeps all 64 bits
    TIndxHeaderInfo h;
    ASSERT_TRUE(f.indx->Store().ReadIndxInfo("1", h));
    EXPECT_EQ(h.TotalChars, t[1]) << t[0];
  }
  f.Reopen();
  EXPECT_EQ(f.indx->Store().GetTotalChars(), kMax);
}

TEST(IndxFiles, MissingHeaderFailsTheConnection) {
  TempDir dir;
  TIndxConfBase conf;
  conf.IndexDir = dir.str();
  TINDX indx(&conf);
  EXPECT_FALSE(StorePeer(indx).New_Indx_Connect("1", 3, true));
  EXPECT_FALSE(indx.Store().Indx_Connected());
}

// Open says what it could not do: a header that cannot be written (the
// index folder cannot be made below a file), an index without a header and
// one whose header is cut short each give false and a line opened by the
// caller's tag, and leave the index unconnected.
TEST(IndxFiles, OpenFailsWithALineForEachStepThatCannotBeDone) {
  struct Case {
    const char* what;
    bool create_header;
    const char* line;
    bool damaged;
  };
  const Case cases[] = {
      {"folder below a file", true, "[TEST] Cannot write the index header", false},
      {"no header", false, "[TEST] Indx Connection Failed", false},
      {"header cut short", false, "[TEST] Indx Connection Failed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir logs;
    std::string folder = dir.str();
    if (std::string(c.what) == "folder below a file") {
      std::ofstream(dir.str() + "file") << "x";
      folder = dir.str() + "file/index/";
    } else if (c.damaged) {
      ASSERT_TRUE(CreateIndexHeader(folder));
      std::filesystem::resize_file(folder + "1_i", 40);
    }
    TIndxConfBase conf;
    conf.IndexDir = folder;
    conf.Log.SetFolder(logs.str());
    conf.Log.SetEnabled(true);
    TINDX indx(&conf);
    TINDX::TOpenOptions options;
    options.CreateHeader = c.create_header;
    options.LogTag = "[TEST]";
    EXPECT_FALSE(indx.Open("1", 3, options));
    EXPECT_FALSE(indx.Store().Indx_Connected());
    EXPECT_EQ(indx.Store().IndexDamaged(), c.damaged);
    const std::string log = ReadWholeFile(conf.Log.FileName());
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

// The program's start finds or makes its index through Open: a missing
// header is written marked as a run's that has not ended (so that the first
// run is due) and the index connected; a header already there is kept as it
// is; a header that cannot be made leaves no header and nothing connected.
TEST(IndxFiles, OpenAtTheStartFindsOrMakesTheIndexAndOnlyConnects) {
  struct Case {
    const char* what;
    bool header_before;
    bool opens;
    bool interrupted_after;
  };
  const Case cases[] = {
      {"no header yet", false, true, true},
      {"header there", true, true, false},
      {"folder below a file", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string folder = dir.str();
    if (std::string(c.what) == "folder below a file") {
      std::ofstream(dir.str() + "file") << "x";
      folder = dir.str() + "file/index/";
    }
    if (c.header_before) {
      ASSERT_TRUE(CreateIndexHeader(folder));
    }
    TIndxConfBase conf;
    conf.IndexDir = folder;
    TINDX indx(&conf);
    TINDX::TOpenOptions options;
    options.CreateMissingHeader = true;
    options.ConnectOnly = true;
    EXPECT_EQ(indx.Open("1", 2, options), c.opens);
    EXPECT_EQ(indx.Store().Indx_Connected(), c.opens);
    EXPECT_EQ(IndexFileExists(indx.Store().GetHeaderFileName()), c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(indx.Store().GetWorkMode(), 2);
    TIndxHeaderInfo after;
    ASSERT_TRUE(indx.Store().ReadIndxInfo("1", after));
    EXPECT_EQ(after.Interrupted, c.interrupted_after);
    EXPECT_EQ(after.Signature, "MAIN_INDEX");
  }
}

// Open on the index already open in that mode keeps its files and state (a
// run's start after its mode change) and sizes memory afresh, keeping the
// words there with CheckWords; another mode connects again.
TEST(IndxFiles, OpenKeepsTheFilesOpenInItsModeAndSizesMemoryAfresh) {
  IndxFixture f;
  ASSERT_TRUE(f.Insert(1, "alpha bravo"));
  ASSERT_EQ(f.indx->Store().GetMemory().DocCount(), 1);
  ASSERT_GT(f.indx->Store().GetMemory().RowCount(), 0);
  StorePeer(*f.indx).SetTotalChars(77);

  ASSERT_TRUE(f.indx->Open("1", 3, {}));
  EXPECT_EQ(f.indx->Store().GetTotalChars(), 77);  // not read again from the header
  EXPECT_EQ(f.indx->Store().GetMemory().DocCount(), 0);
  EXPECT_GT(f.indx->Store().GetMemory().RowCount(), 0);

  TINDX::TOpenOptions options;
  options.CheckWords = false;
  ASSERT_TRUE(f.indx->Open("1", 2, options));
  EXPECT_EQ(f.indx->Store().GetWorkMode(), 2);
  EXPECT_EQ(f.indx->Store().GetTotalChars(), 0);  // the header's
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 0);
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 0);
}

TEST(IndxFiles, ShortAppendOfRecordsIsCutBackOnOpen) {
  IndxFixture f;
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(f.Insert(n, GeneratedText(n)));
  ASSERT_TRUE(f.Save());
  f.indx->Store().New_Indx_Close_Files(true);
  {
    std::ofstream out(f.dir.str() + "1_d", std::ios::binary | std::ios::app);
    out << std::string(100, 'x');  // a record cut short by a crash
  }
  f.Open(true, 3, false);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_d"), 3 * 416);
  EXPECT_EQ(f.indx->Store().GetLastDocId(), 3);
}

namespace {

void WriteUser(std::string& out, int32_t id, const std::string& name, int32_t n,
               const std::string& folders) {
  uint8_t b[4];
  platform::le::PutI32(b, id);
  out.append(reinterpret_cast<char*>(b), 4);
  for (int i = 0; i < 3; ++i) {
    std::string s(256, '\0');
    std::string v = i == 0 ? name : "";
    s[0] = static_cast<char>(v.size());
    s.replace(1, v.size(), v);
    out += s;
  }
  platform::le::PutI32(b, n);
  out.append(reinterpret_cast<char*>(b), 4);
  out += folders;
}

}  // namespace

TEST(IndxFiles, UserFileLengthsAreChecked) {
  IndxFixture f;
  std::string good;
  WriteUser(good, 5, "ann", 4, "/a/b");
  WriteUser(good, 6, "bob", 0, "");
  ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_u", good.data(), good.size()));
  std::vector<TIndxUserRec> users;
  ASSERT_TRUE(StorePeer(*f.indx).ReadUsersFile("1", users));
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].Name, "ann");
  EXPECT_EQ(users[0].Folders, "/a/b");
  EXPECT_EQ(users[1].TermId, StringCrc32Signed("user1983:6"));

  const std::string bad[] = {
      good.substr(0, good.size() - 10),  // last record cut short
      [] {
        std::string s;
        WriteUser(s, 1, "x", 1 << 30, "ab");
        return s;
      }(),  // length past the end
  };
  for (const std::string& b : bad) {
    ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_u", b.data(), b.size()));
    EXPECT_FALSE(StorePeer(*f.indx).ReadUsersFile("1", users));
    EXPECT_TRUE(users.empty());
  }
}

namespace {

class TestConn : public TIndxSearchConnBase {
 public:
  int closes = 0, opens = 0;
  void CloseFiles() override { ++closes; }
  bool OpenFiles() override {
    ++opens;
    return true;
  }
};

}  // namespace

TEST(IndxFiles, FullLockHoldsEveryConnectionAndSwapsReopenTheirFiles) {
  IndxFixture f;
  auto* c1 = new TestConn;
  auto* c2 = new TestConn;
  f.indx->Store().AddSearchConnection(std::shared_ptr<TIndxSearchConnBase>(c1));
  f.indx->Store().AddSearchConnection(std::shared_ptr<TIndxSearchConnBase>(c2));
  {
    TIndxLockGuard lock(f.indx->Store(), TIndxLockKind::Full);
    bool other_got_it = true;
    std::thread t([&] {
      other_got_it = c2->Lock.try_lock();
      if (other_got_it) c2->Lock.unlock();
    });
    t.join();
    EXPECT_FALSE(other_got_it);
  }
  std::thread t([&] {
    ASSERT_TRUE(c2->Lock.try_lock());
    c2->Lock.unlock();
  });
  t.join();
  ASSERT_TRUE(f.Insert(1, "some words"));
  ASSERT_TRUE(f.Save());
  EXPECT_GE(c1->closes, 1);
  EXPECT_EQ(c1->closes, c1->opens);
  EXPECT_EQ(f.indx->Store().GetLiveDocCount(c1), 1);
  StorePeer(*f.indx).ClearSearchConnections();
}
