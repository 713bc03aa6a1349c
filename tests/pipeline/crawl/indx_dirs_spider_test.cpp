/*
 * Runs the folder walker over a small tree built in a temporary folder and checks which files come
 * out, in what order, with which folder ids, and which roots are reported as failed. The fixture
 * builds the tree and the configuration anew for each test. A walk is a Dirs_Start that already
 * yields the first item, then Dirs_Go until it returns false, then Dirs_Finish; the chain and the
 * folder's users belong to the current item, so they are read before the next step. Fake container
 * readers play the archives and differ in where they fail. The last tests check the table that
 * maps folders to users.
 */
#include "pipeline/crawl/indx_dirs_spider.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/folder_key.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/config/sec_dirs.h"
#include "pipeline/folder_chain.h"
#include "test_support/file_access_checks.h"

namespace {

namespace fs = std::filesystem;

// Computes the expected ids straight from the path, so a test can compare them with the chain the
// walker builds up while it enters and leaves folders.
std::vector<int32_t> Chain(const std::string& folder) {
  std::vector<int32_t> ids;
  GetDirIds(folder, ids);
  return ids;
}

// Makes Levels folders called Name, each inside the one before, below Base
// (through descriptors: the deepest paths are too long to be opened);
// returns the deepest one's path with a trailing "/".
std::string MakeFolderChain(const std::string& Base, const std::string& Name, int Levels) {
  // Base must end in "/", because the levels are appended to it without a separator of their own.
  int fd = ::open(Base.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  std::string path = Base;
  for (int i = 0; i < Levels && fd >= 0; ++i) {
    ::mkdirat(fd, Name.c_str(), 0700);
    // Each level is opened relative to its parent's descriptor, so the kernel only sees the short
    // Name, however long the whole path has grown. The parent may be closed only after this.
    const int next = ::openat(fd, Name.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += Name + "/";
  }
  if (fd >= 0) ::close(fd);
  return path;
}

// Removes Name inside the folder Dir with everything below it, however deep.
void RemoveTreeAt(int Dir, const std::string& Name) {
  // With O_NOFOLLOW a link to a folder does not open, so the folder it points to is never emptied.
  const int fd = ::openat(Dir, Name.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    // The names are collected before anything is removed, so the folder does not change while
    // readdir is still going through it.
    std::vector<std::pair<std::string, bool>> entries;
    // closedir also closes the descriptor it was given. The stream therefore gets a duplicate, and
    // fd stays usable for the removals below.
    if (DIR* d = ::fdopendir(::dup(fd))) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // "." and ".." must be left out, or the recursion would turn back into this folder and its
        // parent. A link is not DT_DIR, so it is unlinked and not entered.
        if (n != "." && n != "..") entries.emplace_back(n, e->d_type == DT_DIR);
      }
      ::closedir(d);
    }
    for (const auto& [n, is_dir] : entries) {
      if (is_dir)
        RemoveTreeAt(fd, n);
      else
        ::unlinkat(fd, n.c_str(), 0);
    }
    ::close(fd);
  }
  ::unlinkat(Dir, Name.c_str(), AT_REMOVEDIR);
}

// A container reader that gives two entries for any file.
class FakeArchive : public TArchSpiderIface {
 public:
  // The counter belongs to the test and must outlive the reader, which keeps only the pointer.
  explicit FakeArchive(int* opened) : opened_(opened) {}
  bool Start(const std::string& FileName, const std::vector<std::string>& Extensions,
             TSpiderFile& Doc) override {
    // Counts containers started, not readers created, so a test can tell that a file was never
    // opened as a container.
    ++*opened_;
    name_ = FileName;
    EXPECT_FALSE(Extensions.empty());
    // GoNext increments before it looks, so -1 makes the first call land on entry 0. Start thus
    // returns with the first entry already in Doc.
    index_ = -1;
    return GoNext(Doc);
  }
  bool GoNext(TSpiderFile& Doc) override {
    static const char* const kEntries[] = {"dir/x.txt", "y.txt"};
    if (++index_ >= 2) return false;
    // An entry's path continues the container's own path, as in "just.zip/dir/x.txt", so the
    // container reads like a folder in the results.
    Doc.Path = name_ + "/" + kEntries[index_];
    Doc.Size = 5;
    Doc.Date = 40000;
    return true;
  }
  bool Read(std::unique_ptr<TMemoryStream>& Stream) override {
    Stream = std::make_unique<TMemoryStream>(std::string("inner"));
    return true;
  }
  void Finish() override {}

