// Damaged index files: every count, offset and length read from them is
// checked before use. A damaged file gives a log line naming it, a failed
// search (never a partial answer), a failed read-back, and an index that
// counts as needing a rebuild; no file of the index is deleted for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "platform/little_endian.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

using Ids = std::vector<int32_t>;

void Patch(const std::string& File, uint64_t Offset, const std::string& Bytes) {
  std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(Offset));
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

void CutBy(const std::string& File, int64_t Bytes) {
  std::filesystem::resize_file(File, std::filesystem::file_size(File) - Bytes);
}

// Documents 1 to 6 are in the join pair, 7 to 12 in the main pair; all of
// them hold "apple" and a word of their own, "uniq<n>q".
struct DamageFixture : IndxFixture {
  DamageFixture() {
    for (int n = 1; n <= 12; ++n) {
      EXPECT_TRUE(
          Insert(n, "apple text number " + std::to_string(n) + " uniq" + std::to_string(n) + "q"));
      if (n == 6) {
        EXPECT_TRUE(Save());
        double seconds = 0;
        bool aborted = false;
        indx->NEW_INDX_JOIN(nullptr, seconds, aborted);
        EXPECT_EQ(indx->Store().GetJoinCounters().historyjointcount, 2);
        EXPECT_TRUE(Save());  // the header takes the join counters
      }
    }
    EXPECT_TRUE(Save());
    // As a run that ended leaves it: the header asks for no update.
    EXPECT_TRUE(indx->Store().WriteRunComplete());
  }

  std::string File(const std::string& suffix) { return dir.str() + "1_" + suffix; }
  // The search that meets the damage, when "apple" does not.
  std::string Query = "apple";

  struct Outcome {
    int Result = 0;
    Ids Docs;
    std::shared_ptr<TIndx_Search> Conn;
  };
  Outcome Search(const std::string& raw) {
    DoorSearchOptions options;
    options.UserName = "1";
    DoorSearchResult found = DoorSearch(*indx, raw, kRawQueryKind, options);
    return {found.Result, std::move(found.Ids), std::move(found.Conn)};
  }
  void LogOn() {
    conf.Log.SetFolder(dir.str());
    conf.Log.SetEnabled(true);
  }
  std::string LogText() { return ReadWholeFile(conf.Log.FileName()); }
  bool Logged(const std::string& file, const std::string& what) {
    return LogText().find("Damaged index file \"" + File(file) + "\": " + what) !=
           std::string::npos;
  }
};

// The offset of WordId's record in a dictionary file.
int64_t RecordOffset(const std::string& file, int32_t word_id) {
  const std::string w = ReadWholeFile(file);
  for (size_t at = 0; at + kWordRecSize <= w.size(); at += kWordRecSize)
    if (platform::le::GetI32(reinterpret_cast<const uint8_t*>(w.data()) + at) == word_id)
      return static_cast<int64_t>(at);
  return -1;
}

// The record of document Id as "_d" holds it.
TIndxDocRec StoredRecord(DamageFixture& f, int32_t id) {
  const std::string d = ReadWholeFile(f.File("d"));
  TIndxDocRec rec;
  EXPECT_TRUE(rec.ReadFrom(reinterpret_cast<const uint8_t*>(d.data()) + (id - 1) * kDocRecSize));
  return rec;
}

// Entry Index (from 0) of "_sd".
std::string TableEntry(DamageFixture& f, int index) {
  return ReadWholeFile(f.File("sd"))
      .substr(static_cast<size_t>(index) * kSearchDocRecSize, kSearchDocRecSize);
}

