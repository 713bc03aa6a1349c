// The crawler: which sources a format set gives, a full crawl of a small tree
// (order, folder chains, hand-over between sources, failed roots, a raising
// item), the live step over its queue (readable, unreadable, gone, changed
// and unchanged files, folders, deletions, mail records) and its helpers.
#include "pipeline/crawl/indx_spider.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/folder_key.h"
#include "engine/store/stored_names.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/crawl/spider_helpers.h"
#include "pipeline/folder_chain.h"

namespace {

namespace fs = std::filesystem;

// The expected folder ids of a path, computed by the same GetDirIds helper for comparison with
// ChainOf(doc.Source) in a crawl and doc.FolderIds in a live step. The tests pass folder paths
// that end in a slash.
std::vector<int32_t> Chain(const std::string& folder) {
  std::vector<int32_t> ids;
  GetDirIds(folder, ids);
  return ids;
}

// A container reader whose second step raises once, as a damaged archive
// can make a real reader do.
class RaisingArchive : public TArchSpiderIface {
 public:
  // The first item comes from here without raising, so the crawl can deliver x.txt before the
  // failure. The step counter is reset, so a reader started again would raise again.
  bool Start(const std::string& FileName, const std::vector<std::string>&,
             TSpiderFile& Doc) override {
    name_ = FileName;
    step_ = 0;
    Doc.Path = name_ + "/x.txt";
    Doc.Size = 5;
    Doc.Date = 40000;
    return true;
  }
  // The counter is advanced before the throw takes effect: the first call sees 0 and raises, a
  // further call sees 1 and reports the end. A crawl that asks again after the exception therefore
  // terminates instead of raising forever.
  bool GoNext(TSpiderFile&) override {
    if (step_++ == 0) throw std::runtime_error("damaged archive");
    return false;
  }
  bool Read(std::unique_ptr<TMemoryStream>& Stream) override {
    Stream = std::make_unique<TMemoryStream>(std::string("inner"));
    return true;
  }
  void Finish() override {}

 private:
  std::string name_;
  int step_ = 0;
};

// Fixture with a small file tree and a configuration that indexes two formats of category 1. Tests
// change conf_ first and build their own spider on a pointer to it, so conf_ has to outlive that
// spider.
class SpiderTest : public ConfTestEnv {
 protected:
  // The base set-up runs first because the tree is placed below tmp_. The categories that
  // LoadFromFile leaves are then cleared, so that the two formats set here are the whole set, and
  // the extension table is built last, from the final extensions.
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    // Creating "a/b" also creates "a", which the files below need. The folder "empty" holds
    // nothing and serves the test of sources without items.
    for (const char* d : {"a/b", "empty"}) fs::create_directories(tree_ + d);
    for (const char* f : {"0first.txt", "a/mid.txt", "a/b/deep.txt", "page.html", "z.txt"})
      WriteFile(tree_ + f, "some text");
    conf_ = std::make_unique<TINDXCONF>(true);
    ASSERT_TRUE(conf_->LoadFromFile(1, false, false));
    conf_->Categories.clear();
    conf_->SetFormatExts(1, 3, ".txt");
    conf_->SetFormatExts(1, 4, ".htm,.html");
    conf_->BuildExtTable();
    conf_->Dirs = {tree_};
    conf_->DirCount = 1;
  }

  // Adds formats of categories 2, 6, 7 and 8 with an empty extension list to those of SetUp. These
  // bring in the sources beside the folder walk; .txt and .html stay enabled.
  void EnableEverything() {
    for (auto [c, f] : std::vector<std::pair<int, int>>{
             {2, 6}, {2, 7}, {2, 17}, {2, 18}, {8, 12}, {6, 9}, {6, 15}, {7, 8}, {7, 16}})
      conf_->SetFormatExts(c, f, "");
    conf_->BuildExtTable();
  }

  // A copy of what the tests compare. The chain is taken while the item is current, since the next
  // step reuses the document and moves its source on.
  struct Item {
    std::string path;
    std::vector<int32_t> chain;
    int category = 0;
  };

  // Runs one whole crawl: Spider_Start already gives the first item, so it is stored before
  // Spider_Go is asked for the next. Spider_Finish is called however the loop ends, which lets the
  // same spider crawl again.
  std::vector<Item> CrawlAll(TINDXSPIDER& spider, TIndxBaseThread* thread = nullptr) {
    std::vector<Item> items;
    TSpiderFile doc;
    for (bool ok = spider.Spider_Start(thread, doc); ok; ok = spider.Spider_Go(thread, doc)) {
      items.push_back({doc.Path, ChainOf(doc.Source), doc.Category});
      // Bounds a crawl that would not end: after item 101 the loop stops and the comparison of
      // paths fails, instead of the test hanging.
      if (items.size() > 100) break;
    }
    spider.Spider_Finish();
    return items;
  }

