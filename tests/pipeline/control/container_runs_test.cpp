// Update runs over real containers through the engine's own container
// reader: a zip, a gzip-compressed tar, an ARJ archive and a saved web page
// give their entries as documents named "<container>/<inner path>", found by
// their words; an MP3 file is found by its tags and keeps its playing time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/search/indx_search.h"
#include "engine/search/query_parser.h"
#include "engine/search/search_start.h"
#include "engine/store/stored_names.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"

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

    std::string name;
    engine_ = std::make_unique<TIndxEngine>(name, TIndxEngineOptions{});
    // The runs here are the test's own: no update armed for start-up joins them.
    engine_->StopRunTimers();
    ASSERT_TRUE(engine_->Indx_Connected());
    TINDXCONF& conf = engine_->Config();
    conf.Categories.clear();
    conf.SetFormatExts(1, 3, ".txt");
    conf.SetFormatExts(1, 4, ".htm,.html");
    conf.SetFormatExts(3, 11, ".mp3,.wma");
    conf.SetFormatExts(9, 13, ".zip,.gz,.mht,.arj");
    conf.BuildExtTable();
    conf.Dirs = {tree_};
    conf.DirCount = 1;
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }
  bool Run(int mode) {
    std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", mode, false);
    return job && job->WaitFor(std::chrono::minutes(2));
  }
  // The stored records of the documents a raw query finds.
  std::vector<TIndxDocRec> FindRecs(const std::string& query) {
    TIndxEngine& e = *engine_;
    TSearchCriterias criteria{};
    criteria[0].Text = query;
    criteria[0].Kind = kRawQueryKind;
    std::shared_ptr<TIndx_Search> conn;
    std::vector<TIndxDocRec> recs;
    if (New_Search_Start_With_Empty(e.SearchSide(), "", "", criteria, 1, TSearchDateRange{}, -1, 0,
                                    -1, nullptr, nullptr, &conn) != ssrResultReady)
      return recs;
    // The records are read after the connection's lock is released:
    // ReadDocRecord takes the main lock, which comes before a connection's.
    std::vector<int32_t> ids;
    {
      platform::RecursiveLockGuard g(conn->Lock);
      for (int32_t i = 0; i < conn->Result.Count(); ++i) ids.push_back(conn->Result.Item(i).DocId);
    }
    for (int32_t id : ids) {
      TIndxDocRec rec;
      if (e.ReadDocRecord(id, rec)) recs.push_back(rec);
    }
    e.CloseSearchConnection("", conn, nullptr);
    return recs;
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

}  // namespace