 private:
  int* opened_;
  std::string name_;
  int index_ = -1;
};

// A container reader that fails inside: by Throw, its Start, its second
// GoNext or its Read raises.
class ThrowingArchive : public FakeArchive {
 public:
  enum class TWhere { Start, GoNext, Read };
  ThrowingArchive(int* opened, TWhere where) : FakeArchive(opened), where_(where) {}
  bool Start(const std::string& FileName, const std::vector<std::string>& Extensions,
             TSpiderFile& Doc) override {
    // Raises before the base class runs, so no entry comes out and the counter of opened
    // containers stays as it was.
    if (where_ == TWhere::Start) throw std::runtime_error("bad container head");
    return FakeArchive::Start(FileName, Extensions, Doc);
  }
  bool GoNext(TSpiderFile& Doc) override {
    // The base Start calls GoNext virtually and so uses up call 1. The raise comes on the step
    // after the first entry: "dir/x.txt" is delivered, "y.txt" never is.
    if (where_ == TWhere::GoNext && ++calls_ == 2) throw std::runtime_error("malformed part");
    return FakeArchive::GoNext(Doc);
  }
  bool Read(std::unique_ptr<TMemoryStream>& Stream) override {
    // Raises without touching the position among the entries, so the walk can still step on to the
    // next one.
    if (where_ == TWhere::Read) throw std::runtime_error("undecodable part");
    return FakeArchive::Read(Stream);
  }

 private:
  TWhere where_;
  int calls_ = 0;
};

// Gives each test a fresh tree, a prohibited folder and a configuration whose only root is that
// tree. Tests may add files or change the configuration before they create a walker.
class DirsSpiderTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    // Must come first: the base class prepares tmp_, which the next line uses.
    ConfTestEnv::SetUp();
    // Ends in "/", so the tests append names to it directly.
    tree_ = tmp_.str() + "tree/";
    for (const char* d : {"a/b", ".hiddendir", "secret", "empty"})
      fs::create_directories(tree_ + d);
    for (const char* f :
         {".hidden.txt", "0first.txt", "a/mid.txt", "a/b/deep.txt", ".hiddendir/h.txt",
          "secret/s.txt", "doc.pdf", "report.tmp", "page.html", "z.txt"})
      WriteFile(tree_ + f, "some text");
    // Its ".txt" name would pass by extension, so only a look at the file type keeps it out.
    // Opening a FIFO that has no writer for reading would block.
    ASSERT_EQ(::mkfifo((tree_ + "fifo.txt").c_str(), 0600), 0);
    // Points back at the tree itself: a walk that followed it would meet the same files again
    // below "loop/". In the same way "link.txt" would bring "z.txt" in twice.
    fs::create_directory_symlink(tree_, tree_ + "loop");
    fs::create_symlink(tree_ + "z.txt", tree_ + "link.txt");
    // The prohibited folder comes from the user's shell folders of the store.
    auto user = CreateKey(platform::RegRoot::CurrentUser, kUserShellFolders);
    ASSERT_TRUE(user);
    user->WriteString("Cache", tree_ + "secret");

    conf_ = std::make_unique<TINDXCONF>(true);
    ASSERT_TRUE(conf_->LoadFromFile(1, false, false));
    // Drops the loaded categories, so the tests depend on the extensions set below. Their numbers
    // come back in the record: a ".txt" file gets Category 1 and Format 3.
    conf_->Categories.clear();
    conf_->SetFormatExts(1, 3, ".txt");
    conf_->SetFormatExts(1, 4, ".htm,.html");
    conf_->SetFormatExts(9, 13, ".zip");
    conf_->BuildExtTable();
    // These are the roots of a walk that is started with a null root list.
    conf_->Dirs = {tree_};
    conf_->DirCount = 1;
  }

  // The chain is a copy taken while the walker stood on the item, so it stays valid after the walk
  // has moved on.
  struct Item {
    std::string path;
    std::vector<int32_t> chain;
  };

  // Walks to the end and returns the items in the order met. Null roots means the configured ones,
  // and sec adds the folder limits. No body reader is passed, so contents are not read.
  // FailedRoots can still be asked after the Dirs_Finish in here.
  std::vector<Item> WalkAll(TINDXDirsSpider& walker, const std::vector<std::string>* roots,
                            const TSecDirs* sec = nullptr) {
    std::vector<Item> items;
    TSpiderFile doc;
    for (bool ok = walker.Dirs_Start(nullptr, roots, {}, sec, doc, kDirsModeFiles); ok;
         ok = walker.Dirs_Go(doc)) {
      EXPECT_EQ(doc.Source, &walker);
      items.push_back({doc.Path, ChainOf(walker)});
    }
    walker.Dirs_Finish();
    return items;
  }

  static std::vector<std::string> Paths(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& i : items) out.push_back(i.path);
    return out;
  }

  std::string tree_;
  std::unique_ptr<TINDXCONF> conf_;
};