  static std::vector<std::string> Paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.path);
    return out;
  }

  static size_t QueueSize(TINDXSPIDER& spider) { return spider.FlashCount(); }

  std::string tree_;
  std::unique_ptr<TINDXCONF> conf_;
};

// ---------------------------------------------------------------- sources

TEST_F(SpiderTest, SourcesFollowTheEnabledFormatsInTheirFixedOrder) {
  // One set of category and format pairs, and the source numbers expected for it in their order.
  struct Case {
    std::vector<std::pair<int, int>> formats;
    std::vector<int32_t> sources;
  };
  // Source 1, the folders, is expected even with no further format. The order does not follow the
  // order of enabling: {7, 8} is set before {6, 9}, yet source 3 comes before source 4, and in the
  // last case source 5 stands between 2 and 3.
  const std::vector<Case> cases = {
      {{}, {1}},
      {{{2, 17}}, {1, 2}},
      {{{8, 12}}, {1, 5}},
      {{{6, 15}}, {1, 3}},
      {{{7, 16}}, {1, 4}},
      {{{7, 8}, {6, 9}}, {1, 3, 4}},
      {{{7, 8}, {7, 16}, {6, 9}, {6, 15}, {8, 12}, {2, 6}, {2, 7}, {2, 18}}, {1, 2, 5, 3, 4}},
  };
  for (const Case& c : cases) {
    // The configuration is shared by the cases, so the formats of the case before must go first,
    // or its sources would show up in this one. The .txt format is put back as the common base.
    conf_->Categories.clear();
    conf_->SetFormatExts(1, 3, ".txt");
    for (auto [cat, fmt] : c.formats) conf_->SetFormatExts(cat, fmt, "");
    TINDXSPIDER spider(conf_.get());
    // The source list is built directly, without starting a crawl, so nothing is walked here.
    spider.BuildSources();
    EXPECT_EQ(spider.Sources(), c.sources) << "case with " << c.formats.size() << " formats";
  }
}

// ---------------------------------------------------------------- the crawl

TEST_F(SpiderTest, CrawlGivesEachFileOnceInOrderWithItsFolderChain) {
  TINDXSPIDER spider(conf_.get());
  const std::vector<Item> items = CrawlAll(spider);
  // Files and folders share one name order, and a folder is walked at its own place in it. So "a"
  // follows "0first.txt", and inside it "b" comes before "mid.txt", which puts deep.txt ahead of
  // mid.txt.
  EXPECT_EQ(Paths(items),
            (std::vector<std::string>{tree_ + "0first.txt", tree_ + "a/b/deep.txt",
                                      tree_ + "a/mid.txt", tree_ + "page.html", tree_ + "z.txt"}));
  ASSERT_EQ(items.size(), 5u);
  // The chain must follow the walk down and back up: two levels below the root for deep.txt, one
  // for mid.txt, and the root's own chain again for z.txt.
  EXPECT_EQ(items[0].chain, Chain(tree_));
  EXPECT_EQ(items[1].chain, Chain(tree_ + "a/b/"));
  EXPECT_EQ(items[2].chain, Chain(tree_ + "a/"));
  EXPECT_EQ(items[4].chain, Chain(tree_));
  EXPECT_FALSE(spider.Running());
  EXPECT_FALSE(spider.EndedByException());
  EXPECT_TRUE(spider.FailedRoots().empty());
}

// Needs a configuration object of its own, because conf_ was loaded in SetUp and had its folders
// replaced by the tree.
TEST_F(SpiderTest, TheDefaultFoldersAreTheHomeFolder) {
  // A first start: no conf.txt, so the folders are the defaults.
  fs::remove(ConfPath());
  fs::create_directories(home_ + "/Documents");
  WriteFile(home_ + "/Documents/mine.txt", "my own text");
  TINDXCONF conf(true);
  ASSERT_TRUE(conf.LoadFromFile(1, false, false));
  // Checked before the crawl: a walk of "/" would take in the whole machine.
  ASSERT_EQ(conf.Dirs, std::vector<std::string>{home_ + "/"});
  // Narrows the formats to .txt, so that other files the environment may keep in the home folder
  // do not become items.
  conf.Categories.clear();
  conf.SetFormatExts(1, 3, ".txt");
  conf.BuildExtTable();
  TINDXSPIDER spider(&conf);
  // The tree beside the home folder is not walked.
  EXPECT_EQ(Paths(CrawlAll(spider)), std::vector<std::string>{home_ + "/Documents/mine.txt"});
}

// The crawl step delivers an item with its body unread; ReadDocBody fills Text and sets BodyRead.
// The text must hold the words of the page without its tags.
TEST_F(SpiderTest, BodyOfTheCurrentItemIsReadOnRequest) {
  WriteFile(tree_ + "page.html", "<html><body><p>Hello crawler</p></body></html>");
  TINDXSPIDER spider(conf_.get());
  TSpiderFile doc;
  bool ok = spider.Spider_Start(nullptr, doc);
  while (ok && doc.Path != tree_ + "page.html") ok = spider.Spider_Go(nullptr, doc);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(doc.BodyRead);
  spider.ReadDocBody(doc);
  EXPECT_TRUE(doc.BodyRead);
  EXPECT_NE(doc.Text.find("Hello crawler"), std::string::npos);
  EXPECT_EQ(doc.Text.find("<p>"), std::string::npos);
  spider.Spider_Finish();
}