// Changes one bit of the word id of a dictionary record of the main pair
// so that the record lies out of order beside its neighbours; the search
// for that word is made the fixture's query.
void UnorderOneWordId(DamageFixture& f) {
  const std::string w = ReadWholeFile(f.File("w"));
  const auto id_at = [&](int64_t i) {
    return platform::le::GetI32(reinterpret_cast<const uint8_t*>(w.data()) + i * kWordRecSize);
  };
  const int64_t n = static_cast<int64_t>(w.size() / kWordRecSize);
  for (int doc = 7; doc <= 12; ++doc) {
    const std::string word = "uniq" + std::to_string(doc) + "q";
    const int64_t at = RecordOffset(f.File("w"), f.WordId(word));
    ASSERT_GE(at, 0);
    const int64_t i = at / static_cast<int64_t>(kWordRecSize);
    if (i == 0 || i + 1 >= n) continue;
    for (int bit = 30; bit >= 20; --bit) {
      const int32_t flipped = id_at(i) ^ (int32_t{1} << bit);
      if (flipped > id_at(i - 1) && flipped < id_at(i + 1)) continue;
      uint8_t b[4];
      platform::le::PutI32(b, flipped);
      Patch(f.File("w"), static_cast<uint64_t>(at),
            std::string(reinterpret_cast<const char*>(b), 4));
      f.Query = word;
      return;
    }
  }
  FAIL() << "no word id to put out of order";
}

}  // namespace

