#include "engine/store/search_docs_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/common/crc_32.h"
#include "engine/common/replace_file.h"
#include "platform/little_endian.h"
#include "test_support/temp_dir.h"

namespace {

// Writes an "_sd" of n records with ids 1..n, dates 100+i and names "doc<i>".
void WriteTable(const std::string& file, int n, uint8_t state = 2) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * kSearchDocRecSize);
  for (int i = 0; i < n; ++i) {
    TSearchDocRec r;
    r.DocId = i + 1;
    r.Date = 100 + i;
    r.NameCrc = StringCrc32Signed("doc" + std::to_string(i + 1));
    r.State = state;
    r.Category = 1;
    r.Encode(bytes.data() + i * kSearchDocRecSize);
  }
  ASSERT_TRUE(ReplaceFileWith(file, bytes.data(), bytes.size()));
}

std::vector<int32_t> ReadIds(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<int32_t> ids;
  uint8_t b[4];
  while (in.read(reinterpret_cast<char*>(b), 4)) ids.push_back(platform::le::GetI32(b));
  return ids;
}

class SearchDocsTest : public ::testing::Test {
 protected:
  std::string sd() const { return dir.str() + "1_sd"; }
  std::string sdd() const { return dir.str() + "1_sdd"; }
  TempDir dir;
  TSearchDocsMemory docs;
};

}  // namespace

TEST_F(SearchDocsTest, CapacitiesByMode) {
  WriteTable(sd(), 10);
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  EXPECT_EQ(docs.Capacity(), 2010);
  EXPECT_EQ(docs.IdHashSlots(), 3417u);
  EXPECT_EQ(docs.DeletedCapacity(), 2000);

  TSearchDocsMemory live;
  ASSERT_TRUE(live.SearchDocsInit(sd(), sdd(), true, 1));
  EXPECT_EQ(live.Capacity(), 25010);
  EXPECT_EQ(live.NameHashSlots(), 50020u);
}

TEST_F(SearchDocsTest, EmptyTableLoadsInEveryMode) {
  for (int mode : {2, 3}) {
    for (bool live : {false, true}) {
      TSearchDocsMemory t;
      EXPECT_TRUE(t.SearchDocsInit(sd(), sdd(), live, mode)) << mode << live;
      EXPECT_EQ(t.Count(), 0);
      EXPECT_TRUE(t.AddDoc(1, 1, -1, "a", 5.0, 0));
    }
  }
  TSearchDocsMemory t;
  EXPECT_TRUE(t.SearchDocsInit(sd(), sdd(), true, 1));
}

TEST_F(SearchDocsTest, LookupsByIdAndName) {
  WriteTable(sd(), 10);
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), true, 3));
  TSearchDocRec rec;
  int32_t index;
  EXPECT_TRUE(docs.FindDocById(7, rec, index));
  EXPECT_EQ(index, 6);
  EXPECT_EQ(rec.State, 0);  // loaded for an update run: not yet seen
  EXPECT_FALSE(docs.FindDocById(0, rec, index));
  EXPECT_FALSE(docs.FindDocById(11, rec, index));

  TSearchDocRec wanted;
  wanted.NameCrc = StringCrc32Signed("doc4");
  int32_t slot;
  bool deleted;
  ASSERT_TRUE(docs.FindDocByName(wanted, index, slot, deleted));
  EXPECT_EQ(wanted.DocId, 4);
  EXPECT_FALSE(deleted);

  // A changed document: the slot of its old version leads to the new record.
  ASSERT_TRUE(docs.DeleteDoc(index));
  ASSERT_TRUE(docs.AddDoc(11, 1, slot, "doc4", 200.0, 3));
  wanted.NameCrc = StringCrc32Signed("doc4");
  ASSERT_TRUE(docs.FindDocByName(wanted, index, slot, deleted));
  EXPECT_EQ(wanted.DocId, 11);
  EXPECT_TRUE(docs.IsDeleted(4));
  EXPECT_FALSE(docs.IsDeleted(5));
}