// The stored title of a page is its first line: the title element, decoded,
// once (not followed by the heading that repeats it).
TEST_F(SpiderTest, AnHtmlPagesTitleIsItsFirstLineDecodedAndTakenOnce) {
  // The entity 8212 is the dash U+2014, so the decoded title differs from the raw bytes. The
  // heading repeats just the first part of the title, which would show if it were joined to the
  // first line.
  WriteFile(tree_ + "page.html",
            "<html><head><title>Quarterly report &#8212; Q3</title></head>"
            "<body><h1>Quarterly report</h1><p>The figures</p></body></html>");
  TINDXSPIDER spider(conf_.get());
  TSpiderFile doc;
  bool ok = spider.Spider_Start(nullptr, doc);
  while (ok && doc.Path != tree_ + "page.html") ok = spider.Spider_Go(nullptr, doc);
  ASSERT_TRUE(ok);
  spider.ReadDocBody(doc);
  EXPECT_EQ(FirstLineTitle(doc.Text), "Quarterly report \u2014 Q3");
  EXPECT_NE(doc.Text.find("The figures"), std::string::npos);
  spider.Spider_Finish();
}

// Covers the hand-over in both directions: a source that finds nothing must pass on to the next
// one, and one that has items must do so after its last.
TEST_F(SpiderTest, SourcesWithoutReadersHandOverAndFavouritesAreWalked) {
  EnableEverything();
  // This folder lies beside the tree, so the folder walk does not reach it. Its notes.txt has an
  // indexed extension but must still not appear, as the favourites source gives just the .url
  // file.
  const std::string favorites = tmp_.str() + "Favorites/";
  fs::create_directories(favorites + "News");
  WriteFile(favorites + "News/daily.url", "[InternetShortcut]\nURL=http://example.org/\n");
  WriteFile(favorites + "notes.txt", "not a favourite");
  conf_->FavoritesDir = favorites;

  TINDXSPIDER spider(conf_.get());
  TSpiderFile doc;
  std::vector<std::string> paths;
  std::string url;
  for (bool ok = spider.Spider_Start(nullptr, doc); ok; ok = spider.Spider_Go(nullptr, doc)) {
    paths.push_back(doc.Path);
    // The checks are made inside the loop because FavoritesKind and the body belong to the current
    // item. The address is copied out, since the same document is filled again by the next step.
    if (doc.Category == 6) {
      EXPECT_EQ(doc.Format, 9);
      EXPECT_EQ(spider.FavoritesKind(), 9);
      spider.ReadDocBody(doc);
      EXPECT_TRUE(doc.BodyRead);
      url = doc.Url;
    }
    ASSERT_LT(paths.size(), 20u);
  }
  spider.Spider_Finish();
  // The folders, then (mail and contacts finding nothing) the favourites,
  // then the histories finding nothing.
  EXPECT_EQ(spider.Sources(), (std::vector<int32_t>{1, 2, 5, 3, 4}));
  // Five files from the tree and one favourite; a sixth file from the tree or notes.txt would make
  // it seven.
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(paths.back(), favorites + "News/daily.url");
  EXPECT_EQ(url, "http://example.org/");
  EXPECT_FALSE(spider.EndedByException());
}

// Every source is enabled but none has an item, so the very first step has to run through them all
// and report the end. A further Spider_Go must also answer false and raise nothing.
TEST_F(SpiderTest, ACrawlWithOnlyEmptySourcesFindsNothing) {
  EnableEverything();
  conf_->Dirs = {tree_ + "empty/"};
  conf_->FavoritesDir.clear();
  TINDXSPIDER spider(conf_.get());
  TSpiderFile doc;
  EXPECT_FALSE(spider.Spider_Start(nullptr, doc));
  EXPECT_FALSE(spider.Spider_Go(nullptr, doc));
  spider.Spider_Finish();
  EXPECT_FALSE(spider.EndedByException());
}

// The missing root stands first, so the test also shows that a failed root does not keep the next
// one from being walked.
TEST_F(SpiderTest, RootsThatCannotBeWalkedAreReportedAfterTheCrawl) {
  conf_->Dirs = {tmp_.str() + "missing/", tree_ + "a/b/"};
  // DirCount is kept equal to the number of entries in Dirs whenever a test changes the list.
  conf_->DirCount = 2;
  TINDXSPIDER spider(conf_.get());
  const std::vector<Item> items = CrawlAll(spider);
  EXPECT_EQ(Paths(items), (std::vector<std::string>{tree_ + "a/b/deep.txt"}));
  EXPECT_EQ(spider.FailedRoots(), (std::vector<std::string>{tmp_.str() + "missing/"}));
  // A new crawl starts with a clean list.
  conf_->Dirs = {tree_};
  conf_->DirCount = 1;
  CrawlAll(spider);
  EXPECT_TRUE(spider.FailedRoots().empty());
}

