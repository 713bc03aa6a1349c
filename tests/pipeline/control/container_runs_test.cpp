// Update runs over real containers through the engine's own container
// reader: a zip, a gzip-compressed tar, ARJ, ARC and ZOO archives and a
// saved web page give their entries as documents named "<container>/<inner
// path>", found by their words; an MP3 file is found by its tags and keeps
// its playing time; an entry whose bytes cannot be read (encrypted, a
// method not read) is found by its name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/common/indx_fields.h"
#include "engine/search/query_parser.h"
#include "engine/store/stored_names.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/index_door.h"

namespace fs = std::filesystem;
using Names = std::set<std::string>;

namespace {

const std::string kFixtures = DESKSEEK_FIXTURES;

class ContainerRunsTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_ + "src/inner");
    fs::create_directories(tree_ + "src/t");
    WriteFile(tree_ + "src/inner/a.txt", "zipword inside the zip");
    WriteFile(tree_ + "src/t/b.txt", "tarword inside the tar");
    ASSERT_EQ(std::system(("cd '" + tree_ +
                           "src' && zip -q -r ../docs.zip inner && "
                           "tar czf ../pack.tar.gz t && cd .. && rm -r src")
                              .c_str()),
              0);
    WriteFile(
        tree_ + "page.mht",
        "Subject: saved\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/html\r\nContent-Location: http://example.org/page.html\r\n\r\n"
        "<html><body><p>mhtword in a saved page</p></body></html>\r\n--b--\r\n");
    fs::copy_file(kFixtures + "/audio/cbr.mp3", tree_ + "song.mp3");
    fs::copy_file(kFixtures + "/archive/f.arj", tree_ + "old.arj");

    engine_ = StartTestEngine();
    ASSERT_TRUE(engine_->Store().Indx_Connected());
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"},
                                          {1, 4, ".htm,.html"},
                                          {3, 11, ".mp3,.wma"},
                                          {9, 13, ".zip,.gz,.mht,.arj,.arc,.zoo"}});
    SetIndexedFolders(engine_->Config(), {tree_});
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }
  bool Run(int mode) { return RunIndexJob(*engine_, mode); }
  // The stored records of the documents a raw query finds.
  std::vector<TIndxDocRec> FindRecs(const std::string& query) {
    return FoundRecords(*engine_, query);
  }
  Names Find(const std::string& query) {
    Names names;
    for (const TIndxDocRec& rec : FindRecs(query)) names.insert(rec.Name);
    return names;
  }

  std::string tree_;
  std::unique_ptr<TIndxEngine> engine_;
};

TEST_F(ContainerRunsTest, EntriesAndMusicAreFoundAfterAnUpdateRun) {
  if (!fs::exists(kFixtures + "/audio/cbr.mp3")) GTEST_SKIP() << "tests/fixtures not present";
  for (int run = 0; run < 2; ++run) {  // a first update indexes, a second changes nothing
    ASSERT_TRUE(Run(3));
    EXPECT_EQ(Find("zipword"), Names{tree_ + "docs.zip/inner/a.txt"}) << run;
    EXPECT_EQ(Find("tarword"), Names{tree_ + "pack.tar.gz/t/b.txt"}) << run;
    EXPECT_EQ(Find("mhtword"), Names{tree_ + "page.mht/page.html"}) << run;
    EXPECT_EQ(Find("lantern"),
              (Names{tree_ + "old.arj/words.txt", tree_ + "old.arj/docs/deep.txt"}))
        << run;
    for (const char* tag : {"tone", "title", "artist", "album", "synthpop"})
      EXPECT_EQ(Find(tag), Names{tree_ + "song.mp3"}) << tag << " " << run;
  }
  const std::vector<TIndxDocRec> song = FindRecs("synthpop");
  ASSERT_EQ(song.size(), 1u);
  TSpiderFile doc;
  doc.AudioTitle = "Tone Title";
  doc.AudioArtist = "Tone Artist";
  doc.AudioAlbum = "Tone Album";
  doc.AudioGenre = "Synthpop";
  doc.Duration = 3000;
  EXPECT_EQ(song[0].Title, MusicStoredTitle(doc));
}