TEST_F(SearchDocsTest, FullTableIsWrittenAndReloadedKeepingStates) {
  WriteTable(sd(), 10);
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  ASSERT_TRUE(docs.SetDocState(2, 2));
  for (int id = 11; id <= 2010; ++id) ASSERT_TRUE(docs.AddDoc(id, 1, -1, "x", 300.0, 0));
  EXPECT_EQ(docs.Count(), 2010);
  ASSERT_TRUE(docs.AddDoc(2011, 1, -1, "x", 300.0, 0));
  EXPECT_EQ(docs.Capacity(), 4010);
  EXPECT_EQ(docs.Count(), 2011);
  EXPECT_EQ(docs.Record(2).State, 2);
  EXPECT_EQ(docs.Record(3).State, 0);
  EXPECT_EQ(IndexFileSize(sd()), 2010 * 24);
}

TEST_F(SearchDocsTest, FinalWriteOfUpdateDropsUnseenAndListsThemSorted) {
  WriteTable(sd(), 10);
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  for (int i : {0, 2, 4, 6, 8}) ASSERT_TRUE(docs.SetDocState(i, 2));
  bool dropped = false;
  ASSERT_TRUE(docs.CreateDocFile(false, false, dropped));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(IndexFileSize(sd()), 5 * 24);
  EXPECT_EQ(ReadIds(sdd()), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_FALSE(IndexFileExists(sd() + ".new"));
}

TEST_F(SearchDocsTest, DateFilter) {
  WriteTable(sd(), 10);  // dates 100..109
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  TSearchDocRec rec;
  rec.Date = 50;
  EXPECT_TRUE(docs.RecordInDateRange({0, 1000, true}, rec));  // whole table inside
  EXPECT_TRUE(docs.RecordInDateRange({0, 1, false}, rec));    // inactive
  EXPECT_FALSE(docs.RecordInDateRange({101, 103, true}, rec));
  EXPECT_TRUE(docs.InDateRange({101, 103, true}, 3));
  EXPECT_FALSE(docs.InDateRange({101, 103, true}, 5));
  EXPECT_FALSE(docs.InDateRange({101, 103, true}, 50));  // unknown id
}

TEST_F(SearchDocsTest, StateChangesOnlyInLiveAndUpdateModes) {
  WriteTable(sd(), 3);
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 2));
  EXPECT_FALSE(docs.SetDocState(0, 2));
  TSearchDocsMemory upd;
  ASSERT_TRUE(upd.SearchDocsInit(sd(), sdd(), false, 3));
  EXPECT_TRUE(upd.SetDocState(0, 2));
  EXPECT_FALSE(upd.SetDocState(3, 2));
}

namespace {

std::string ReadWholeFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteIds(const std::string& file, const std::vector<int32_t>& ids) {
  std::vector<uint8_t> bytes(ids.size() * 4);
  for (size_t i = 0; i < ids.size(); ++i) platform::le::PutI32(bytes.data() + i * 4, ids[i]);
  ASSERT_TRUE(ReplaceFileWith(file, bytes.data(), bytes.size()));
}

}  // namespace

TEST_F(SearchDocsTest, DeletedIdsLoadInEveryModeWhetherOrNotTheTableHasRecords) {
  struct Case {
    int records;
    int mode;
  };
  for (Case c : {Case{3, 1}, Case{3, 2}, Case{3, 3}, Case{0, 1}, Case{0, 2}, Case{0, 3}}) {
    SCOPED_TRACE(testing::Message() << c.records << " records, mode " << c.mode);
    WriteTable(sd(), c.records);
    WriteIds(sdd(), {4, 5});
    TSearchDocsMemory t;
    ASSERT_TRUE(t.SearchDocsInit(sd(), sdd(), false, c.mode));
    EXPECT_TRUE(t.IsDeleted(4));
    EXPECT_TRUE(t.IsDeleted(5));
    EXPECT_FALSE(t.IsDeleted(1));
    if (c.mode == 3) {
      // The final write of an update keeps the ids it loaded.
      ASSERT_TRUE(t.AddDoc(6, 1, -1, "doc6", 300.0, 0));
      bool dropped = false;
      ASSERT_TRUE(t.CreateDocFile(false, false, dropped));
      std::vector<int32_t> expected{4, 5};
      for (int id = 1; id <= c.records; ++id) expected.push_back(id);  // not seen
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ReadIds(sdd()), expected);
    }
  }
}