// The archive sorts between the folder "a" and page.html. Its first inner item is delivered, the
// next step raises, and the walk must still go on to page.html and z.txt. EndedByException reports
// the exception although the crawl reached its last file.
TEST_F(SpiderTest, AnItemThatRaisesIsSkippedAndMarksTheCrawl) {
  conf_->SetFormatExts(9, 13, ".zip");
  conf_->BuildExtTable();
  WriteFile(tree_ + "b.zip", "PK not really");
  TIndxSpiderLinks links;
  links.ArchFactory = [] { return std::make_unique<RaisingArchive>(); };
  // The links are moved into the spider, so anything to be set in them has to be set before this
  // line.
  TINDXSPIDER spider(conf_.get(), std::move(links));
  const std::vector<Item> items = CrawlAll(spider);
  EXPECT_EQ(Paths(items), (std::vector<std::string>{tree_ + "0first.txt", tree_ + "a/b/deep.txt",
                                                    tree_ + "a/mid.txt", tree_ + "b.zip/x.txt",
                                                    tree_ + "page.html", tree_ + "z.txt"}));
  EXPECT_TRUE(spider.EndedByException());
}

// The request is made between two steps, while four files are still waiting; the next step must
// answer false instead of giving one of them. Spider_Finish is still called to close the crawl.
TEST_F(SpiderTest, AStopRequestEndsTheCrawl) {
  TINDXSPIDER spider(conf_.get());
  NoWaitThread thread;
  TSpiderFile doc;
  ASSERT_TRUE(spider.Spider_Start(&thread, doc));
  thread.Terminate();
  EXPECT_FALSE(spider.Spider_Go(&thread, doc));
  spider.Spider_Finish();
  EXPECT_FALSE(spider.Running());
}

// ---------------------------------------------------------------- live step

class SpiderLiveTest : public SpiderTest {
 protected:
  // Builds a record as a monitor on the top of the tree would: FolderIds are those of the
  // monitored folder, not of the folder the file lies in. Modified is left alone, and tests that
  // need the changed-document check set it themselves.
  TFlash_Rec FileRec(const std::string& path, int action = kFlashIndexFile) {
    TFlash_Rec rec;
    rec.Name = path;
    rec.Category = 1;
    rec.Format = 3;
    rec.Action = action;
    rec.FolderIds = Chain(tree_);
    return rec;
  }
};

// Repeated modification reports of one file leave the one nearest the head;
// other records, and modifications of other files, keep their places.
TEST_F(SpiderLiveTest, RepeatedModificationsOfAFileAreMergedIntoTheFirst) {
  struct Queued {
    std::string name;
    int action;
    bool modified;
  };
  // The records queued, and those expected to be left after merging, both in queue order.
  struct Case {
    const char* what;
    std::vector<Queued> queued, left;
  };
  const int index = kFlashIndexFile, del = kFlashDelete;
  // In the third case the last save is merged into the first although a deletion stands between
  // them, so four records become three. In the last case both records have the same name and
  // action but are not marked as modifications, so neither goes.
  const std::vector<Case> cases = {
      {"three saves of one file",
       {{"a", index, true}, {"a", index, true}, {"a", index, true}},
       {{"a", index, true}}},
      {"saves of two files, interleaved",
       {{"a", index, true}, {"b", index, true}, {"a", index, true}, {"b", index, true}},
       {{"a", index, true}, {"b", index, true}}},
      {"a new file and a deletion of its name stay beside its saves",
       {{"a", index, false}, {"a", index, true}, {"a", del, false}, {"a", index, true}},
       {{"a", index, false}, {"a", index, true}, {"a", del, false}}},
      {"nothing to merge",
       {{"a", index, false}, {"a", index, false}},
       {{"a", index, false}, {"a", index, false}}},
  };
  // One spider serves all cases, which works because FlashDrain empties the queue at the end of
  // each; the count of 0 is checked for that reason. No record is served, so the names need not be
  // real files.
  TINDXSPIDER spider(conf_.get());
  for (const Case& c : cases) {
    for (const Queued& q : c.queued) {
      TFlash_Rec rec = FileRec(q.name, q.action);
      rec.Modified = q.modified;
      spider.FlashAdd(std::move(rec));
    }
    spider.FlashMergeModified();
    EXPECT_EQ(spider.FlashCount(), c.left.size()) << c.what;
    // Spelt "name action modified", so that a failure reads.
    auto spell = [](const std::string& name, int action, bool modified) {
      return name + " " + std::to_string(action) + (modified ? " modified" : "");
    };
    std::vector<std::string> left, expected;
    for (const TFlash_Rec& r : spider.FlashDrain())
      left.push_back(spell(r.Name, r.Action, r.Modified));
    for (const Queued& q : c.left) expected.push_back(spell(q.name, q.action, q.modified));
    EXPECT_EQ(left, expected) << c.what;
    EXPECT_EQ(spider.FlashCount(), 0u) << c.what;
  }
}