TEST_F(DirsSpiderTest, WalksDepthFirstWithChainsAndSkipsWhatIsNotIndexed) {
  TINDXDirsSpider walker(*conf_);
  std::vector<std::string> status;
  walker.StatusMessage = [&](std::string_view t) { status.emplace_back(t); };
  // Names come in byte order with files and folders mixed: ".hidden.txt" precedes ".hiddendir"
  // because "." sorts before "d", and folder "a/b" is finished before "a/mid.txt".
  std::vector<Item> items = WalkAll(walker, nullptr);

  // Hidden entries are walked; the FIFO, the links, the prohibited folder,
  // the excluded and the disabled extension are not.
  EXPECT_EQ(Paths(items),
            (std::vector<std::string>{tree_ + ".hidden.txt", tree_ + ".hiddendir/h.txt",
                                      tree_ + "0first.txt", tree_ + "a/b/deep.txt",
                                      tree_ + "a/mid.txt", tree_ + "page.html", tree_ + "z.txt"}));
  const std::vector<int32_t> root = Chain(tree_);
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].chain, root);
  EXPECT_EQ(items[1].chain, Chain(tree_ + ".hiddendir/"));
  EXPECT_EQ(items[2].chain, root);  // leaving .hiddendir dropped its id
  EXPECT_EQ(items[3].chain, Chain(tree_ + "a/b/"));
  // "a/" and "a/b/" each add one id to the chain of the root.
  EXPECT_EQ(items[3].chain.size(), root.size() + 2);
  EXPECT_EQ(items[4].chain, Chain(tree_ + "a/"));
  EXPECT_EQ(items[5].chain, root);
  // A chain runs from the outermost folder inwards, so it starts with the id of "/".
  EXPECT_EQ(root.front(), FolderId("/"));

  // Files passed over for their extension are still announced through StatusMessage, though they
  // never become items.
  EXPECT_NE(std::find(status.begin(), status.end(), tree_ + "doc.pdf"), status.end());
  EXPECT_NE(std::find(status.begin(), status.end(), tree_ + "report.tmp"), status.end());
  EXPECT_TRUE(walker.FailedRoots().empty());
}

TEST_F(DirsSpiderTest, FillsTheRecordOfAFileWithItsFullResolutionTime) {
  TINDXDirsSpider walker(*conf_);
  // Given without a trailing "/"; the path expected below still has exactly one separator before
  // the file name.
  std::vector<std::string> roots{tree_ + "a/b"};
  TSpiderFile doc;
  // Set beforehand as if left over from an archive entry, to show that Dirs_Start clears the flags
  // and does not just leave them alone.
  doc.ArchiveEntry = doc.FromArchive = doc.BodyRead = true;
  ASSERT_TRUE(walker.Dirs_Start(nullptr, &roots, {}, nullptr, doc, kDirsModeFiles));
  struct stat st {};
  ASSERT_EQ(::stat((tree_ + "a/b/deep.txt").c_str(), &st), 0);
  EXPECT_EQ(doc.Path, tree_ + "a/b/deep.txt");
  // The length of "some text", which SetUp writes into each file.
  EXPECT_EQ(doc.Size, 9);
  EXPECT_EQ(doc.Category, 1);
  EXPECT_EQ(doc.Format, 3);
  EXPECT_FALSE(doc.ArchiveEntry || doc.FromArchive || doc.BodyRead);
  // Nanoseconds are compared too, so a time cut to whole seconds would fail here.
  EXPECT_EQ(walker.ItemTime(), (TDirsItemTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}));

  std::string got_name;
  // Starts over on the same walker while the first walk is still open, this time with a body
  // reader.
  ASSERT_TRUE(walker.Dirs_Start(
      nullptr, &roots,
      [&](TIndxBaseThread*, int32_t, int32_t, const std::string& name, TMemoryStream* stream,
          std::string& text, TSpiderFile&) {
        got_name = name;
        // A plain file reaches the reader by its name, with no stream; archive entries come the
        // other way round.
        EXPECT_EQ(stream, nullptr);
        text = "read";
        return true;
      },
      nullptr, doc, kDirsModeFiles));
  EXPECT_TRUE(walker.Dirs_Read(doc));
  EXPECT_TRUE(doc.BodyRead);
  EXPECT_EQ(got_name, tree_ + "a/b/deep.txt");
  EXPECT_EQ(doc.Text, "read");
  EXPECT_FALSE(walker.Dirs_Go(doc));
}