TEST_F(SearchDocsTest, UnreadableDeletedIdsFailTheLoadAndNothingIsWrittenFromIt) {
  WriteTable(sd(), 10);
  const std::string before = ReadWholeFile(sd());
  ASSERT_TRUE(std::filesystem::create_directory(sdd()));  // opens, cannot be read
  EXPECT_FALSE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  EXPECT_FALSE(docs.Loaded());
  // Neither file is rewritten from the table that did not load.
  EXPECT_FALSE(docs.AddDoc(11, 1, -1, "doc11", 300.0, 0));
  bool dropped = false;
  EXPECT_FALSE(docs.CreateDocFile(false, false, dropped));
  EXPECT_FALSE(docs.CreateDelDocFile());
  EXPECT_EQ(ReadWholeFile(sd()), before);
  EXPECT_TRUE(std::filesystem::is_directory(sdd()));
}

TEST_F(SearchDocsTest, TableIsMatchedAgainstTheStoredRecords) {
  // "_d" holds 12 records. The table lacks ids 3, 11 and 12 and has an entry
  // for 13, whose record never reached "_d"; "_sdd" lists 5 and 14.
  std::vector<uint8_t> bytes;
  for (int32_t id : {1, 2, 4, 5, 6, 7, 8, 9, 10, 13}) {
    TSearchDocRec r;
    r.DocId = id;
    r.Date = 100 + id;
    r.NameCrc = StringCrc32Signed("doc" + std::to_string(id));
    r.State = 2;
    r.Category = 1;
    size_t at = bytes.size();
    bytes.resize(at + kSearchDocRecSize);
    r.Encode(bytes.data() + at);
  }
  ASSERT_TRUE(ReplaceFileWith(sd(), bytes.data(), bytes.size()));
  WriteIds(sdd(), {5, 14});
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3, 12));
  // Stored documents without an entry are deleted: the next update indexes
  // them again instead of keeping a second, unknown copy.
  for (int32_t id : {3, 5, 11, 12}) EXPECT_TRUE(docs.IsDeleted(id)) << id;
  // Ids past the stored records are given out again: neither listed nor kept.
  for (int32_t id : {13, 14}) EXPECT_FALSE(docs.IsDeleted(id)) << id;
  TSearchDocRec rec;
  int32_t index;
  EXPECT_FALSE(docs.FindDocById(13, rec, index));
  ASSERT_TRUE(docs.FindDocById(5, rec, index));
  EXPECT_EQ(rec.State, 1);
  EXPECT_EQ(docs.Count(), 9);
  // The deleted entry cannot be found by name: its document is new again.
  TSearchDocRec wanted;
  wanted.NameCrc = StringCrc32Signed("doc5");
  int32_t slot;
  bool deleted;
  EXPECT_FALSE(docs.FindDocByName(wanted, index, slot, deleted));
}

TEST_F(SearchDocsTest, DocumentStoredTwiceUnderOneNameKeepsItsNewestCopy) {
  std::vector<uint8_t> bytes;
  for (int32_t id = 1; id <= 4; ++id) {
    TSearchDocRec r;
    r.DocId = id;
    r.NameCrc = StringCrc32Signed(id == 3 ? "doc1" : "doc" + std::to_string(id));
    r.Category = 1;
    size_t at = bytes.size();
    bytes.resize(at + kSearchDocRecSize);
    r.Encode(bytes.data() + at);
  }
  ASSERT_TRUE(ReplaceFileWith(sd(), bytes.data(), bytes.size()));
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  TSearchDocRec wanted;
  wanted.NameCrc = StringCrc32Signed("doc1");
  int32_t index, slot;
  bool deleted;
  ASSERT_TRUE(docs.FindDocByName(wanted, index, slot, deleted));
  EXPECT_EQ(wanted.DocId, 3);
  EXPECT_TRUE(docs.IsDeleted(1));
  EXPECT_FALSE(docs.IsDeleted(3));
  // The final write drops the older copy and lists it.
  for (int i = 0; i < docs.Count(); ++i) docs.SetDocState(i, docs.Record(i).State == 1 ? 1 : 2);
  bool dropped = false;
  ASSERT_TRUE(docs.CreateDocFile(false, false, dropped));
  EXPECT_EQ(IndexFileSize(sd()), 3 * 24);
  EXPECT_EQ(ReadIds(sdd()), std::vector<int32_t>{1});
}