// gzip records no size in its head: the entry is as large as its text read.
// A zip entry keeps the size its head records (22 bytes: 1 KB at least).
TEST_F(ContainerRunsTest, AGzipEntryHasTheSizeOfItsTextRead) {
  std::string text;
  while (text.size() < 9000) text += "gzword lines of a compressed note\n";
  fs::create_directories(tree_ + "gz");
  WriteFile(tree_ + "gz/notes.txt", text);
  ASSERT_EQ(std::system(("gzip -n '" + tree_ + "gz/notes.txt'").c_str()), 0);
  ASSERT_TRUE(Run(3));
  const std::vector<TIndxDocRec> found = FindRecs("gzword");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, tree_ + "gz/notes.txt.gz/notes.txt");
  EXPECT_EQ(found[0].SizeKB, SizeKBFromSize(static_cast<int64_t>(text.size())));
  EXPECT_GE(found[0].SizeKB, 8);
  const std::vector<TIndxDocRec> zipped = FindRecs("zipword");
  ASSERT_EQ(zipped.size(), 1u);
  EXPECT_EQ(zipped[0].SizeKB, SizeKBFromSize(22));
}

// ARC archives made by arc (crunched, method 8) and of the old crunch
// (methods 5 to 7), ZOO archives of LZH and LZW entries: their words are
// found in the entries, the first and last words of the longest one too.
TEST_F(ContainerRunsTest, WordsInsideArcAndZooEntriesAreFound) {
  if (!fs::exists(kFixtures + "/archive/lzw.zoo")) GTEST_SKIP() << "tests/fixtures not present";
  for (const char* name : {"t.arc", "crunch.arc", "lh5.zoo", "lzw.zoo"})
    fs::copy_file(kFixtures + "/archive/" + name, tree_ + name);
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(Find("lantern"), (Names{tree_ + "old.arj/words.txt", tree_ + "old.arj/docs/deep.txt",
                                    tree_ + "t.arc/words.txt", tree_ + "crunch.arc/words.txt",
                                    tree_ + "lh5.zoo/words.txt", tree_ + "lzw.zoo/words.txt"}));
  for (const char* word : {"oqsgfzqpu", "feug"})
    EXPECT_EQ(Find(word), (Names{tree_ + "crunch.arc/long.txt", tree_ + "lh5.zoo/long.txt",
                                 tree_ + "lzw.zoo/long.txt"}))
        << word;
}

// An encrypted ZIP entry (zip -P), an encrypted ARJ entry, ARC entries
// garbled with a password and a ZIP entry of Deflate64 are indexed by their
// names, with no text; a readable entry beside them keeps its words.
TEST_F(ContainerRunsTest, EntriesWhoseBytesCannotBeReadAreFoundByName) {
  if (!fs::exists(kFixtures + "/archive/d64.zip")) GTEST_SKIP() << "tests/fixtures not present";
  fs::copy_file(kFixtures + "/archive/g.arj", tree_ + "sealed.arj");
  fs::copy_file(kFixtures + "/archive/g.arc", tree_ + "garbled.arc");
  fs::copy_file(kFixtures + "/archive/d64.zip", tree_ + "wide.zip");
  WriteFile(tree_ + "hidden.txt", "secretword");
  ASSERT_EQ(
      std::system(
          ("cd '" + tree_ + "' && zip -q -P pw locked.zip hidden.txt && rm hidden.txt").c_str()),
      0);
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(Find("sealed"), Names{tree_ + "sealed.arj/small.txt"});
  EXPECT_EQ(Find("garbled"),
            (Names{tree_ + "garbled.arc/small.txt", tree_ + "garbled.arc/words.txt"}));
  EXPECT_EQ(Find("wide"), (Names{tree_ + "wide.zip/small.txt", tree_ + "wide.zip/words.txt"}));
  EXPECT_EQ(Find("locked"), Names{tree_ + "locked.zip/hidden.txt"});
  EXPECT_TRUE(Find("secretword").empty());
  // words.txt of Deflate64 has no text: only old.arj's copies hold the word.
  EXPECT_EQ(Find("lantern"), (Names{tree_ + "old.arj/words.txt", tree_ + "old.arj/docs/deep.txt"}));
}

}  // namespace