TEST_F(DirsSpiderTest, RootsThatCannotBeWalkedAreReportedAndTheWalkGoesOn) {
  // A configured mount point that is not mounted shows an empty folder.
  const std::string fstab = tmp_.str() + "fstab";
  const std::string mounts = tmp_.str() + "mounts";
  // The comment and swap lines check that entries without a usable mount point do no harm. The
  // mount point has no trailing "/", while the root below has one, and they must still match.
  WriteFile(fstab,
            "# comment\n/dev/sdz1 " + tree_ + "empty ext4 defaults 0 2\nUUID=1 none swap sw 0 0\n");
  WriteFile(mounts, "/dev/sda1 / ext4 rw 0 0\n");
  TINDXDirsSpider walker(*conf_);
  walker.FstabPath = fstab;
  walker.MountsPath = mounts;
  // One root of each kind: missing, prohibited, on an unmounted file system, good, and missing
  // without a trailing "/". The good one stands after the failures to show that the walk goes on.
  std::vector<std::string> roots{tree_ + "missing/", tree_ + "secret/", tree_ + "empty/",
                                 tree_ + "a/b/", tree_ + "nope"};
  std::vector<Item> items = WalkAll(walker, &roots);
  EXPECT_EQ(Paths(items), std::vector<std::string>{tree_ + "a/b/deep.txt"});
  // The prohibited root is skipped on purpose, not a failure.
  EXPECT_EQ(walker.FailedRoots(),
            (std::vector<std::string>{tree_ + "missing/", tree_ + "empty/", tree_ + "nope"}));

  // Mounted: the same empty folder is a root that was walked.
  WriteFile(mounts, "/dev/sdz1 " + tree_ + "empty ext4 rw 0 0\n");
  // The walker is the same as before, so this also shows that each walk reads the mount table anew
  // and starts with an empty list of failed roots.
  std::vector<std::string> one{tree_ + "empty/"};
  EXPECT_TRUE(WalkAll(walker, &one).empty());
  EXPECT_TRUE(walker.FailedRoots().empty());
}

// A root the user chose inside a folder that is never indexed (the system's
// TEMP folder, a cache) is named in the log at the user's level, with the
// folder that keeps it out; details stay out of that log.
TEST_F(DirsSpiderTest, AProhibitedRootIsNamedInTheLogAtTheUsersLevel) {
  const std::string log_dir = tmp_.str() + "log/";
  fs::create_directories(log_dir);
  conf_->Log.SetFolder(log_dir);
  conf_->Log.SetMaxLevel(TINDXCONF::kUserLogLevel);
  conf_->Log.SetEnabled(true);
  TINDXDirsSpider walker(*conf_);
  // The first root lies one level below the prohibited folder, so the log line has to name both:
  // the root as chosen and "secret/" as the reason.
  std::vector<std::string> roots{tree_ + "secret/sub/", tree_ + "a/b/"};
  fs::create_directories(tree_ + "secret/sub");
  EXPECT_EQ(Paths(WalkAll(walker, &roots)), std::vector<std::string>{tree_ + "a/b/deep.txt"});
  EXPECT_TRUE(walker.FailedRoots().empty());
  // A log that was never written counts as empty text, so the check below fails with its message
  // and not on a missing file.
  const std::string log = fs::exists(log_dir + "log_0.txt") ? ReadFile(log_dir + "log_0.txt") : "";
  EXPECT_NE(log.find(tree_ + "secret/sub/ is not indexed: it lies in " + tree_ + "secret/"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("a/b/ is not indexed"), std::string::npos) << log;
}

TEST_F(DirsSpiderTest, AWalkEntersAnotherMountOnlyWhenItIsAFixedDriveAndNotARootOfItsOwn) {
  // "a" holds a USB stick, ".hiddendir" a second fixed disk.
  const std::string mounts = tmp_.str() + "mounts";
  // In this table "a" is on /dev/sdb1 and ".hiddendir" on /dev/sda3; the rest of the tree belongs
  // to "/".
  WriteFile(mounts, "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 " + tree_ + "a vfat rw 0 0\n/dev/sda3 " +
                        tree_ + ".hiddendir ext4 rw 0 0\n");
  TINDXDirsSpider walker(*conf_);
  walker.MountsPath = mounts;
  std::vector<std::string> asked;
  // Replaces the question to the system, so the result does not depend on the drives of the
  // machine. Only /dev/sda3 counts as fixed here.
  walker.IsFixedDrive = [&](const platform::MountEntry& e) {
    // Also records the order of the questions, which is the order of the walk: ".hiddendir" comes
    // before "a".
    asked.push_back(e.mount_point);
    return e.device == "/dev/sda3";
  };
  EXPECT_EQ(Paths(WalkAll(walker, nullptr)),
            (std::vector<std::string>{tree_ + ".hidden.txt", tree_ + ".hiddendir/h.txt",
                                      tree_ + "0first.txt", tree_ + "page.html", tree_ + "z.txt"}));
  // Folders that are no mount point are never asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{tree_ + ".hiddendir", tree_ + "a"}));
  // A mount that is left out on purpose is not a failure.
  EXPECT_TRUE(walker.FailedRoots().empty());

  // A stick that is a root itself is walked; a fixed mount that is a root of
  // its own is walked once, as that root.
  std::vector<std::string> roots{tree_, tree_ + "a/", tree_ + ".hiddendir"};
  // The order follows the list of roots. "h.txt" must appear once, at the end: the walk of the
  // tree leaves ".hiddendir" to its own root, even though that drive is fixed and the root lacks
  // the trailing "/".
  EXPECT_EQ(Paths(WalkAll(walker, &roots)),
            (std::vector<std::string>{tree_ + ".hidden.txt", tree_ + "0first.txt",
                                      tree_ + "page.html", tree_ + "z.txt", tree_ + "a/b/deep.txt",
                                      tree_ + "a/mid.txt", tree_ + ".hiddendir/h.txt"}));
}

TEST_F(DirsSpiderTest, FoldersThatCannotBeListedAreReportedAndLogged) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  const std::string locked = tree_ + "a/b/";
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  {
    // Lives only in this block, so the mode is restored and the log read after it has ended.
    FileAccessChecks checks;
    DIR* probe = checks.Active() ? ::opendir(locked.c_str()) : nullptr;
    if (probe) ::closedir(probe);
    // A probe that opens means that mode 0 does not stop this thread, as with a privileged user,
    // and the test would prove nothing. The mode is put back before skipping, so that the folder
    // can be cleaned up.
    if (!checks.Active() || probe) {
      ::chmod(locked.c_str(), 0700);
      GTEST_SKIP() << "file permissions cannot be made to bind this thread";
    }
    TINDXDirsSpider walker(*conf_);
    std::vector<std::string> roots{tree_ + "a/"};
    EXPECT_EQ(Paths(WalkAll(walker, &roots)), std::vector<std::string>{tree_ + "a/mid.txt"});
    // The list names the subfolder that could not be opened, not the root "a/" it was reached
    // from; the rest of that root was walked.
    EXPECT_EQ(walker.FailedRoots(), std::vector<std::string>{locked});
  }
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  const std::string log = ReadFile(conf_->Log.FileName());
  EXPECT_NE(
      log.find("TINDXDirsSpider: cannot list " + locked + " error=5: " + std::strerror(EACCES)),
      std::string::npos)
      << log;
}