TEST_F(SearchDocsTest, FailedTableWriteLeavesTheDroppedEntriesDeleted) {
  WriteTable(sd(), 10);
  ASSERT_TRUE(docs.SearchDocsInit(sd(), sdd(), false, 3));
  for (int i : {0, 2, 4, 6, 8}) ASSERT_TRUE(docs.SetDocState(i, 2));
  // The aside file of "_sd" cannot be made: "_sdd" is written, "_sd" not.
  ASSERT_TRUE(std::filesystem::create_directory(sd() + ".new"));
  bool dropped = false;
  EXPECT_FALSE(docs.CreateDocFile(false, false, dropped));
  EXPECT_EQ(ReadIds(sdd()), (std::vector<int32_t>{2, 4, 6, 8, 10}));
  EXPECT_TRUE(docs.IsDeleted(2));
  std::filesystem::remove(sd() + ".new");
  // The old "_sd" still holds the unseen entries; they load as deleted.
  TSearchDocsMemory again;
  ASSERT_TRUE(again.SearchDocsInit(sd(), sdd(), false, 3));
  EXPECT_TRUE(again.IsDeleted(4));
  TSearchDocRec rec;
  int32_t index;
  ASSERT_TRUE(again.FindDocById(4, rec, index));
  EXPECT_EQ(rec.State, 1);
}

// A changed document whose new version's words are only in memory: the
// files keep the old version stored and list the new one as not stored,
// while the table in memory, loaded again with that memory in place (as
// the end of a run does), keeps the new version and the old one deleted,
// even when "_sd" could not be written. Once the words are on disk the
// files say what memory says.
TEST_F(SearchDocsTest, AnOldVersionStaysStoredInTheFilesWhileItsNewVersionIsInMemoryOnly) {
  for (bool table_written : {true, false}) {
    SCOPED_TRACE(table_written);
    WriteTable(sd(), 10);
    std::filesystem::remove(sdd());
    TSearchDocsMemory t;
    int32_t unsaved = 11;
    t.SetUnsavedWordsProbe([&] { return unsaved; });
    ASSERT_TRUE(t.SearchDocsInit(sd(), sdd(), true, 3, 10));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(t.SetDocState(i, 2));
    TSearchDocRec wanted;
    wanted.NameCrc = StringCrc32Signed("doc4");
    int32_t index = -1, slot = -1;
    bool deleted = false;
    ASSERT_TRUE(t.FindDocByName(wanted, index, slot, deleted));
    ASSERT_TRUE(t.AddDoc(11, 1, slot, "doc4", 300.0, 0));
    ASSERT_TRUE(t.DeleteDoc(index));
    t.NoteReplaced(4, 11);

    if (!table_written) {
      ASSERT_TRUE(std::filesystem::create_directory(sd() + ".new"));
    }
    bool dropped = false;
    EXPECT_EQ(t.CreateDocFile(false, false, dropped), table_written);
    std::filesystem::remove(sd() + ".new");
    EXPECT_EQ(ReadIds(sdd()), std::vector<int32_t>{});

    // A start after the loss of memory: the old version, not the new one.
    TSearchDocsMemory from_files;
    ASSERT_TRUE(from_files.SearchDocsInit(sd(), sdd(), true, 1, 11));
    EXPECT_FALSE(from_files.IsDeleted(4));
    EXPECT_TRUE(from_files.IsDeleted(11));
    wanted.NameCrc = StringCrc32Signed("doc4");
    ASSERT_TRUE(from_files.FindDocByName(wanted, index, slot, deleted));
    EXPECT_EQ(wanted.DocId, 4);
    EXPECT_FALSE(deleted);

    // The same memory in place: the new version, not the old one.
    ASSERT_TRUE(t.SearchDocsInit(sd(), sdd(), true, 1, 11));
    EXPECT_TRUE(t.IsDeleted(4));
    EXPECT_FALSE(t.IsDeleted(11));
    wanted.NameCrc = StringCrc32Signed("doc4");
    ASSERT_TRUE(t.FindDocByName(wanted, index, slot, deleted));
    EXPECT_EQ(wanted.DocId, 11);
    EXPECT_FALSE(deleted);

    // The new words are saved: the files delete the old version.
    unsaved = 0;
    ASSERT_TRUE(t.CreateDocFile(false, false, dropped));
    EXPECT_EQ(ReadIds(sdd()), std::vector<int32_t>{4});
    TSearchDocsMemory saved;
    ASSERT_TRUE(saved.SearchDocsInit(sd(), sdd(), true, 1, 11));
    EXPECT_TRUE(saved.IsDeleted(4));
    EXPECT_FALSE(saved.IsDeleted(11));
  }
}
