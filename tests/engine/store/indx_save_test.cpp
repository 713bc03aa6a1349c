// Saving the word lists: merges into the dictionary pair, the fast dump and
// its read-back, and failures that must leave the old files in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

#include "engine/store/indx_stream.h"
#include "platform/file_handle.h"
#include "test_support/store_door.h"

namespace {

std::vector<TIndxWordRec> Records(const std::string& file) {
  std::string b = ReadWholeFile(file);
  std::vector<TIndxWordRec> out;
  for (size_t i = 0; i + kWordRecSize <= b.size(); i += kWordRecSize)
    out.push_back(TIndxWordRec::Decode(reinterpret_cast<const uint8_t*>(b.data()) + i));
  return out;
}

// Puts postings straight into memory (no document records).
void AddRow(TINDX& indx, int32_t word, std::initializer_list<int32_t> docs, uint16_t pos = 0) {
  for (int32_t d : docs) ASSERT_TRUE(indx.Store().GetMemory().AddPosting(word, pos, d));
}

bool SaveWords(TINDX& indx, bool middle = false, TIndxBaseThread* thread = nullptr) {
  bool terminated = false;
  return indx.WORDS_TO_FILE_FROM_MEM(thread, false, terminated, middle, false);
}

}  // namespace

TEST(IndxSave, MergeIntoEmptyPairWritesRecordsInIdOrderBackToBack) {
  IndxFixture f;
  AddRow(*f.indx, 30, {1, 2});
  AddRow(*f.indx, -5, {1});
  AddRow(*f.indx, 7, {2}, 3);
  ASSERT_TRUE(SaveWords(*f.indx));
  auto recs = Records(f.dir.str() + "1_w");
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].WordId, -5);
  EXPECT_EQ(recs[1].WordId, 7);
  EXPECT_EQ(recs[2].WordId, 30);
  EXPECT_EQ(recs[0].Offset, 0u);
  EXPECT_EQ(recs[1].Offset, recs[0].Length);
  EXPECT_EQ(recs[2].Offset, recs[0].Length + recs[1].Length);
  EXPECT_EQ(recs[1].PosCount, 1);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_c"), recs[2].Offset + recs[2].Length);
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 0);
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_xx"));
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_jr"));
}

TEST(IndxSave, WordInPairAndMemoryEndsWithAllEntriesInOneRun) {
  IndxFixture f;
  AddRow(*f.indx, 10, {1, 2, 3}, 5);
  AddRow(*f.indx, 20, {1});
  ASSERT_TRUE(SaveWords(*f.indx));
  AddRow(*f.indx, 10, {4, 5}, 6);
  AddRow(*f.indx, 5, {4});
  AddRow(*f.indx, 25, {5});
  ASSERT_TRUE(SaveWords(*f.indx));
  auto recs = Records(f.dir.str() + "1_w");
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1].WordId, 10);
  EXPECT_EQ(recs[1].DocCount, 5);
  EXPECT_EQ(recs[1].PosCount, 5);
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(10, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  for (size_t i = 1; i < recs.size(); ++i)
    EXPECT_EQ(recs[i].Offset, recs[i - 1].Offset + recs[i - 1].Length);
}

// Merges against a model of every word's documents: a dictionary of more
// records than the merge reads at once (block edges), words of memory before
// the first record, between records, on a record and after the last, over
// several saves. Every record must keep its word's document count and
// length, the records lie back to back in id order, and the postings read
// back are the model's.
TEST(IndxSave, MergesAgreeWithAModelOfEveryWordsDocuments) {
  IndxFixture f;
  // Every save merges into the main pair: no join moves it away.
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e30);
  std::map<int32_t, std::vector<int32_t>> model;
  int32_t doc = 0;
  auto add = [&](int32_t word) {
    AddRow(*f.indx, word, {doc});
    model[word].push_back(doc);
  };
  // 60,000 words in two saves: ids -60,000 to 119,998, every third one.
  for (int half = 0; half < 2; ++half) {
    ++doc;
    for (int32_t i = half * 30000; i < (half + 1) * 30000; ++i) add(i * 3 - 60000);
    ASSERT_TRUE(SaveWords(*f.indx));
  }
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int save = 0; save < 5; ++save) {
    ++doc;
    std::set<int32_t> words = {-70000 - save, 200000 + save, -60000, 119997};
    while (words.size() < 2000) {
      const int32_t w = static_cast<int32_t>(next() % 180003) - 60002;
      // Mostly words of the dictionary, some between them.
      words.insert(next() % 4 == 0 ? w : w - (w + 60000) % 3);
    }
    for (int32_t w : words) add(w);
    ASSERT_TRUE(SaveWords(*f.indx)) << "save " << save;

    const auto recs = Records(f.dir.str() + "1_w");
    ASSERT_EQ(recs.size(), model.size()) << "save " << save;
    uint64_t at = 0;
    auto m = model.begin();
    for (size_t i = 0; i < recs.size(); ++i, ++m) {
      ASSERT_EQ(recs[i].WordId, m->first) << "save " << save << " record " << i;
      ASSERT_EQ(recs[i].Offset, at) << "save " << save << " word " << m->first;
      ASSERT_EQ(recs[i].DocCount, static_cast<int32_t>(m->second.size())) << "word " << m->first;
      ASSERT_EQ(recs[i].Length, 4 * m->second.size()) << "word " << m->first;
      at += recs[i].Length;
    }
    EXPECT_EQ(IndexFileSize(f.dir.str() + "1_c"), static_cast<int64_t>(at));
    std::vector<int32_t> ids;
    for (int32_t w : {-70000 - save, -60000, 3, 119997, 200000 + save}) {
      f.indx->Store().ReadWordDocIds(w, ids);
      EXPECT_EQ(ids, model[w]) << "save " << save << " word " << w;
    }
    size_t k = 0;
    for (const auto& [word, docs] : model) {
      if (k++ % 997 != 0) continue;
      f.indx->Store().ReadWordDocIds(word, ids);
      EXPECT_EQ(ids, docs) << "save " << save << " word " << word;
    }
  }
}

