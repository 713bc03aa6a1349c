// The indexing runs over a fixture tree: a rebuild through job 1 indexes the
// enabled formats and passes over what is not to be indexed; updates follow
// additions, changes (one within the same second included), renames and
// deletions; an unchanged update indexes nothing; stops, the documents-per-run
// limit and a crawl that ends by an exception leave the run interrupted and
// keep what was not reached; roots that cannot be walked keep their
// documents; an update on a full disk; the live deletions; a discarded run. Everything is checked
// through searches.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/folder_key.h"
#include "engine/common/memory_stream.h"
#include "engine/search/find_docs.h"
#include "engine/search/query_eval.h"
#include "engine/search/query_parser.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/file_access_checks.h"
#include "test_support/full_disk.h"
#include "test_support/index_door.h"
#include "test_support/store_door.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

const std::string kFixtures = DESKSEEK_FIXTURES;

bool Installed(const char* file) {
  return fs::exists(std::string(DESKSEEK_BIN_DIR) + "/" + file);
}

// What the fake container reader saw and how it misbehaves.
struct FakeArchiveState {
  std::vector<std::string> opened;
  bool throw_on_next = false;
  bool throw_on_start = false;
  std::function<void()> on_next;
};

// A container reader that gives one entry, "inner.txt", for any archive.
class FakeArchive : public TArchSpiderIface {
 public:
  explicit FakeArchive(FakeArchiveState* state) : state_(state) {}
  bool Start(const std::string& FileName, const std::vector<std::string>&,
             TSpiderFile& Doc) override {
    state_->opened.push_back(FileName);
    if (state_->throw_on_start) throw std::runtime_error("unreadable archive");
    name_ = FileName;
    index_ = -1;
    return Entry(Doc);
  }
  bool GoNext(TSpiderFile& Doc) override {
    if (state_->on_next) state_->on_next();
    if (state_->throw_on_next) throw std::runtime_error("damaged archive");
    return Entry(Doc);
  }
  bool Read(std::unique_ptr<TMemoryStream>& Stream) override {
    Stream = std::make_unique<TMemoryStream>(std::string("innerword of the archive"));
    return true;
  }
  void Finish() override {}

 private:
  bool Entry(TSpiderFile& Doc) {
    if (++index_ >= 1) return false;
    Doc.Path = name_ + "/inner.txt";
    Doc.Size = 24;
    Doc.Date = 40000;
    return true;
  }
  FakeArchiveState* state_;
  std::string name_;
  int index_ = -1;
};

class IndxRunsTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    BuildTree();
    // The prohibited folder comes from the user's shell folders of the store.
    auto user = CreateKey(platform::RegRoot::CurrentUser, kUserShellFolders);
    ASSERT_TRUE(user);
    user->WriteString("Cache", tree_ + "secret");

    MakeEngine();
  }
  // A new engine on the same files, as a new process of the program makes it.
  void MakeEngine() {
    engine_.reset();
    TIndxEngineOptions options;
    options.OnStatus = [this](std::string_view text) { status_ = std::string(text); };
    options.LiveUpdates = live_updates_;
    std::string name;
    engine_ = StartTestEngine(std::move(options), &name);
    ASSERT_EQ(name, "1");
    ASSERT_TRUE(engine_->Store().Indx_Connected());
    SetIndexedFormats(engine_->Config(), {{1, 3, ".txt"},
                                          {1, 4, ".htm,.html"},
                                          {1, 5, ".rtf"},
                                          {1, 1, ".doc"},
                                          {1, 14, ".pdf"},
                                          {9, 13, ".zip"}});
    SetRoots({tree_});

    // The engine's crawler, with a container reader for the archives.
    WireTestSpider(*engine_, [this] { return std::make_unique<FakeArchive>(&archive_); });
  }
  void TearDown() override {
    engine_.reset();
    ConfTestEnv::TearDown();
  }

  //   tree/  top.txt  .hidden.txt  a/mid.txt  a/b/deep.txt  page.html
  //          notes.rtf  sample.doc  sample.pdf  data.csv (format off)
  //          fifo.txt (FIFO)  loop -> tree/  secret/s.txt (prohibited)
  //          small.zip (30,000,000 bytes)  big.zip (one byte more)
  void BuildTree() {
    fs::create_directories(tree_ + "a/b");
    fs::create_directories(tree_ + "secret");
    WriteFile(tree_ + "top.txt", "topword at the top");
    WriteFile(tree_ + ".hidden.txt", "hiddenword");
    WriteFile(tree_ + "a/mid.txt", "midword in the middle");
    WriteFile(tree_ + "a/b/deep.txt", "deepword far below");
    WriteFile(tree_ + "page.html",
              "<html><head><title>t</title></head><body><p>htmlword</p></body></html>");
    WriteFile(tree_ + "data.csv", "csvword");
    WriteFile(tree_ + "secret/s.txt", "secretword");
    fs::copy_file(kFixtures + "/rtf/paragraphs.rtf", tree_ + "notes.rtf");
    fs::copy_file(kFixtures + "/peers/sample.doc", tree_ + "sample.doc");
    fs::copy_file(kFixtures + "/peers/sample.pdf", tree_ + "sample.pdf");
    ASSERT_EQ(::mkfifo((tree_ + "fifo.txt").c_str(), 0600), 0);
    fs::create_directory_symlink(tree_, tree_ + "loop");
    WriteFile(tree_ + "small.zip", "");
    fs::resize_file(tree_ + "small.zip", kMaxArchiveSize);
    WriteFile(tree_ + "big.zip", "");
    fs::resize_file(tree_ + "big.zip", kMaxArchiveSize + 1);
  }

  void SetRoots(std::vector<std::string> roots) {
    TINDXCONF& conf = engine_->Config();
    SetIndexedFolders(conf, std::move(roots));
  }

  // Runs job 1 to its end; false when it could not start.
  bool Run(int mode) {
    std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", mode, false);
    if (!job) return false;
    return job->WaitFor(std::chrono::minutes(2));
  }

  bool Interrupted() {
    TIndxHeaderInfo info;
    EXPECT_TRUE(engine_->Store().ReadIndxInfo("1", info));
    return info.Interrupted;
  }

  // The stored names of the documents a query finds, through the query
  // pipeline of the engine on a connection of its own.
  // The documents a user's search for query finds (the search entry on a
  // connection of its own, raw query text), by their stored names.
  Names Find(const std::string& query) {
    TIndxEngine& e = *engine_;
    Names names;
    for (int32_t id : FindIds(query)) {
      TIndxDocRec rec;
      names.insert(e.Store().ReadDocRecord(id, rec) ? rec.Name : "<no record>");
    }
    return names;
  }
  // The ids of the documents the same search finds, one per hit.
  std::vector<int32_t> FindIds(const std::string& query) { return FoundIds(*engine_, query); }

  static void SetMtime(const std::string& path, time_t sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // The document table as live mode keeps it: looked up by name and
  // extended as documents are added.
  void EnterLiveTable() {
    engine_->Store().SetLivePossible(true);
    ASSERT_TRUE(engine_->Store().GetSearchDocs().SearchDocsInit(
        StorePeer(*engine_).GetDocTableFileName(), StorePeer(*engine_).GetDeletedDocsFileName(),
        true, 1));
    ASSERT_EQ(engine_->Store().GetWorkMode(), 1);
    // The files are open in live mode: Open sizes memory as live mode does.
    ASSERT_TRUE(engine_->Open("1", 1, {}));
  }

  std::string tree_;
  std::string status_;
  // The engines MakeEngine makes keep the index up to date live.
  bool live_updates_ = false;
  FakeArchiveState archive_;
  std::unique_ptr<TIndxEngine> engine_;
};

// ---------------------------------------------------------------- rebuild

TEST_F(IndxRunsTest, RebuildIndexesTheEnabledFormatsAndPassesOverTheRest) {
  ASSERT_TRUE(Run(2));
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(engine_->Store().GetWorkMode(), 1);

  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});
  EXPECT_EQ(Find("hiddenword"), Names{tree_ + ".hidden.txt"});
  EXPECT_EQ(Find("midword"), Names{tree_ + "a/mid.txt"});
  // Found once: the link loop is not followed.
  EXPECT_EQ(Find("deepword"), Names{tree_ + "a/b/deep.txt"});
  EXPECT_EQ(Find("htmlword"), Names{tree_ + "page.html"});
  EXPECT_TRUE(Find("csvword").empty());     // format not enabled
  EXPECT_TRUE(Find("secretword").empty());  // prohibited folder
  EXPECT_TRUE(Find("fifo").empty());        // a FIFO is not a document
  // The archive at the size gate is opened and its entry indexed; the one
  // above it is not opened.
  EXPECT_EQ(archive_.opened, std::vector<std::string>{tree_ + "small.zip"});
  EXPECT_EQ(Find("innerword"), Names{tree_ + "small.zip/inner.txt"});
  // Documents are found by the words of their names too.
  EXPECT_EQ(Find("notes"), Names{tree_ + "notes.rtf"});

  if (Installed("librtfplain.so")) {
    EXPECT_EQ(Find("backslash"), Names{tree_ + "notes.rtf"});
  }
  const Names quick = Find("quick brown fox");
  if (Installed("libdocplain.so")) {
    EXPECT_TRUE(quick.count(tree_ + "sample.doc"));
  }
  if (engine_->Config().AddplainConvert) {
    EXPECT_TRUE(quick.count(tree_ + "sample.pdf"));
  }

  // top, hidden, mid, deep, page, notes, doc, pdf and the archive entry.
  EXPECT_EQ(engine_->ProcessedItems.load(), 9);
}

// ---------------------------------------------------------------- updates

