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

#include "engine/indx_fixture.h"
#include "engine/readback/doc_read_back.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "platform/little_endian.h"
#include "test_support/search_door.h"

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
        EXPECT_EQ(indx->GetJoinCounters().historyjointcount, 2);
        EXPECT_TRUE(Save());  // the header takes the join counters
      }
    }
    EXPECT_TRUE(Save());
  }

  std::string File(const std::string& suffix) { return dir.str() + "1_" + suffix; }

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

}  // namespace

TEST(IndexDamage, ASoundIndexAnswersAndReadsBack) {
  DamageFixture f;
  f.Reopen();
  EXPECT_FALSE(f.indx->IndexDamaged());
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
  EXPECT_FALSE(f.indx->IndexDamaged());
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DamageFixture f;
    f.indx->New_Indx_Close_Files(true);
    std::map<std::string, int64_t> sizes;
    c.damage(f);
    for (const char* s : {"w", "c", "w_j", "c_j", "d", "b"}) sizes[s] = IndexFileSize(f.File(s));
    f.LogOn();
    f.Open(true, 3, false);
    ASSERT_TRUE(f.indx->Indx_Connected());
    // Nothing of the index is deleted or cut for the damage.
    for (const auto& [s, size] : sizes) EXPECT_EQ(IndexFileSize(f.File(s)), size) << s;

    if (c.read_doc > 0) {
      EXPECT_FALSE(f.indx->IndexDamaged());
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
    DamageFixture::Outcome o = f.Search("apple");
    EXPECT_EQ(o.Result, ssrIndexDamaged);
    EXPECT_TRUE(o.Docs.empty());
    EXPECT_TRUE(f.indx->IndexDamaged());
    EXPECT_TRUE(f.Logged(c.file, c.what)) << f.LogText();
  }
}

// The damage mark belongs to the files that were checked: the files of a
// rebuilt index are checked afresh when they are opened.
TEST(IndexDamage, OpeningSoundFilesClearsTheMark) {
  DamageFixture f;
  f.indx->New_Indx_Close_Files(true);
  CutBy(f.File("c"), 4);
  f.Open(true, 3, false);
  ASSERT_TRUE(f.indx->IndexDamaged());
  f.indx->New_Indx_Close_Files(true);
  for (const char* s : {"w", "c", "w_j", "c_j", "d", "b", "sd", "sdd"}) DeleteIndexFile(f.File(s));
  ASSERT_TRUE(f.indx->CreateIndxHeaderInfo("1", "MAIN_INDEX", false));
  f.Open(true, 3, false);
  EXPECT_FALSE(f.indx->IndexDamaged());
  ASSERT_TRUE(f.Insert(1, "apple again"));
  ASSERT_TRUE(f.Save());
  EXPECT_EQ(f.Search("apple").Docs, Ids{1});
}