// The record carries the ids of the tree's top, and the step must extend them by the folder "a"
// below it. Unlike a crawl item, a live item arrives with its body read, and ReadDocBody on it
// still answers true.
TEST_F(SpiderLiveTest, AChangedFileIsReadWithTheFolderIdsBelowItsMonitor) {
  TINDXSPIDER spider(conf_.get());
  ASSERT_TRUE(spider.Flash_Start());
  spider.FlashAdd(FileRec(tree_ + "a/mid.txt"));
  TSpiderFile doc;
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_TRUE(doc.Live);
  EXPECT_EQ(doc.LiveAction, kFlashIndexFile);
  EXPECT_EQ(doc.Path, tree_ + "a/mid.txt");
  EXPECT_TRUE(doc.BodyRead);
  EXPECT_EQ(doc.Text, "some text");
  // The nine bytes of "some text".
  EXPECT_EQ(doc.Size, 9);
  EXPECT_GT(doc.Date, 0);
  EXPECT_EQ(doc.FolderIds, Chain(tree_ + "a/"));
  EXPECT_TRUE(spider.ReadDocBody(doc));
  EXPECT_EQ(QueueSize(spider), 0u);
  EXPECT_FALSE(spider.Flash_Go(nullptr, doc));
}

// Runs Check as an ordinary user: directly, or when the tests run as root
// (who opens every file) in a child process that gave up root. The tree is
// opened to that user first.
bool AsOrdinaryUser(const std::string& top, const std::function<bool()>& Check) {
  if (::geteuid() != 0) return Check();
  // Opening a file needs search permission on every folder above it, so the loop climbs from top
  // to just below the root. Permissions are added to folders and nothing is taken away; the files
  // themselves keep their modes.
  for (fs::path p = top; !p.empty() && p != p.root_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is given up first, because after setuid the process no longer has the right to
    // change it. Status 2 makes the caller get false. The child leaves by _exit, so no destructors
    // or exit handlers run in it that would clean up the parent's files.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(Check() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  // The exit status is the one thing that comes back: 0 means that Check held, while 1, 2 or death
  // by a signal gives false. Changes Check made in the child's memory are lost.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SpiderLiveTest, AFileThatCannotBeReadYetStaysAtTheHeadOfTheQueue) {
  const std::string held = tree_ + "z.txt";
  const std::string next = tree_ + "0first.txt";
  ASSERT_EQ(::chmod(held.c_str(), 0), 0);
  TINDXSPIDER spider(conf_.get());
  spider.Flash_Start();
  spider.FlashAdd(FileRec(held));
  spider.FlashAdd(FileRec(next));
  // The lambda answers with a bool and uses no EXPECT, because a failure recorded in a child
  // process would not reach the parent's test result.
  const bool kept = AsOrdinaryUser(tmp_.str(), [&] {
    TSpiderFile doc;
    if (spider.Flash_Go(nullptr, doc)) return false;
    // Both records must still be there with the unreadable one in front: the step neither drops it
    // nor passes over it to the readable file.
    const TFlashList queued = spider.FlashRecords();
    return queued.size() == 2 && queued.front().Name == held;
  });
  EXPECT_TRUE(kept);
  // Once it can be read, the next live step takes it, then the one behind.
  ASSERT_EQ(::chmod(held.c_str(), 0644), 0);
  TSpiderFile doc;
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(doc.Path, held);
  EXPECT_EQ(doc.Text, "some text");
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(doc.Path, next);
}

TEST_F(SpiderLiveTest, AFileThatStaysUnreadableIsDroppedAfterItsTriesWithALogLine) {
  // A path through a link that loops cannot be looked at, even by root.
  fs::create_directory_symlink(tree_ + "loop", tree_ + "loop");
  const std::string held = tree_ + "loop/x.txt";
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  TINDXSPIDER spider(conf_.get());
  spider.Flash_Start();
  spider.FlashAdd(FileRec(held));
  spider.FlashAdd(FileRec(tree_ + "z.txt"));
  TSpiderFile doc;
  // Runs one step fewer than kFlashMaxTries; each of them must give no item and keep both records,
  // with the held one in front. The step after the loop is the last try.
  for (int step = 1; step < kFlashMaxTries; ++step) {
    EXPECT_FALSE(spider.Flash_Go(nullptr, doc)) << step;
    const TFlashList queued = spider.FlashRecords();
    ASSERT_EQ(queued.size(), 2u) << step;
    EXPECT_EQ(queued.front().Name, held) << step;
  }
  // The last try drops it, and the record behind it is served at once.
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(doc.Path, tree_ + "z.txt");
  EXPECT_EQ(QueueSize(spider), 0u);
  conf_->Log.SetEnabled(false);
  EXPECT_NE(ReadFile(conf_->Log.FileName()).find("[SPIDER] Can't read the file, dropped " + held),
            std::string::npos);
}

TEST_F(SpiderLiveTest, ARecordIsServedWithTheQueueFreeForTheMonitors) {
  // The changed-document test runs where the body is read: another thread
  // (a monitor queuing a report) must be able to take the queue's lock.
  TINDXSPIDER* self = nullptr;
  int free_checks = 0, asked = 0;
  TIndxSpiderLinks links;
  links.FlashIfDocChanged = [&](const TSpiderFile&) {
    ++asked;
    // The lock is tried from a thread of its own, as a monitor would. Trying it on the serving
    // thread would prove nothing, since a mutex must not be tried by the thread that already holds
    // it.
    auto other = std::async(std::launch::async, [&] {
      if (!self->FlashLock().try_lock()) return false;
      self->FlashLock().unlock();
      return true;
    });
    if (other.get()) ++free_checks;
    // Answers that the document has changed, so the record is served and the test can see its
    // item.
    return true;
  };
  TINDXSPIDER spider(conf_.get(), std::move(links));
  self = &spider;
  spider.Flash_Start();
  TFlash_Rec changed = FileRec(tree_ + "z.txt");
  changed.Modified = true;
  spider.FlashAdd(changed);
  TSpiderFile doc;
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_TRUE(doc.BodyRead);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(free_checks, 1);
}

// One queue with each kind of outcome. Flash_Go passes over dropped records within the same call,
// so the loop sees items alone and runs until the queue is empty.
TEST_F(SpiderLiveTest, RecordsAreServedDroppedOrAnsweredByTheirKind) {
  int asked = 0;
  TIndxSpiderLinks links;
  links.FlashIfDocChanged = [&](const TSpiderFile& d) {
    ++asked;
    // An exception from the check must cost this one record and not end the live step; the records
    // behind it are still expected.
    if (d.Path == tree_ + "a/b/deep.txt") throw std::runtime_error("table broken");
    return d.Path != tree_ + "page.html";  // page.html is unchanged
  };
  TINDXSPIDER spider(conf_.get(), std::move(links));
  spider.Flash_Start();

  TFlash_Rec unchanged = FileRec(tree_ + "page.html");
  unchanged.Format = 4;
  unchanged.Modified = true;
  TFlash_Rec raising = FileRec(tree_ + "a/b/deep.txt");
  raising.Modified = true;
  TFlash_Rec changed = FileRec(tree_ + "z.txt");
  changed.Modified = true;
  // Opening a pipe for reading waits until someone writes to it, so a step that opened this one
  // would hang the test.
  ASSERT_EQ(::mkfifo((tree_ + "pipe.txt").c_str(), 0600), 0);

  spider.FlashAdd(FileRec(tmp_.str() + "gone.txt"));              // dropped
  spider.FlashAdd(FileRec(tree_ + "pipe.txt"));                   // dropped, never opened
  spider.FlashAdd(unchanged);                                     // dropped
  spider.FlashAdd(raising);                                       // dropped, logged
  spider.FlashAdd(changed);                                       // answered
  spider.FlashAdd(FileRec(tree_ + "old.txt", kFlashDelete));      // answered
  spider.FlashAdd(FileRec(tree_ + "olddir", kFlashDeleteBelow));  // answered
  spider.FlashAdd(FileRec(tree_ + "a", kFlashIndexFolder));       // two items

  std::vector<std::pair<std::string, int>> got;
  TSpiderFile doc;
  while (spider.Flash_Go(nullptr, doc)) {
    got.emplace_back(doc.Path, doc.LiveAction);
    ASSERT_LT(got.size(), 20u);
  }
  // deep.txt appears although its own record was dropped: it comes from the walk of folder "a",
  // which is queued last.
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, int>>{{tree_ + "z.txt", kFlashIndexFile},
                                                      {tree_ + "old.txt", kFlashDelete},
                                                      {tree_ + "olddir", kFlashDeleteBelow},
                                                      {tree_ + "a/b/deep.txt", kFlashIndexFile},
                                                      {tree_ + "a/mid.txt", kFlashIndexFile}}));
  // Asked for the three records marked as modified: page.html, deep.txt and z.txt. The folder walk
  // gives deep.txt a second time without asking, or the callback would have raised again and the
  // count would be higher.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(QueueSize(spider), 0u);
  EXPECT_EQ(spider.LiveWalker(), nullptr);
}