// A dictionary whose records do not lie back to back (a damaged "_w") is
// not merged: the save fails and the pair stays as it was, wherever the bad
// record lies among the records the merge passes unchanged.
TEST(IndxSave, ADictionaryOutOfOrderFailsTheMergeAndStays) {
  for (int bad : {0, 17, 49}) {
    IndxFixture f;
    for (int32_t w = 1; w <= 50; ++w) AddRow(*f.indx, w * 2, {1});
    ASSERT_TRUE(SaveWords(*f.indx));
    std::string w = ReadWholeFile(f.dir.str() + "1_w");
    // The record's offset moved one entry on.
    TIndxWordRec rec =
        TIndxWordRec::Decode(reinterpret_cast<const uint8_t*>(w.data()) + bad * kWordRecSize);
    rec.Offset += 4;
    rec.Encode(reinterpret_cast<uint8_t*>(w.data()) + bad * kWordRecSize);
    f.indx->Store().New_Indx_Close_Files(true);
    {
      platform::FileHandle h = platform::FileHandle::Open(f.dir.str() + "1_w", O_WRONLY | O_TRUNC);
      ASSERT_TRUE(h.Valid());
      ASSERT_EQ(h.Write(w.data(), w.size()), static_cast<int64_t>(w.size()));
    }
    ASSERT_TRUE(StorePeer(*f.indx).New_Indx_Open_Files(true));
    const std::string c = ReadWholeFile(f.dir.str() + "1_c");
    AddRow(*f.indx, 1, {2});    // before every record
    AddRow(*f.indx, 101, {2});  // after every record
    EXPECT_FALSE(SaveWords(*f.indx)) << "bad record " << bad;
    EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w"), w) << "bad record " << bad;
    EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_c"), c) << "bad record " << bad;
    EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_xx")) << "bad record " << bad;
  }
}

TEST(IndxSave, SaveInTheMiddleOfADocumentHoldsItsPostingsBack) {
  IndxFixture f;
  AddRow(*f.indx, 1, {1, 2}, 4);
  AddRow(*f.indx, 2, {2});  // only the half-inserted document
  AddRow(*f.indx, 3, {1});
  f.indx->Store().SetInsertingDocId(2);
  ASSERT_TRUE(SaveWords(*f.indx, true));
  auto recs = Records(f.dir.str() + "1_w");
  ASSERT_EQ(recs.size(), 2u);  // word 2 gets no record
  EXPECT_EQ(recs[0].WordId, 1);
  EXPECT_EQ(recs[0].DocCount, 1);
  EXPECT_EQ(recs[0].PosCount, 1);
  // Memory keeps document 2's entries of words 1 and 2.
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 2);
  f.indx->Store().SetInsertingDocId(0);
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(1, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));
  f.indx->Store().ReadWordDocIds(2, ids);
  EXPECT_EQ(ids, std::vector<int32_t>{2});
}