TEST_F(IndxRunsTest, UnchangedUpdateIndexesNothingButCountsEveryFile) {
  ASSERT_TRUE(Run(2));
  const int32_t items = engine_->ProcessedItems.load();
  const int32_t last_id = engine_->Store().GetLastDocId();
  const int32_t records = engine_->Store().GetSearchDocs().Count();
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(engine_->ProcessedItems.load(), items);
  EXPECT_EQ(engine_->Store().GetLastDocId(), last_id);
  EXPECT_EQ(engine_->Store().GetSearchDocs().Count(), records);
  EXPECT_EQ(engine_->Store().GetSearchDocs().DeletedCount(), 0);
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});
  EXPECT_EQ(Find("innerword"), Names{tree_ + "small.zip/inner.txt"});
}

TEST_F(IndxRunsTest, UpdateFollowsAdditionsChangesRenamesAndDeletions) {
  // The middle file changes within one second: only the nanoseconds differ.
  const time_t second = ::time(nullptr) - 100;
  SetMtime(tree_ + "a/mid.txt", second, 100000000);
  ASSERT_TRUE(Run(2));
  const int32_t before = engine_->Store().GetLastDocId();

  WriteFile(tree_ + "new.txt", "newword just added");
  WriteFile(tree_ + "a/mid.txt", "midchanged in the middle");
  SetMtime(tree_ + "a/mid.txt", second, 600000000);
  fs::rename(tree_ + "top.txt", tree_ + "renamed.txt");
  fs::remove(tree_ + "a/b/deep.txt");
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());

  EXPECT_EQ(Find("newword"), Names{tree_ + "new.txt"});
  EXPECT_EQ(Find("midchanged"), Names{tree_ + "a/mid.txt"});
  EXPECT_TRUE(Find("midword").empty());  // the old version is gone
  EXPECT_EQ(Find("topword"), Names{tree_ + "renamed.txt"});
  EXPECT_TRUE(Find("renamed").count(tree_ + "renamed.txt"));
  EXPECT_TRUE(Find("deepword").empty());
  EXPECT_EQ(Find("hiddenword"), Names{tree_ + ".hidden.txt"});
  // Three new documents: new.txt, the new version of mid.txt, renamed.txt.
  EXPECT_EQ(engine_->Store().GetLastDocId(), before + 3);

  // The next update finds everything as stored.
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(engine_->Store().GetLastDocId(), before + 3);
  EXPECT_EQ(Find("midchanged"), Names{tree_ + "a/mid.txt"});
}

TEST_F(IndxRunsTest, ChangedDocumentWhoseNewBodyCannotBeReadKeepsItsOldVersion) {
  ASSERT_TRUE(Run(2));
  const std::string mid = tree_ + "a/mid.txt";
  const std::string aside = tmp_.str() + "mid.aside";
  WriteFile(mid, "midchanged in the middle");
  SetMtime(mid, ::time(nullptr) + 10, 0);
  // The steps of job 1, driven here: the changed file is listed, then goes
  // away for a moment while its body is to be read.
  ASSERT_TRUE(engine_->New_Indx_Start(kWorkModeUpdate));
  bool met = false;
  for (bool ok = engine_->INDX_SPIDER_FIRST_STEP(nullptr); ok;
       ok = engine_->INDX_SPIDER_GO(nullptr)) {
    const bool is_mid = engine_->CurDoc.Path == mid;
    if (is_mid) fs::rename(mid, aside);
    engine_->INDX_INSERT_DOC(nullptr);
    if (is_mid) fs::rename(aside, mid);
    met = met || is_mid;
  }
  engine_->New_Indx_Finish(nullptr, false, false, nullptr);
  ASSERT_TRUE(met);
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(Find("midword"), Names{mid});
  EXPECT_TRUE(Find("midchanged").empty());

  // Once it can be read, the new version takes the old one's place.
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(Find("midchanged"), Names{mid});
  EXPECT_TRUE(Find("midword").empty());
}

TEST_F(IndxRunsTest, DeletedAndReplacedDocumentsStayGoneAfterANewStart) {
  const std::string dir = tmp_.str() + "three/";
  fs::create_directories(dir);
  for (const char* file : {"one.txt", "two.txt", "three.txt"})
    WriteFile(dir + file, std::string("allthree in ") + file);
  SetRoots({dir});
  ASSERT_TRUE(Run(2));
  WriteFile(dir + "two.txt", "allthree changed");
  SetMtime(dir + "two.txt", ::time(nullptr) + 10, 0);
  fs::remove(dir + "three.txt");
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(FindIds("allthree").size(), 2u);

  // A new start, without live updates: the engine sits in rebuild mode with
  // the table loaded, and searches still leave the deleted documents out.
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  ASSERT_FALSE(engine_->Store().IsLivePossible());
  ASSERT_EQ(engine_->Store().GetWorkMode(), 2);
  EXPECT_EQ(FindIds("allthree").size(), 2u);
  EXPECT_EQ(Find("allthree"), (Names{dir + "one.txt", dir + "two.txt"}));
  EXPECT_EQ(Find("changed"), Names{dir + "two.txt"});

  // And after the next update the deleted ids are still listed.
  SetRoots({dir});
  ASSERT_TRUE(Run(3));
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  EXPECT_EQ(FindIds("allthree").size(), 2u);
}