TEST_F(SpiderLiveTest, AFolderWalkGivesReadItemsFromTheLiveWalker) {
  TINDXSPIDER spider(conf_.get());
  spider.Flash_Start();
  spider.FlashAdd(FileRec(tree_ + "a/b", kFlashIndexFolder));
  TSpiderFile doc;
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(doc.Path, tree_ + "a/b/deep.txt");
  EXPECT_TRUE(doc.Live);
  EXPECT_TRUE(doc.BodyRead);
  EXPECT_EQ(doc.Text, "some text");
  // The walker lives while its item is current, and doc.Source points at it. The chain has to be
  // read before the next step: that step finds no more files in a/b and leaves no walker behind.
  ASSERT_NE(spider.LiveWalker(), nullptr);
  EXPECT_EQ(doc.Source, spider.LiveWalker());
  EXPECT_EQ(ChainOf(doc.Source), Chain(tree_ + "a/b/"));
  EXPECT_EQ(doc.FolderIds, Chain(tree_ + "a/b/"));
  EXPECT_FALSE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(spider.LiveWalker(), nullptr);
}

TEST_F(SpiderLiveTest, MailDeletionsCarryTheKeyAndCountAndNoFolder) {
  TINDXSPIDER spider(conf_.get());
  spider.Flash_Start();
  // The third part is not a number, so this record is dropped and the first item given must be the
  // one behind it.
  TFlash_Rec broken{"ABCD\x01\x02Inbox\x01\x02many", 2, 6, kFlashDelete, {}, false};
  // The count is a separate literal because a hex escape takes in every hex digit that follows:
  // "\x023" would be one character instead of the separator and a 3.
  TFlash_Rec good{
      "00FF\x01\x02Inbox\x01\x02"
      "3",
      2,
      6,
      kFlashDelete,
      {},
      false};
  TFlash_Rec index{
      "00FF\x01\x02Inbox\x01\x02"
      "3",
      2,
      6,
      kFlashIndexFile,
      {},
      false};
  // Stored mail keys are upper-case hexadecimal; Outlook may give the
  // entry id in lower case.
  TFlash_Rec lower{
      "a0bc\x01\x02Inbox\x01\x02"
      "0",
      2,
      6,
      kFlashDelete,
      {},
      false};
  spider.FlashAdd(broken);
  spider.FlashAdd(good);
  spider.FlashAdd(lower);
  spider.FlashAdd(index);
  TSpiderFile doc;
  // A value left from an earlier item; the step has to clear it, as a deletion carries no folder
  // name.
  doc.MailFolder = "left over";
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_TRUE(doc.Live);
  EXPECT_EQ(doc.LiveAction, kFlashDelete);
  EXPECT_EQ(doc.Category, 2);
  EXPECT_EQ(doc.Format, 6);
  EXPECT_EQ(doc.Key, "00FF");
  EXPECT_EQ(doc.AttachCount, 3);
  EXPECT_EQ(doc.MailFolder, "");
  ASSERT_TRUE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(doc.LiveAction, kFlashDelete);
  EXPECT_EQ(doc.Key, "A0BC");
  EXPECT_EQ(doc.AttachCount, 0);
  // Outlook is not connected: the record naming a mail to read is dropped.
  EXPECT_FALSE(spider.Flash_Go(nullptr, doc));
  EXPECT_EQ(QueueSize(spider), 0u);
}