TEST(IndxSave, FastDumpRoundTrip) {
  IndxFixture f(true, 1);
  for (int32_t w = 1; w <= 1000; ++w) AddRow(*f.indx, w * 7, {1, 3}, static_cast<uint16_t>(w % 3));
  int64_t size = f.indx->Store().GetMemory().PostingsSize();
  ASSERT_TRUE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE());
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_tt"), 20000);
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 0);
  ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
  f.indx->WORDS_FROM_FILE_TO_MEM(-1);
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 1000);
  EXPECT_LE(f.indx->Store().GetMemory().PostingsSize(), size);
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(700, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
  // The dump stays until the words are saved again: the merge that takes
  // them into the dictionary deletes it.
  EXPECT_TRUE(IndexFileExists(f.dir.str() + "1_tt"));
  EXPECT_TRUE(IndexFileExists(f.dir.str() + "1_tt_d"));
  ASSERT_TRUE(SaveWords(*f.indx));
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_tt"));
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_tt_d"));
  f.indx->Store().ReadWordDocIds(700, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
}

TEST(IndxSave, AFastDumpReadBackIsReplacedByTheNextDump) {
  IndxFixture f(true, 1);
  AddRow(*f.indx, 5, {1});
  ASSERT_TRUE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE());
  ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
  f.indx->WORDS_FROM_FILE_TO_MEM(-1);
  AddRow(*f.indx, 6, {2});
  ASSERT_TRUE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE());
  ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
  f.indx->WORDS_FROM_FILE_TO_MEM(-1);
  // One row each: the second dump holds both words, and nothing twice.
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 2);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_tt"), 2 * kWordRecSize);
}

TEST(IndxSave, BadDumpIsDiscarded) {
  struct Case {
    const char* what;
    uint32_t offset, length;
    int32_t docs;
  };
  const Case cases[] = {
      {"length past the postings", 0, 1000, 1},
      {"offset past the postings", 4000, 4, 1},
      {"counts that do not match", 0, 8, 5},
      {"postings left over after the last record", 0, 4, 1},
  };
  for (const Case& c : cases) {
    IndxFixture f(true, 1);
    AddRow(*f.indx, 9, {1, 2});
    ASSERT_TRUE(f.indx->WORDS_FAST_FROM_MEM_TO_FILE());
    TIndxWordRec rec{9, c.offset, c.length, 0, c.docs};
    uint8_t b[kWordRecSize];
    rec.Encode(b);
    ASSERT_TRUE(ReplaceFileWith(f.dir.str() + "1_tt", b, kWordRecSize));
    ASSERT_TRUE(StorePeer(*f.indx).Indx_Alloc_Mem(false, true, false, false));
    f.indx->WORDS_FROM_FILE_TO_MEM(-1);
    EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 0) << c.what;
    EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_tt")) << c.what;
  }
}

TEST(IndxSave, JoinBaseFollowsTheFirstMerges) {
  IndxFixture f;
  EXPECT_EQ(f.indx->Store().GetJoinCounters().JoinBase, -2.0);
  AddRow(*f.indx, 1, {1});
  ASSERT_TRUE(SaveWords(*f.indx));
  EXPECT_EQ(f.indx->Store().GetJoinCounters().JoinBase, -1.0);
  AddRow(*f.indx, 2, {2});
  ASSERT_TRUE(SaveWords(*f.indx));
  EXPECT_EQ(f.indx->Store().GetJoinCounters().JoinBase,
            f.indx->Store().GetJoinCounters().LastSaveSeconds);
  EXPECT_EQ(f.indx->Store().GetJoinCounters().hist_count, 2);
}

TEST(IndxSave, StopDuringMergeKeepsPairAndWords) {
  IndxFixture f;
  for (int32_t w = 1; w <= 50; ++w) AddRow(*f.indx, w, {1});
  ASSERT_TRUE(SaveWords(*f.indx));
  std::string before = ReadWholeFile(f.dir.str() + "1_w");
  for (int32_t w = 1; w <= 50; ++w) AddRow(*f.indx, w, {2});
  TTestThread stopper(5);
  bool terminated = false;
  EXPECT_FALSE(f.indx->WORDS_TO_FILE_FROM_MEM(&stopper, false, terminated, false, false));
  EXPECT_TRUE(terminated);
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w"), before);
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_xx"));
  EXPECT_FALSE(IndexFileExists(f.dir.str() + "1_xx_d"));
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 50);
  std::vector<int32_t> ids;
  f.indx->Store().ReadWordDocIds(33, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2}));

  // Without live indexing a stop does not interrupt the merge.
  f.indx->Store().SetLivePossible(false);
  TTestThread stopper2(1);
  EXPECT_TRUE(f.indx->WORDS_TO_FILE_FROM_MEM(&stopper2, false, terminated, false, false));
  EXPECT_EQ(f.indx->Store().GetMemory().RowCount(), 0);
}