// ---------------------------------------------------------------- interrupted runs

TEST_F(IndxRunsTest, RunWhoseWritesFailIsInterruptedAndTheNextUpdateStoresEachDocumentOnce) {
  // A rebuild whose files may not grow past 1,000 bytes, as on a full disk:
  // the records of "_d" cannot be written. It runs in this process under a
  // lowered soft limit (a child forked while the engine's threads run could
  // inherit a lock one of them held).
  bool started = false, header_read = false;
  TIndxHeaderInfo info;
  std::string status;
  {
    deskseek::test::FullDisk disk;
    ASSERT_TRUE(disk.Limit(1000));
    started = engine_->New_Indx_Start(kWorkModeRebuild);
    if (started) {
      for (bool ok = engine_->INDX_SPIDER_FIRST_STEP(nullptr); ok;
           ok = engine_->INDX_SPIDER_GO(nullptr))
        engine_->INDX_INSERT_DOC(nullptr);
      engine_->New_Indx_Finish(nullptr, false, false, nullptr);
    }
    header_read = engine_->Store().ReadIndxInfo("1", info);
    status_.clear();
    engine_->StatusUpdate();
    status = status_;
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(header_read);
  EXPECT_TRUE(info.Interrupted) << "the header does not say interrupted";
  // The status says which file could not be written and why.
  const std::string index_dir = engine_->Config().IndexDir;
  EXPECT_EQ(
      status.rfind("Indexing interrupted: the index files could not be written (" + index_dir, 0),
      0u)
      << status;
  EXPECT_NE(status.find(std::string(": ") + std::strerror(EFBIG) + ")."), std::string::npos)
      << status;

  // Space is back; a new start and an update store every document once.
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  const std::pair<const char*, const char*> words[] = {
      {"topword", "top.txt"},        {"midword", "a/mid.txt"},
      {"deepword", "a/b/deep.txt"},  {"htmlword", "page.html"},
      {"hiddenword", ".hidden.txt"}, {"innerword", "small.zip/inner.txt"}};
  for (const auto& [word, file] : words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(FindIds(word).size(), 1u);
    EXPECT_EQ(Find(word), Names{tree_ + file});
  }
  // The next update finds them all stored.
  const int32_t last = engine_->Store().GetLastDocId();
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(engine_->Store().GetLastDocId(), last);
  EXPECT_EQ(FindIds("topword").size(), 1u);
}

// An update that changes, deletes and adds files while the disk is full. In
// the running program and after a restart every document is found by one
// version, a changed one never by neither: by its new words while they are
// in memory, by its old ones once a restart lost them. A deletion the whole
// crawl made known is gone wherever the document table could be written
// (else it is found here and after the restart alike). With space back the
// update after the restart leaves exactly the new versions, each once.
struct FullDiskUpdateCase {
  const char* name;
  // Only the files larger than the document table fail from the save of
  // the records on (the words' merge among them), or every write of the
  // run's end.
  bool only_large_files;
  // The engine keeps the index up to date live (its monitors stopped, so
  // that the update finds the changes).
  bool live;
};

class FullDiskUpdateTest : public IndxRunsTest,
                           public ::testing::WithParamInterface<FullDiskUpdateCase> {};

TEST_P(FullDiskUpdateTest, EveryDocumentIsFoundByOneVersion) {
  const FullDiskUpdateCase& c = GetParam();
  constexpr int kFiles = 10, kChanged = 3, kDeleted = 2, kAdded = 2;
  const std::string dir = tmp_.str() + "upd/";
  fs::create_directories(dir);
  live_updates_ = c.live;
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  ASSERT_EQ(engine_->Store().IsLivePossible(), c.live);
  auto file = [&](const char* stem, int n) { return dir + stem + std::to_string(n) + ".txt"; };
  auto word = [](const char* stem, int n) { return stem + std::to_string(n) + "q"; };
  for (int n = 0; n < kFiles; ++n)
    WriteFile(file("f", n), "fullword " + word("old", n) + " " + word("same", n));
  SetRoots({dir});
  ASSERT_TRUE(Run(2));
  if (c.live) engine_->Spider->StopMonitors();
  for (int n = 0; n < kChanged; ++n) {
    WriteFile(file("f", n), "fullword " + word("new", n) + " " + word("same", n));
    SetMtime(file("f", n), ::time(nullptr) + 10, 0);
  }
  for (int n = kChanged; n < kChanged + kDeleted; ++n) fs::remove(file("f", n));
  for (int n = 0; n < kAdded; ++n) WriteFile(file("a", n), "fullword " + word("add", n));

  const std::string index = engine_->Config().IndexDir + "1_";
  const int64_t table = static_cast<int64_t>(fs::file_size(index + "sd"));
  const int64_t dictionary = static_cast<int64_t>(fs::file_size(index + "w"));
  // Room for the table, its deleted ids and the header, not for the words.
  const rlim_t limit = static_cast<rlim_t>(table + 24 * kAdded + 200);
  ASSERT_LT(static_cast<int64_t>(limit), dictionary);
  bool started = false;
  {
    deskseek::test::FullDisk disk;
    deskseek::test::FullDisk* full = &disk;
    started = engine_->New_Indx_Start(kWorkModeUpdate);
    if (c.only_large_files) {
      StorePeer(*engine_).SaveStepHook() = [full, limit](std::string_view step) {
        if (step == "records written") full->Limit(limit);
      };
    }
    if (started) {
      for (bool ok = engine_->INDX_SPIDER_FIRST_STEP(nullptr); ok;
           ok = engine_->INDX_SPIDER_GO(nullptr))
        engine_->INDX_INSERT_DOC(nullptr);
      if (!c.only_large_files) disk.Limit(1);
      engine_->New_Indx_Finish(nullptr, false, false, nullptr);
    }
    StorePeer(*engine_).SaveStepHook() = nullptr;
  }
  ASSERT_TRUE(started);
  EXPECT_TRUE(Interrupted());

  // Found once by the common word; a changed file by exactly one version.
  auto expect_one_version = [&](bool new_words_stored, bool deletion_stored, bool added_found) {
    const std::vector<int32_t> all = FindIds("fullword");
    EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()).size(), all.size());
    Names expected;
    for (int n = 0; n < kFiles; ++n)
      if (n < kChanged || n >= kChanged + kDeleted || !deletion_stored)
        expected.insert(file("f", n));
    for (int n = 0; n < kAdded && added_found; ++n) expected.insert(file("a", n));
    EXPECT_EQ(Find("fullword"), expected);
    for (int n = 0; n < kChanged; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Find(word("same", n)), Names{file("f", n)});
      EXPECT_EQ(Find(word(new_words_stored ? "new" : "old", n)), Names{file("f", n)});
      EXPECT_TRUE(Find(word(new_words_stored ? "old" : "new", n)).empty());
    }
  };
  {
    SCOPED_TRACE("in the running program");
    expect_one_version(c.only_large_files, c.only_large_files, c.only_large_files);
  }
  // A restart: the words that were only in memory are lost.
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  SetRoots({dir});
  EXPECT_TRUE(Interrupted());
  {
    SCOPED_TRACE("after a restart");
    expect_one_version(false, c.only_large_files, false);
  }
  // Space is back: the update leaves exactly the new versions.
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  {
    SCOPED_TRACE("after the next update");
    expect_one_version(true, true, true);
  }
}