// With Flash_Start called and no crawl started, Spider_Go serves the queue, so a caller can use
// the same step call in both modes.
TEST_F(SpiderLiveTest, TheCrawlStepServesTheLiveQueueInLiveMode) {
  TINDXSPIDER spider(conf_.get());
  spider.Flash_Start();
  spider.FlashAdd(FileRec(tree_ + "old.txt", kFlashDelete));
  TSpiderFile doc;
  ASSERT_TRUE(spider.Spider_Go(nullptr, doc));
  EXPECT_TRUE(doc.Live);
  EXPECT_EQ(doc.Path, tree_ + "old.txt");
  EXPECT_FALSE(spider.Spider_Go(nullptr, doc));
}

// ---------------------------------------------------------------- helpers

TEST(SpiderHelpers, SplitPlugMsgAcceptsOnlyACountThatIsANumber) {
  struct Case {
    std::string text;
    bool ok;
    std::string id, folder;
    int32_t count;
  };
  // Either the id or the folder may be empty, but the count may not. A count with a trailing
  // letter is refused, and so is 99999999999, which does not fit the 32-bit result (at most
  // 2147483647).
  const std::vector<Case> cases = {
      {"00AB\x01\x02Inbox\x01\x02"
       "2",
       true, "00AB", "Inbox", 2},
      {"00AB\x01\x02\x01\x02"
       "0",
       true, "00AB", "", 0},
      {"\x01\x02Sent Items\x01\x02"
       "12",
       true, "", "Sent Items", 12},
      {"00AB\x01\x02Inbox\x01\x02", false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02x", false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02"
       "3x",
       false, "", "", 0},
      {"00AB\x01\x02Inbox\x01\x02"
       "99999999999",
       false, "", "", 0},
      {"00AB\x01\x02Inbox", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const Case& c : cases) {
    std::string id, folder;
    int32_t count = -7;
    EXPECT_EQ(SplitPlugMsg(c.text, id, folder, count), c.ok) << c.text;
    // For a refused text the outputs are not compared, so nothing is promised about what they
    // hold.
    if (!c.ok) continue;
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(count, c.count);
  }
}

// One document with all fields filled goes through every case, so a name shows exactly which
// fields its category and format take.
TEST(SpiderHelpers, GetDocNameFollowsTheCategoryAndFormat) {
  TSpiderFile doc;
  doc.Path = "/docs/a.txt";
  doc.Key = "K1";
  // A stored mail title begins with a marker character and two digits, which must not reach the
  // name: "Subject" is what remains. The literal is split so that the digits do not join the hex
  // escape.
  doc.Title =
      "\x01"
      "07Subject";
  doc.SenderName = "Ann";
  // The fraction tells cutting from rounding: the names contain 40000, where rounding would give
  // 40001.
  doc.Date = 40000.75;
  doc.MailFolder = "Inbox";
  doc.Url = "http://example.org/";
  doc.ContactName = "Bob";
  doc.ContactEmail = "bob@example.org";
  doc.ContactCompany = "Acme";
  struct Case {
    int category, format;
    std::string name;
  };
  // For mail, format 6 is named by its key alone, while 7, 17 and 18 join key, subject, sender,
  // whole day and folder without separators. Pairs with no naming rule, such as {2, 3} and {9,
  // 13}, give an empty name.
  const std::vector<Case> cases = {
      {1, 3, "/docs/a.txt"},
      {3, 11, "/docs/a.txt"},
      {4, 10, "/docs/a.txt"},
      {5, 10, "/docs/a.txt"},
      {6, 9, "/docs/a.txt"},
      {2, 6, "K1"},
      {2, 7, "K1SubjectAnn40000Inbox"},
      {2, 17, "K1SubjectAnn40000Inbox"},
      {2, 18, "K1SubjectAnn40000Inbox"},
      {2, 3, ""},
      {7, 16, "http://example.org/"},
      {8, 12, "K1Bobbob@example.orgAcme"},
      {9, 13, ""},
  };
  for (const Case& c : cases) {
    // The document keeps both numbers in single bytes. The failure text prints the case's ints,
    // since a byte would be printed as a character.
    doc.Category = static_cast<uint8_t>(c.category);
    doc.Format = static_cast<uint8_t>(c.format);
    EXPECT_EQ(TINDXSPIDER::GetDocName(doc), c.name) << c.category << "/" << c.format;
  }
}

TEST(SpiderHelpers, MailRecordsBecomeMailDocuments) {
  std::string two;
  TwoDigits(6, two);
  EXPECT_EQ(two, "06");
  TwoDigits(17, two);
  EXPECT_EQ(two, "17");

  TMyMessage msg;
  msg.Subject = "Hello";
  msg.FromName = "Ann";
  msg.FromAddress = "ann@example.org";
  msg.ToList = "bob@example.org";
  msg.MsgDate = 45000.5;
  msg.Importance = 2;
  msg.FolderName = "Inbox";
  msg.MsgKey = "123";
  msg.Source = 17;
  TSpiderFile doc;
  // Set beforehand to show that the conversion resets it; otherwise a reused document would pass
  // for one whose body was already read.
  doc.BodyRead = true;
  MailToSpiderFile(msg, doc);
  EXPECT_EQ(doc.Title,
            "\x01"
            "17Hello");
  EXPECT_EQ(doc.Category, 2);
  EXPECT_EQ(doc.Format, 17);
  EXPECT_FALSE(doc.BodyRead);
  EXPECT_EQ(doc.Importance, 2);
  EXPECT_EQ(doc.Date, 45000.5);
  // The sum is 49. The two addresses account for 15 each, the sender's name and the key for 3
  // each.
  EXPECT_EQ(doc.Size, 8 + 5 + 15 + 3 + 3 + 15);

  // For an attachment the title's marker becomes 2 and the file name replaces the subject, while
  // the two digits still give source 17. The same document is filled again, so the old title and
  // key must be overwritten.
  msg.IsAttachment = true;
  msg.AttachName = "report.pdf";
  msg.MsgKey = "123 1";
  MailToSpiderFile(msg, doc);
  EXPECT_EQ(doc.Title,
            "\x02"
            "17report.pdf");
  EXPECT_EQ(doc.Key, "123 1");
}

TEST_F(SpiderTest, FileSizeAndReadabilityOfAPath) {
  EXPECT_EQ(Get_File_Size4(conf_.get(), tree_ + "z.txt"), 9);
  // A missing file gives size 0 and no error, so the size alone does not tell it from an empty
  // one.
  EXPECT_EQ(Get_File_Size4(conf_.get(), tree_ + "none.txt"), 0);
  EXPECT_TRUE(CanFileRead(tree_ + "z.txt", false));
  EXPECT_TRUE(CanFileRead(tree_ + "z.txt", true));
  EXPECT_FALSE(CanFileRead(tree_ + "none.txt", false));
}

}  // namespace