TEST(IndxSave, FailedWritesFailTheSaveAndKeepTheOldFiles) {
  // A child process whose files may not grow past 64 KB: the save fails and
  // the files it had are unchanged.
  IndxFixture f;
  for (int n = 1; n <= 20; ++n) ASSERT_TRUE(f.Insert(n, GeneratedText(n)));
  ASSERT_TRUE(f.Save());
  std::string w = ReadWholeFile(f.dir.str() + "1_w");
  std::string c = ReadWholeFile(f.dir.str() + "1_c");
  int64_t d = IndexFileSize(f.dir.str() + "1_d");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    for (int n = 21; n <= 400; ++n) {
      if (!f.Insert(n, GeneratedText(n, 300))) _exit(3);
    }
    struct rlimit lim {
      65536, 65536
    };
    setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = f.indx->TO_FILE_FROM_MEM(nullptr, false, false);
    _exit(ok ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_w"), w);
  EXPECT_EQ(ReadWholeFile(f.dir.str() + "1_c"), c);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_d") % 416, 0);
  EXPECT_GE(IndexFileSize(f.dir.str() + "1_d"), d);
  f.Reopen();
  EXPECT_EQ(f.Lookup("uniq7q"), std::vector<int32_t>{7});
}

// Within a run (no live updates) each merge keeps the postings it replaces
// as "_c_s", and the next merge writes its output over that file: the
// postings read back whole whether the output is longer or shorter than
// what the file held, and the run's last save leaves no such file.
TEST(IndxSave, MergesOfARunWriteOverThePostingsReplacedBefore) {
  IndxFixture f(false);
  // A join, due when a save takes three times as long as the base, would
  // move the pair away.
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e30);
  const std::string spare = f.dir.str() + "1_c_s";
  for (int32_t w = 1; w <= 300; ++w) AddRow(*f.indx, w, {1, 2, 3}, 4);
  ASSERT_TRUE(SaveWords(*f.indx));
  const std::string first = ReadWholeFile(f.dir.str() + "1_c");
  AddRow(*f.indx, 7, {4}, 4);
  ASSERT_TRUE(SaveWords(*f.indx));
  EXPECT_EQ(ReadWholeFile(spare), first);
  // A file left longer than the next output (written by hand here) is cut
  // to the output's length.
  ASSERT_TRUE(ReplaceFileWith(spare, std::string(1 << 20, 'z').data(), 1 << 20));
  AddRow(*f.indx, 8, {5}, 4);
  ASSERT_TRUE(SaveWords(*f.indx));
  auto recs = Records(f.dir.str() + "1_w");
  ASSERT_EQ(recs.size(), 300u);
  EXPECT_EQ(IndexFileSize(f.dir.str() + "1_c"), recs.back().Offset + recs.back().Length);
  std::vector<int32_t> ids;
  for (int32_t w : {1, 7, 8, 300}) {
    f.indx->Store().ReadWordDocIds(w, ids);
    std::vector<int32_t> want{1, 2, 3};
    if (w == 7) want.push_back(4);
    if (w == 8) want.push_back(5);
    EXPECT_EQ(ids, want) << w;
  }
  AddRow(*f.indx, 9, {6}, 4);
  bool terminated = false;
  ASSERT_TRUE(f.indx->WORDS_TO_FILE_FROM_MEM(nullptr, true, terminated, false, false));
  EXPECT_FALSE(IndexFileExists(spare));
  f.indx->Store().ReadWordDocIds(9, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 6}));
}

// A kept file that is still a second name of the main postings (the swap
// stopped between giving the name and the rename) is never written over:
// those bytes stay as they were, and the next open removes a kept file.
TEST(IndxSave, AKeptFileThatIsTheMainPostingsIsOnlyDropped) {
  IndxFixture f(false);
  const std::string main_postings = f.dir.str() + "1_c";
  const std::string spare = f.dir.str() + "1_c_s";
  for (int32_t w = 1; w <= 200; ++w) AddRow(*f.indx, w, {1, 2}, 2);
  ASSERT_TRUE(SaveWords(*f.indx));
  ASSERT_TRUE(DeleteIndexFile(spare));
  ASSERT_TRUE(LinkIndexFile(main_postings, spare));
  const std::string before = ReadWholeFile(main_postings);
  platform::FileHandle old_file = platform::FileHandle::Open(main_postings, O_RDONLY);
  ASSERT_TRUE(old_file.Valid());
  for (int32_t w = 1; w <= 200; ++w) AddRow(*f.indx, w, {3}, 3);
  ASSERT_TRUE(SaveWords(*f.indx));
  std::string after(before.size() + 100, '\0');
  after.resize(static_cast<size_t>(old_file.ReadAt(after.data(), after.size(), 0)));
  EXPECT_TRUE(after == before);
  std::vector<int32_t> ids;
  for (int32_t w : {1, 200}) {
    f.indx->Store().ReadWordDocIds(w, ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3})) << w;
  }
  EXPECT_TRUE(IndexFileExists(spare));  // the postings this save replaced
  f.Reopen(false);
  EXPECT_FALSE(IndexFileExists(spare));
  f.indx->Store().ReadWordDocIds(200, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
}