INSTANTIATE_TEST_SUITE_P(FullDisk, FullDiskUpdateTest,
                         ::testing::Values(FullDiskUpdateCase{"WordsNotSaved", true, false},
                                           FullDiskUpdateCase{"NothingWritten", false, false},
                                           FullDiskUpdateCase{"LiveWordsNotSaved", true, true},
                                           FullDiskUpdateCase{"LiveNothingWritten", false, true}),
                         [](const ::testing::TestParamInfo<FullDiskUpdateCase>& info) {
                           return std::string(info.param.name);
                         });

// The status line after a failed write: the question only when the system
// gave no error; a full disk reads as one.
TEST(RunWriteFailedStatus, SaysTheFileAndTheErrorWhenKnown) {
  struct Case {
    int error;
    std::string status;
  } cases[] = {
      {0, TIndxEngine::kRunWriteFailedStatus},
      {ENOSPC,
       "Indexing interrupted: the index files could not be written (/i/1_d: the disk is full)."},
      {EDQUOT,
       "Indexing interrupted: the index files could not be written (/i/1_d: the disk is full)."},
      {EACCES, "Indexing interrupted: the index files could not be written (/i/1_d: " +
                   std::string(std::strerror(EACCES)) + ")."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TIoError error;
    error.Note("/i/1_d", c.error);
    EXPECT_EQ(TIndxEngine::RunWriteFailedStatus(error), c.status);
  }
}

TEST_F(IndxRunsTest, StopInTheMiddleKeepsWhatWasIndexedAndMarksTheRunInterrupted) {
  // The walk meets small.zip before top.txt; the stop comes inside the archive.
  std::shared_ptr<TINDXThread> stop;
  archive_.on_next = [&] {
    std::shared_ptr<TINDXThread> run = engine_->Slots.Get(TIndxThreadSlot::Run);
    stop = engine_->New_Indx_Run_Stop(false, nullptr);
    for (int i = 0; i < 5000 && run && !run->IsTerminated(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    archive_.on_next = nullptr;
  };
  ASSERT_TRUE(Run(2));
  ASSERT_TRUE(stop);
  ASSERT_TRUE(stop->WaitFor(std::chrono::minutes(1)));
  EXPECT_TRUE(Interrupted());
  EXPECT_EQ(Find("deepword"), Names{tree_ + "a/b/deep.txt"});
  EXPECT_EQ(Find("innerword"), Names{tree_ + "small.zip/inner.txt"});
  EXPECT_TRUE(Find("topword").empty());  // not reached

  // A complete update clears the flag; a stopped update then keeps the
  // documents it did not reach, even a deleted one.
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});
  fs::remove(tree_ + "top.txt");
  archive_.on_next = [&] {
    std::shared_ptr<TINDXThread> run = engine_->Slots.Get(TIndxThreadSlot::Run);
    stop = engine_->New_Indx_Run_Stop(false, nullptr);
    for (int i = 0; i < 5000 && run && !run->IsTerminated(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    archive_.on_next = nullptr;
  };
  ASSERT_TRUE(Run(3));
  ASSERT_TRUE(stop->WaitFor(std::chrono::minutes(1)));
  EXPECT_TRUE(Interrupted());
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(Find("topword").empty());
}

TEST_F(IndxRunsTest, ReachingTheDocumentsPerRunLimitCountsAsInterrupted) {
  ASSERT_TRUE(Run(2));
  fs::remove(tree_ + "top.txt");
  engine_->MaxDocsPerRun = 2;
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(Interrupted());
  EXPECT_EQ(engine_->ProcessedItems.load(), 2);
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});  // not dropped

  engine_->MaxDocsPerRun = 10000000;
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  EXPECT_TRUE(Find("topword").empty());
}

TEST_F(IndxRunsTest, AnArchiveThatRaisesEndsThatArchiveOnly) {
  ASSERT_TRUE(Run(2));
  fs::remove(tree_ + "top.txt");
  // The archive raises after its first entry: that archive ends and the
  // crawl goes on past it (deep.txt, changed, is indexed again), but what the
  // archive did not give was not met, so the run counts as interrupted and
  // keeps the documents it did not reach (top.txt).
  WriteFile(tree_ + "a/b/deep.txt", "deepword changedword");
  SetMtime(tree_ + "a/b/deep.txt", 2000000000, 0);
  archive_.throw_on_next = true;
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(Interrupted());
  EXPECT_EQ(Find("topword"), Names{tree_ + "top.txt"});
  EXPECT_EQ(Find("changedword"), Names{tree_ + "a/b/deep.txt"});
  EXPECT_EQ(Find("innerword"), Names{tree_ + "small.zip/inner.txt"});

  archive_.throw_on_next = false;
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  EXPECT_TRUE(Find("topword").empty());

  // The folder walk's very first item raises while its archive opens: the
  // walk goes on past it through every root, and the favourites after it.
  const std::string first = tmp_.str() + "first/";
  const std::string favorites = tmp_.str() + "favorites/";
  fs::create_directories(first);
  fs::create_directories(favorites);
  WriteFile(first + "only.zip", "zip");
  WriteFile(favorites + "site.url", "[InternetShortcut]\nURL=http://example.org/\n");
  TINDXCONF& conf = engine_->Config();
  conf.SetFormatExts(6, 9, ".url");
  conf.BuildExtTable();
  conf.FavoritesDir = favorites;
  SetRoots({first, tree_});
  fs::remove(tree_ + "a/mid.txt");
  archive_.throw_on_start = true;
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(Interrupted());
  EXPECT_EQ(Find("midword"), Names{tree_ + "a/mid.txt"});
  EXPECT_EQ(Find("deepword"), Names{tree_ + "a/b/deep.txt"});
}

TEST_F(IndxRunsTest, RootsThatCannotBeWalkedKeepTheirDocumentsOnACompleteUpdate) {
  const std::string usb = tmp_.str() + "usb/";
  const std::string gone = tmp_.str() + "gone/";
  fs::create_directories(usb);
  fs::create_directories(gone);
  WriteFile(usb + "usb.txt", "usbword on the stick");
  WriteFile(gone + "gone.txt", "goneword elsewhere");
  SetRoots({tree_, usb, gone});
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(Find("usbword"), Names{usb + "usb.txt"});
  EXPECT_EQ(Find("goneword"), Names{gone + "gone.txt"});

  // The stick's file system is not mounted any more (its mount point is an
  // empty folder), and the other root cannot be listed at all.
  fs::remove(usb + "usb.txt");
  fs::remove_all(gone);
  WriteFile(tmp_.str() + "fstab", "/dev/sdz1 " + usb + " vfat defaults 0 0\n");
  WriteFile(tmp_.str() + "mounts", "/dev/sda1 / ext4 rw 0 0\n");
  engine_->Spider->Walker().FstabPath = tmp_.str() + "fstab";
  engine_->Spider->Walker().MountsPath = tmp_.str() + "mounts";
  fs::remove(tree_ + "top.txt");
  ASSERT_TRUE(Run(3));
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(Find("usbword"), Names{usb + "usb.txt"});
  EXPECT_EQ(Find("goneword"), Names{gone + "gone.txt"});
  EXPECT_TRUE(Find("topword").empty());  // the walked root still drops its deleted files
}

TEST_F(IndxRunsTest, FoldersThatCannotBeListedKeepTheirDocumentsOnACompleteUpdate) {
  ASSERT_TRUE(Run(2));
  ASSERT_EQ(Find("deepword"), Names{tree_ + "a/b/deep.txt"});
  engine_->Config().Log.SetEnabled(true);

  // The folder cannot be listed during the update (no permission here; an
  // I/O error looks the same to the walk).
  fs::remove(tree_ + "top.txt");
  const std::string locked = tree_ + "a/b/";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  {
    FileAccessChecks checks;  // the run's thread inherits it
    DIR* probe = checks.Active() ? ::opendir(locked.c_str()) : nullptr;
    if (probe) ::closedir(probe);
    if (!checks.Active() || probe) {
      ::chmod(locked.c_str(), 0700);
      GTEST_SKIP() << "file permissions cannot be made to bind this thread";
    }
    ASSERT_TRUE(Run(3));
  }
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(Find("deepword"), Names{tree_ + "a/b/deep.txt"});
  EXPECT_EQ(Find("midword"), Names{tree_ + "a/mid.txt"});
  EXPECT_TRUE(Find("topword").empty());  // the rest of the walk still drops its deleted files
  const std::string log = ReadFile(engine_->Config().Log.FileName());
  EXPECT_NE(log.find("TINDXDirsSpider: cannot list " + locked), std::string::npos) << log;

  // Listed again and gone: now its documents go.
  fs::remove_all(locked);
  ASSERT_TRUE(Run(3));
  EXPECT_TRUE(Find("deepword").empty());
}

TEST_F(IndxRunsTest, NamesTooLongToStoreAreLoggedAndNotIndexed) {
  engine_->Config().Log.SetEnabled(true);
  // 255 bytes is the longest name a document can have.
  const std::string folder = tree_ + "long/";
  fs::create_directories(folder);
  const std::string fits = folder + std::string(255 - folder.size() - 4, 'f') + ".txt";
  const std::string too_long = folder + std::string(256 - folder.size() - 4, 'g') + ".txt";
  ASSERT_EQ(fits.size(), 255u);
  ASSERT_EQ(too_long.size(), 256u);
  WriteFile(fits, "fitword");
  WriteFile(too_long, "longword");
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(Find("fitword"), Names{fits});
  EXPECT_TRUE(Find("longword").empty());
  const std::string log = ReadFile(engine_->Config().Log.FileName());
  EXPECT_NE(
      log.find("[SPIDER] Name of 256 bytes, more than 255 can be stored, not indexed: " + too_long),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("not indexed: " + fits), std::string::npos);
}

TEST_F(IndxRunsTest, TheLogReachesAFileInTheIndexFolderUnasked) {
  // Nothing here switches the log on: what the user needs is written as the
  // program runs, without the per-document details.
  const std::string folder = tree_ + "long/";
  fs::create_directories(folder);
  const std::string too_long = folder + std::string(256 - folder.size() - 4, 'g') + ".txt";
  WriteFile(too_long, "longword");
  ASSERT_TRUE(Run(2));
  const std::string file = program_ + "INDX/log_0.txt";
  EXPECT_EQ(engine_->Config().Log.FileName(), file);
  const std::string log = ReadFile(file);
  EXPECT_NE(log.find("not indexed: " + too_long), std::string::npos) << log;
  EXPECT_NE(log.find("[INDX_FINISH]"), std::string::npos) << log;
  EXPECT_EQ(log.find(tree_ + "top.txt key="), std::string::npos) << log;
}

// ---------------------------------------------------------------- live deletions

TEST_F(IndxRunsTest, LiveDeletionsOfDocumentsMailAndFolders) {
  ASSERT_TRUE(Run(2));
  EnterLiveTable();

  // The engine's own folder deletion (the special search), watched. The
  // search runs on a search thread and only finds: what it found is still
  // in the document table when it returns, and the step deletes it after,
  // on the thread that runs the step (here the test's, in the program the
  // indexing thread), the one thread that changes the store.
  std::vector<std::string> folders;
  std::vector<int32_t> found;
  auto stored = [&](int32_t id) {
    TIndxLockGuard lock(engine_->Store(), TIndxLockKind::Full);
    TSearchDocRec rec;
    int32_t index = -1;
    return engine_->Store().GetSearchDocs().FindDocById(id, rec, index) && rec.State != kDocDeleted;
  };
  ASSERT_TRUE(engine_->FolderDeleteSearch);
  engine_->FolderDeleteSearch = [&, real = engine_->FolderDeleteSearch](const std::string& folder) {
    folders.push_back(folder);
    std::vector<int32_t> ids = real(folder);
    EXPECT_FALSE(ids.empty()) << folder;
    for (int32_t id : ids) EXPECT_TRUE(stored(id)) << folder << " deleted by the search: " << id;
    found.insert(found.end(), ids.begin(), ids.end());
    return ids;
  };
  auto live = [&](int32_t action, const std::string& path, uint8_t category = 1) {
    TSpiderFile& d = engine_->CurDoc;
    d = TSpiderFile{};
    d.Live = true;
    d.LiveAction = action;
    d.Path = path;
    d.Category = category;
    engine_->INDX_INSERT_DOC(nullptr);
  };

  // A file: its document goes, no folder search.
  TSpiderFile top;
  top.Category = 1;
  top.Path = tree_ + "top.txt";
  live(1, tree_ + "top.txt");
  EXPECT_TRUE(Find("topword").empty());
  EXPECT_TRUE(folders.empty());
  EXPECT_TRUE(engine_->FlashIfDocChanged(top));  // deleted now

  // A folder: no document of that name, so everything below it goes,
  // through the special search on a search thread, which has ended when the
  // step returns.
  engine_->Config().Log.SetEnabled(true);
  engine_->Config().Log.SetMaxLevel(INT_MAX);  // the search steps are details
  live(1, tree_ + "a");
  EXPECT_EQ(folders, std::vector<std::string>{tree_ + "a/"});
  EXPECT_NE(ReadFile(engine_->Config().Log.FileName()).find("[SEARCH_THREAD] Del mode=10"),
            std::string::npos);
  EXPECT_TRUE(Find("midword").empty());
  EXPECT_TRUE(Find("deepword").empty());
  EXPECT_EQ(Find("hiddenword"), Names{tree_ + ".hidden.txt"});
  for (int32_t id : found) EXPECT_FALSE(stored(id)) << id;
  // Action 4 always searches the folder.
  live(4, tree_ + "small.zip");
  EXPECT_EQ(folders.back(), tree_ + "small.zip/");
  EXPECT_TRUE(Find("innerword").empty());

  // An Outlook mail goes with each of its attachments.
  auto mail = [&](const std::string& key, const std::string& title) {
    TSpiderFile d;
    d.Category = 2;
    d.Format = 6;
    d.Key = key;
    d.Title = title;
    d.Text = "mailbodyword";
    d.Date = 45000;
    return engine_->PROC_INSERT_DOC(nullptr, d, -1);
  };
  ASSERT_TRUE(mail("ABC", std::string("\x01") + "06subject"));
  ASSERT_TRUE(mail("ABC 0", std::string("\x02") + "06one.txt"));
  ASSERT_TRUE(mail("ABC 1", std::string("\x02") + "06two.txt"));
  ASSERT_TRUE(mail("XYZ", std::string("\x01") + "06other"));
  ASSERT_EQ(Find("mailbodyword").size(), 4u);
  const size_t searches = folders.size();
  TSpiderFile& d = engine_->CurDoc;
  d = TSpiderFile{};
  d.Live = true;
  d.LiveAction = 1;
  d.Category = 2;
  d.Format = 6;
  d.Key = "ABC";
  d.AttachCount = 2;
  engine_->INDX_INSERT_DOC(nullptr);
  EXPECT_EQ(Find("mailbodyword").size(), 1u);
  EXPECT_EQ(folders.size(), searches);  // a mail is never a folder
}

TEST_F(IndxRunsTest, ChangedDocumentTestComparesTheStoredDate) {
  ASSERT_TRUE(Run(2));
  EnterLiveTable();
  TSpiderFile doc;
  doc.Category = 1;
  doc.Path = tree_ + "top.txt";
  struct stat st {};
  ASSERT_EQ(::stat(doc.Path.c_str(), &st), 0);
  doc.Date = FileModifiedDate(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_FALSE(engine_->FlashIfDocChanged(doc));
  doc.Date = FileModifiedDate(st.st_mtim.tv_sec, st.st_mtim.tv_nsec + 1000000);
  EXPECT_TRUE(engine_->FlashIfDocChanged(doc));
  doc.Path = tree_ + "nosuch.txt";
  EXPECT_TRUE(engine_->FlashIfDocChanged(doc));
}

// ---------------------------------------------------------------- discarded run

TEST_F(IndxRunsTest, DiscardedRunLeavesAnEmptyIndex) {
  ASSERT_TRUE(Run(2));
  ASSERT_FALSE(Find("topword").empty());
  // The steps of job 1, driven here without a thread.
  ASSERT_TRUE(engine_->New_Indx_Start(kWorkModeUpdate));
  ASSERT_TRUE(engine_->INDX_SPIDER_FIRST_STEP(nullptr));
  engine_->INDX_INSERT_DOC(nullptr);
  engine_->New_Indx_Finish(nullptr, true, true, nullptr);
  EXPECT_EQ(engine_->Store().GetWorkMode(), 1);
  EXPECT_EQ(engine_->Store().GetLastDocId(), 0);
  EXPECT_TRUE(Find("topword").empty());
  EXPECT_FALSE(engine_->Spider->Running());
}

}  // namespace