TEST(IndexDamage, ASoundIndexAnswersAndReadsBack) {
  DamageFixture f;
  f.Reopen();
  EXPECT_FALSE(f.indx->Store().IndexDamaged());
  DamageFixture::Outcome o = f.Search("apple");
  ASSERT_EQ(o.Result, ssrResultReady);
  EXPECT_EQ(o.Docs, (Ids{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  for (int32_t i = 0; i < 12; ++i) {
    TDocView view;
    ASSERT_TRUE(New_Search_READDOCFULL(f.indx->SearchSide(), o.Conn.get(), i, view)) << i;
    EXPECT_EQ(view.DocRec.Name, "/home/u/docs/file" + std::to_string(i + 1) + ".txt");
    TDocHeaderCache cache;
    EXPECT_TRUE(
        New_Search_READDOCHEADER(f.indx->SearchSide(), o.Conn.get(), i + 1, view, true, cache));
  }
  EXPECT_FALSE(f.indx->Store().IndexDamaged());
}

TEST(IndexDamage, EachDamageFailsTheSearchAndLogsTheFile) {
  struct Case {
    const char* label;
    const char* file;  // the suffix of the file the log line names
    const char* what;  // the start of what the line says is wrong
    std::function<void(DamageFixture&)> damage;
    // 0: the search fails at once. n: the damage lies in the record of
    // document n, found by the search for its word; reading it back fails,
    // and every search after that.
    int32_t read_doc = 0;
    // n: the damage lies in the stored text of document n, whose record is
    // sound: its snippet (or with full_text its whole text) fails, and
    // every search after that.
    int32_t text_doc = 0;
    bool full_text = false;
  };
  const Case cases[] = {
      {"zeroed header", "i", "no signature",
       [](DamageFixture& f) { Patch(f.File("i"), 0, std::string(kHeaderSize, '\0')); }},
      // historyjointcount 2 -> 0: the join pair would be taken for stray
      // files and deleted.
      {"flipped header byte", "i", "join counters do not agree",
       [](DamageFixture& f) { Patch(f.File("i"), kHeaderHistJoinCount, std::string(1, '\0')); }},
      {"cut \"_w\"", "w", "postings end at",
       [](DamageFixture& f) { CutBy(f.File("w"), kWordRecSize); }},
      {"cut \"_c\"", "c", "postings end at", [](DamageFixture& f) { CutBy(f.File("c"), 10); }},
      {"cut join records", "w_j", "postings end at",
       [](DamageFixture& f) { CutBy(f.File("w_j"), kWordRecSize); }},
      {"cut join postings", "c_j", "postings end at",
       [](DamageFixture& f) { CutBy(f.File("c_j"), 3); }},
      {"zeroed \"_d\"", "d", "record ids 0 and 0",
       [](DamageFixture& f) {
         Patch(f.File("d"), 0, std::string(static_cast<size_t>(IndexFileSize(f.File("d"))), '\0'));
       }},
      {"flipped name length of one record", "d", "record 5: name length",
       [](DamageFixture& f) {
         const uint64_t at = 4 * kDocRecSize + kDocRecNameOffset;
         const std::string d = ReadWholeFile(f.File("d"));
         Patch(f.File("d"), at, std::string(1, static_cast<char>(d[at] ^ 0x01)));
       },
       5},
      {"flipped byte after a name", "d", "record 7: name length",
       [](DamageFixture& f) {
         Patch(f.File("d"), 6 * kDocRecSize + kDocRecNameOffset + 200, "\x41");
       },
       7},
      {"zeroed record", "d", "record 3: wrong document id",
       [](DamageFixture& f) {
         Patch(f.File("d"), 2 * kDocRecSize, std::string(kDocRecSize, '\0'));
       },
       3},
      {"huge dictionary count", "w", "dictionary record does not fit",
       [](DamageFixture& f) {
         const int64_t at = RecordOffset(f.File("w"), f.WordId("apple"));
         ASSERT_GE(at, 0);
         uint8_t count[4];
         platform::le::PutI32(count, 10000000);
         Patch(f.File("w"), static_cast<uint64_t>(at) + 16,
               std::string(reinterpret_cast<const char*>(count), 4));
       }},
      {"huge join count", "w_j", "dictionary record does not fit",
       [](DamageFixture& f) {
         const int64_t at = RecordOffset(f.File("w_j"), f.WordId("apple"));
         ASSERT_GE(at, 0);
         uint8_t count[4];
         platform::le::PutI32(count, 10000000);
         Patch(f.File("w_j"), static_cast<uint64_t>(at) + 16,
               std::string(reinterpret_cast<const char*>(count), 4));
       }},
      // The document table: cut, emptied, lost or overwritten, it would
      // answer with part of the index; an entry moved or made deleted
      // would hide its document from every update.
      {"\"_sd\" cut to a record boundary", "sd", "1 stored documents have no entry",
       [](DamageFixture& f) { CutBy(f.File("sd"), kSearchDocRecSize); }},
      {"emptied \"_sd\"", "sd", "12 stored documents have no entry",
       [](DamageFixture& f) { std::filesystem::resize_file(f.File("sd"), 0); }},
      {"deleted \"_sd\"", "sd", "12 stored documents have no entry",
       [](DamageFixture& f) { std::filesystem::remove(f.File("sd")); }},
      {"zeroed \"_sd\"", "sd", "12 entries out of order or of no state (from entry 1)",
       [](DamageFixture& f) {
         Patch(f.File("sd"), 0,
               std::string(static_cast<size_t>(IndexFileSize(f.File("sd"))), '\0'));
       }},
      {"two entries of \"_sd\" swapped", "sd",
       "1 entries out of order or of no state (from entry 5)",
       [](DamageFixture& f) {
         const std::string a = TableEntry(f, 3), b = TableEntry(f, 4);
         Patch(f.File("sd"), 3 * kSearchDocRecSize, b);
         Patch(f.File("sd"), 4 * kSearchDocRecSize, a);
       }},
      {"state byte of an entry set to deleted", "sd", "1 entries stored as deleted are not listed",
       [](DamageFixture& f) { Patch(f.File("sd"), 4 * kSearchDocRecSize + 20, "\x01"); }},
      {"a state no writer gives", "sd", "1 entries out of order or of no state (from entry 6)",
       [](DamageFixture& f) { Patch(f.File("sd"), 5 * kSearchDocRecSize + 20, "\x07"); }},
      // A dictionary record out of order is found by the search that misses
      // its word.
      {"one bit of a word id flipped", "w", "dictionary records out of order", UnorderOneWordId},
      // A text fragment that does not inflate, found where it is read.
      {"snippet of a fragment that does not inflate", "b", "text of record 5: fragment 1",
       [](DamageFixture& f) {
         const TIndxDocRec rec = StoredRecord(f, 5);
         Patch(f.File("b"), uint64_t{rec.BinOffset} + rec.CoordBytes, "\xff\xff\xff\xff");
       },
       0, 5},
      {"whole text with a fragment that does not inflate", "b", "text of record 5: a fragment",
       [](DamageFixture& f) {
         const TIndxDocRec rec = StoredRecord(f, 5);
         Patch(f.File("b"), uint64_t{rec.BinOffset} + rec.CoordBytes, "\xff\xff\xff\xff");
       },
       0, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DamageFixture f;
    f.indx->Store().New_Indx_Close_Files(true);
    std::map<std::string, int64_t> sizes;
    c.damage(f);
    for (const char* s : {"w", "c", "w_j", "c_j", "d", "b"}) sizes[s] = IndexFileSize(f.File(s));
    f.LogOn();
    f.Open(true, 3, false);
    ASSERT_TRUE(f.indx->Store().Indx_Connected());
    // Nothing of the index is deleted or cut for the damage.
    for (const auto& [s, size] : sizes) EXPECT_EQ(IndexFileSize(f.File(s)), size) << s;

    if (c.read_doc > 0) {
      EXPECT_FALSE(f.indx->Store().IndexDamaged());
      DamageFixture::Outcome o = f.Search("uniq" + std::to_string(c.read_doc) + "q");
      ASSERT_EQ(o.Result, ssrResultReady);
      ASSERT_EQ(o.Docs, Ids{c.read_doc});
      TDocView view;
      EXPECT_FALSE(New_Search_READDOCFULL(f.indx->SearchSide(), o.Conn.get(), 0, view));
      EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
      EXPECT_TRUE(view.DocRec.Name.empty());
      EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(f.indx->SearchSide(), o.Conn.get(), 0, view));
      TDocHeaderCache cache;
      EXPECT_FALSE(New_Search_READDOCHEADER(f.indx->SearchSide(), o.Conn.get(), c.read_doc, view,
                                            true, cache));
      EXPECT_FALSE(New_Search_READDOCHEADER(f.indx->SearchSide(), o.Conn.get(), c.read_doc, view,
                                            false, cache));
      EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
    }
    if (c.text_doc > 0) {
      EXPECT_FALSE(f.indx->Store().IndexDamaged());
      DamageFixture::Outcome o = f.Search("uniq" + std::to_string(c.text_doc) + "q");
      ASSERT_EQ(o.Result, ssrResultReady);
      ASSERT_EQ(o.Docs, Ids{c.text_doc});
      TDocView view;
      if (c.full_text)
        EXPECT_FALSE(New_Search_READDOCFULL(f.indx->SearchSide(), o.Conn.get(), 0, view));
      else
        EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(f.indx->SearchSide(), o.Conn.get(), 0, view));
    }
    DamageFixture::Outcome o = f.Search(f.Query);
    EXPECT_EQ(o.Result, ssrIndexDamaged);
    EXPECT_TRUE(o.Docs.empty());
    EXPECT_TRUE(f.indx->Store().IndexDamaged());
    EXPECT_TRUE(f.Logged(c.file, c.what)) << f.LogText();
  }
}

// The damage mark belongs to the files that were checked: the files of a
// rebuilt index are checked afresh when they are opened.
TEST(IndexDamage, OpeningSoundFilesClearsTheMark) {
  DamageFixture f;
  f.indx->Store().New_Indx_Close_Files(true);
  CutBy(f.File("c"), 4);
  f.Open(true, 3, false);
  ASSERT_TRUE(f.indx->Store().IndexDamaged());
  f.indx->Store().New_Indx_Close_Files(true);
  for (const char* s : {"w", "c", "w_j", "c_j", "d", "b", "sd", "sdd"}) DeleteIndexFile(f.File(s));
  f.Open(true, 3, true);
  EXPECT_FALSE(f.indx->Store().IndexDamaged());
  ASSERT_TRUE(f.Insert(1, "apple again"));
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(f.Search("apple").Docs, Ids{1});
}