// A root the walk cannot list is reported, and its line names the folder
// and why the system refused it.
TEST_F(DirsSpiderTest, ARootThatCannotBeListedNamesItsFolderAndTheSystemsError) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  // "z.txt" is a file, so a path below it fails with ENOTDIR, while a name that does not exist
  // gives ENOENT.
  const struct {
    std::string root;
    int error;
  } cases[] = {
      {tree_ + "z.txt/below/", ENOTDIR},
      {tree_ + "missing/", ENOENT},
  };
  for (const auto& [root, error] : cases) {
    SCOPED_TRACE(root);
    TINDXDirsSpider walker(*conf_);
    std::vector<std::string> roots{root};
    EXPECT_TRUE(WalkAll(walker, &roots).empty());
    EXPECT_EQ(walker.FailedRoots(), std::vector<std::string>{root});
    const std::string log = ReadFile(conf_->Log.FileName());
    // For a root the line has no "error=" number, unlike the line for a folder met further down,
    // and the system's text ends it. The log may still hold lines of the case before, so the text
    // is searched for and not compared whole.
    EXPECT_NE(
        log.find("TINDXDirsSpider: cannot list " + root + ": " + std::strerror(error) + "\r\n"),
        std::string::npos)
        << log;
  }
}

TEST_F(DirsSpiderTest, AFolderTooDeepToOpenIsReportedAndLogged) {
  conf_->Log.SetFolder(tmp_.str());
  conf_->Log.SetEnabled(true);
  const std::string base = tmp_.str() + "deep/";
  fs::create_directories(base);
  // Seventeen levels of 250-byte names: the last ones lie past the 4,096
  // bytes a path may have.
  const std::string name(250, 'd');
  MakeFolderChain(base, name, 17);
  // The limit of 4,096 includes the closing null byte, so a path of 4,096 characters is already
  // too long. With a base of 30 bytes, 16 levels of 251 give 4,046, still short enough; the 17th
  // is the first that fails.
  std::string first_too_long = base;  // opened without its trailing "/"
  while (first_too_long.size() - 1 < 4096) first_too_long += name + "/";

  TINDXDirsSpider walker(*conf_);
  std::vector<std::string> roots{base};
  EXPECT_TRUE(WalkAll(walker, &roots).empty());
  // Only the first folder past the limit is reported, since nothing below it is reached.
  EXPECT_EQ(walker.FailedRoots(), std::vector<std::string>{first_too_long});
  const std::string log = ReadFile(conf_->Log.FileName());
  EXPECT_NE(log.find("TINDXDirsSpider: cannot list " + first_too_long +
                     " error=206: " + std::strerror(ENAMETOOLONG)),
            std::string::npos)
      << log;

  const int fd = ::open(base.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Removed through descriptors, as it was made: a removal by full path would meet the same length
  // limit.
  RemoveTreeAt(fd, name);
  ::close(fd);
}

TEST_F(DirsSpiderTest, UnmountedFileSystemTable) {
  struct Case {
    const char* root;
    bool unmounted;
  } cases[] = {
      {"/media/usb/", true}, {"/media/usb/docs", true}, {"/media/usb2/", false},
      {"/srv/", false},      {"/home/u/", false},       {"/", false},
  };
  // "/media/usb" is configured but not mounted, so it and what lies below it count as unmounted.
  // "/media/usb2/" only shares its first letters and belongs to "/", which is mounted, as does
  // "/home/u/".
  const std::vector<std::string> configured{"/", "/media/usb", "/srv"};
  const std::vector<std::string> mounted{"/", "/srv"};
  for (const Case& c : cases)
    EXPECT_EQ(IsOnUnmountedFileSystem(c.root, configured, mounted), c.unmounted) << c.root;
}

TEST_F(DirsSpiderTest, AStopRequestEndsTheWalk) {
  TINDXDirsSpider walker(*conf_);
  NoWaitThread thread;
  TSpiderFile doc;
  ASSERT_TRUE(walker.Dirs_Start(&thread, nullptr, {}, nullptr, doc, kDirsModeFiles));
  ASSERT_TRUE(walker.Dirs_Go(doc));
  // Two of the tree's seven files have come out by now, so the false from the next step is due to
  // the request and not to the end of the tree.
  thread.Terminate();
  EXPECT_FALSE(walker.Dirs_Go(doc));
  EXPECT_TRUE(walker.FailedRoots().empty());
  walker.Dirs_Finish();
}

TEST_F(DirsSpiderTest, ArchivesUpToTheSizeGateAreWalkedAsFolders) {
  fs::create_directories(tree_ + "arc");
  WriteFile(tree_ + "arc/big.zip", "");
  // Growing an empty file sets its size without writing 30 MB of data. This one is a single byte
  // over the gate, the other exactly on it.
  fs::resize_file(tree_ + "arc/big.zip", 30000001);
  WriteFile(tree_ + "arc/just.zip", "");
  fs::resize_file(tree_ + "arc/just.zip", 30000000);
  WriteFile(tree_ + "arc/w.txt", "after");
  int opened = 0;
  TINDXDirsSpider walker(*conf_, [&] { return std::make_unique<FakeArchive>(&opened); });
  std::vector<std::string> roots{tree_ + "arc"};
  std::vector<Item> items = WalkAll(walker, &roots);
  const std::string arc = tree_ + "arc/just.zip";
  EXPECT_EQ(Paths(items),
            (std::vector<std::string>{arc + "/dir/x.txt", arc + "/y.txt", tree_ + "arc/w.txt"}));
  // The larger archive was not even started.
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(items.size(), 3u);
  // The archive counts as a folder in the chain, and so does each folder inside it.
  EXPECT_EQ(items[0].chain, Chain(arc + "/dir/"));
  EXPECT_EQ(items[1].chain, Chain(arc + "/"));
  EXPECT_EQ(items[2].chain, Chain(tree_ + "arc/"));

  // Entries reach the reader as a stream; a changed archive as the root.
  std::vector<std::string> file_root{arc};
  TSpiderFile doc;
  std::string seen;
  ASSERT_TRUE(walker.Dirs_Start(
      nullptr, &file_root,
      [&](TIndxBaseThread*, int32_t, int32_t, const std::string& name, TMemoryStream* stream,
          std::string&, TSpiderFile&) {
        // An entry has no file of its own to open, so the name is empty and the content comes as a
        // stream.
        EXPECT_TRUE(name.empty());
        seen = stream ? stream->Bytes() : "none";
        return true;
      },
      nullptr, doc, kDirsModeFiles));
  EXPECT_TRUE(doc.ArchiveEntry && doc.FromArchive);
  EXPECT_EQ(ChainOf(walker), Chain(arc + "/dir/"));
  EXPECT_TRUE(walker.Dirs_Read(doc));
  EXPECT_EQ(seen, "inner");
  ASSERT_TRUE(walker.Dirs_Go(doc));
  EXPECT_EQ(ChainOf(walker), Chain(arc + "/"));
  // With the archive itself as root, the walk ends after its two entries; "w.txt" beside it is not
  // visited.
  EXPECT_FALSE(walker.Dirs_Go(doc));

  // Without a container reader archives are passed over.
  TINDXDirsSpider plain(*conf_);
  EXPECT_EQ(Paths(WalkAll(plain, &roots)), std::vector<std::string>{tree_ + "arc/w.txt"});
}

TEST_F(DirsSpiderTest, AFailureInsideAContainerEndsThatContainerOnly) {
  fs::create_directories(tree_ + "arc");
  WriteFile(tree_ + "arc/a.zip", "container");
  // Sorts after "a.zip", so it can only appear if the walk survived the failure inside the
  // container.
  WriteFile(tree_ + "arc/w.txt", "after");
  std::vector<std::string> roots{tree_ + "arc"};
  const std::string arc = tree_ + "arc/a.zip";
  using TWhere = ThrowingArchive::TWhere;
  // A raise in Start gives no entry, one in GoNext gives the first entry only, and one in Read
  // gives both, since stepping on does not depend on reading. "w.txt" ends each list.
  const struct {
    TWhere where;
    std::vector<std::string> paths;
  } cases[] = {
      {TWhere::Start, {tree_ + "arc/w.txt"}},
      {TWhere::GoNext, {arc + "/dir/x.txt", tree_ + "arc/w.txt"}},
      {TWhere::Read, {arc + "/dir/x.txt", arc + "/y.txt", tree_ + "arc/w.txt"}},
  };
  for (const auto& c : cases) {
    int opened = 0;
    TINDXDirsSpider walker(*conf_,
                           [&] { return std::make_unique<ThrowingArchive>(&opened, c.where); });
    std::vector<std::string> paths;
    std::vector<bool> read;
    TSpiderFile doc;
    const auto reader = [](TIndxBaseThread*, int32_t, int32_t, const std::string&, TMemoryStream*,
                           std::string&, TSpiderFile&) { return true; };
    for (bool ok = walker.Dirs_Start(nullptr, &roots, reader, nullptr, doc, kDirsModeFiles); ok;
         ok = walker.Dirs_Go(doc)) {
      paths.push_back(doc.Path);
      read.push_back(walker.Dirs_Read(doc));
    }
    EXPECT_FALSE(walker.Aborted());
    // Entries after a raise were not met: the walk is not complete.
    EXPECT_EQ(walker.ContainerRaised(), c.where != TWhere::Read);
    walker.Dirs_Finish();
    EXPECT_EQ(paths, c.paths) << static_cast<int>(c.where);
    // An entry whose content raised is not read; the file after it is.
    if (c.where == TWhere::Read) {
      EXPECT_EQ(read, (std::vector<bool>{false, false, true}));
    }
  }
}

// A container reader whose Read answers as Outcome says: a stream, true
// with no stream (bytes it cannot read), or false (a damaged entry).
class ReadOutcomeArchive : public FakeArchive {
 public:
  enum class TOutcome { Stream, NoStream, Failed };
  ReadOutcomeArchive(int* opened, TOutcome outcome) : FakeArchive(opened), outcome_(outcome) {}
  bool Read(std::unique_ptr<TMemoryStream>& Stream) override {
    if (outcome_ == TOutcome::Stream) return FakeArchive::Read(Stream);
    // Clears whatever the caller passed in, so a stream left from an earlier entry cannot be taken
    // for this one's.
    Stream.reset();
    return outcome_ == TOutcome::NoStream;
  }

 private:
  TOutcome outcome_;
};

TEST_F(DirsSpiderTest, AnEntryItsContainerCannotReadIsIndexedByItsName) {
  fs::create_directories(tree_ + "arc");
  WriteFile(tree_ + "arc/a.zip", "container");
  std::vector<std::string> roots{tree_ + "arc/a.zip"};
  using TOutcome = ReadOutcomeArchive::TOutcome;
  // No stream with an answer of true still counts as read, but the body reader is not run; an
  // answer of false leaves the entry unread.
  const struct {
    TOutcome outcome;
    bool read;         // Dirs_Read's answer, and BodyRead
    bool reader_runs;  // the body reader is given the entry
  } cases[] = {
      {TOutcome::Stream, true, true},
      {TOutcome::NoStream, true, false},
      {TOutcome::Failed, false, false},
  };
  for (const auto& c : cases) {
    int opened = 0;
    TINDXDirsSpider walker(
        *conf_, [&] { return std::make_unique<ReadOutcomeArchive>(&opened, c.outcome); });
    bool reader_ran = false;
    TSpiderFile doc;
    ASSERT_TRUE(walker.Dirs_Start(
        nullptr, &roots,
        [&](TIndxBaseThread*, int32_t, int32_t, const std::string&, TMemoryStream*,
            std::string& text, TSpiderFile&) {
          reader_ran = true;
          text = "inner text";
          return true;
        },
        nullptr, doc, kDirsModeFiles));
    // Stale text from an earlier item. An entry without a stream must come out with empty text, or
    // it would be indexed under another file's words.
    doc.Text = "left from the item before";
    EXPECT_EQ(walker.Dirs_Read(doc), c.read) << static_cast<int>(c.outcome);
    EXPECT_EQ(doc.BodyRead, c.read) << static_cast<int>(c.outcome);
    EXPECT_EQ(reader_ran, c.reader_runs) << static_cast<int>(c.outcome);
    if (c.outcome == TOutcome::NoStream) {
      EXPECT_EQ(doc.Text, "");
    }
    walker.Dirs_Finish();
  }
}

TEST_F(DirsSpiderTest, FolderUsersComeFromTheFolderTable) {
  TSecDirs sec;
  // User 7 is limited to "a"; user 8 has no folders listed and so counts as open, with no limit.
  sec.Build({{7, {tree_ + "a"}}, {8, {}}}, false);
  TINDXDirsSpider walker(*conf_);
  TSpiderFile doc;
  std::map<std::string, std::vector<int32_t>> users;
  for (bool ok = walker.Dirs_Start(nullptr, nullptr, {}, &sec, doc, kDirsModeFiles); ok;
       ok = walker.Dirs_Go(doc)) {
    auto u = walker.FolderUsers();
    // Copied at once, because the list belongs to the item the walker stands on.
    users[doc.Path].assign(u.begin(), u.end());
    EXPECT_EQ(std::vector<int32_t>(walker.OpenUsers().begin(), walker.OpenUsers().end()),
              std::vector<int32_t>{8});
  }
  EXPECT_TRUE(users[tree_ + "0first.txt"].empty());
  EXPECT_TRUE(users[tree_ + ".hiddendir/h.txt"].empty());
  EXPECT_EQ(users[tree_ + "a/mid.txt"], std::vector<int32_t>{7});
  EXPECT_EQ(users[tree_ + "a/b/deep.txt"], std::vector<int32_t>{7});
  // "z.txt" comes after folder "a", so this shows that user 7 is dropped again when the walk
  // leaves it.
  EXPECT_TRUE(users[tree_ + "z.txt"].empty());

  // A root below a limited folder takes that folder's users.
  std::vector<std::string> roots{tree_ + "a/b/"};
  // "a" itself is not entered on this walk, so its users have to be found from the ancestors of
  // the root.
  ASSERT_TRUE(walker.Dirs_Start(nullptr, &roots, {}, &sec, doc, kDirsModeFiles));
  EXPECT_EQ(std::vector<int32_t>(walker.FolderUsers().begin(), walker.FolderUsers().end()),
            std::vector<int32_t>{7});
}

TEST(SecDirsTest, BuildMergesAncestorUsersAndMarksAncestors) {
  TSecDirs sec;
  // User 2 holds "/docs" and thereby all below it, so "/docs/a/" ends up with users 1 and 2. The
  // missing trailing "/" makes no difference to the lookup of "/docs/".
  sec.Build({{1, {"/docs/a/"}}, {2, {"/docs"}}, {3, {}}}, false);
  EXPECT_EQ(std::vector<int32_t>(sec.OpenUsers().begin(), sec.OpenUsers().end()),
            std::vector<int32_t>{3});
  // "/" has no users of its own and is in the table only because limited folders lie below it.
  // "/docs/" is both limited and an ancestor.
  struct Case {
    const char* folder;
    bool ancestor;
    std::vector<int32_t> users;
  } cases[] = {
      {"/", true, {}},
      {"/docs/", true, {2}},
      {"/docs/a/", false, {1, 2}},
  };
  for (const Case& c : cases) {
    int32_t index = -1;
    ASSERT_TRUE(sec.Find(FolderId(c.folder), index)) << c.folder;
    EXPECT_EQ(sec.Items[static_cast<size_t>(index)].IsAncestor, c.ancestor) << c.folder;
    EXPECT_EQ(sec.Items[static_cast<size_t>(index)].Users, c.users) << c.folder;
  }
  int32_t index = -1;
  EXPECT_FALSE(sec.Find(FolderId("/other/"), index));
  EXPECT_LE(sec.Count(), sec.Capacity());
}

TEST(SecDirsTest, EmptyListOrLiveModeGivesNoLimits) {
  TSecDirs sec;
  sec.Build({}, false);
  EXPECT_TRUE(sec.Empty());
  EXPECT_TRUE(sec.OpenUsers().empty());
  // With true as the second argument the folder lists are ignored: the table stays empty and user
  // 1 counts as open, just like user 2.
  sec.Build({{1, {"/docs/"}}, {2, {}}}, true);
  EXPECT_TRUE(sec.Empty());
  EXPECT_EQ(sec.OpenUsers().size(), 2u);
  int32_t index = -1;
  EXPECT_FALSE(sec.Find(FolderId("/docs/"), index));
}

}  // namespace
