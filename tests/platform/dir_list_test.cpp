/*
 * Runs wildcard listings over real temporary folders and checks the names, attributes, sizes,
 * times and Win32-style error codes that come back. A listing starts with First, which takes a
 * path whose last part is the pattern and fills in the first entry; Next then refills the same
 * DirEntry until it returns a nonzero code. ListAll and NamesInOrder wrap that loop, the first to
 * look entries up by name and the second to keep order and duplicates. When the folder itself
 * cannot be opened, Failure() keeps the errno, path and operation until a later First.
 */
#include "platform/dir_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/win_errors.h"
#include "test_support/temp_dir.h"

using platform::DirEntry;
using platform::DirList;

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry of a listing, by name.
std::map<std::string, DirEntry> ListAll(const std::string& pattern, uint32_t* first_error = nullptr,
                                        bool read_only_attr = true) {
  std::map<std::string, DirEntry> out;
  DirList list;
  DirEntry e;
  uint32_t r = list.First(pattern, e, read_only_attr);
  if (first_error) *first_error = r;
  // A nonzero code ends the loop whether the listing is finished or failed, so first_error is how
  // a caller tells a failed First from an empty result.
  while (r == 0) {
    out[e.Name] = e;
    r = list.Next(e);
  }
  return out;
}

std::vector<std::string> NamesInOrder(const std::string& pattern) {
  std::vector<std::string> out;
  DirList list;
  DirEntry e;
  for (uint32_t r = list.First(pattern, e); r == 0; r = list.Next(e)) out.push_back(e.Name);
  return out;
}

}  // namespace

TEST(DirList, AttributesOfEachKindOfEntry) {
  TempDir dir;
  const std::string d = dir.str();
  WriteFile(d + "plain.txt", "12345");
  WriteFile(d + ".hidden", "x");
  ASSERT_EQ(mkdir((d + "sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((d + ".hiddendir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((d + "sub").c_str(), (d + "link_to_dir").c_str()), 0);
  ASSERT_EQ(symlink((d + "plain.txt").c_str(), (d + "link_to_file").c_str()), 0);
  ASSERT_EQ(symlink((d + "nowhere").c_str(), (d + "dangling").c_str()), 0);

  const auto all = ListAll(d + "*.*");
  struct Case {
    const char* name;
    uint32_t attr;
    int64_t size;
  } cases[] = {
      {".", platform::kFileAttrDirectory, 0},
      {"..", platform::kFileAttrDirectory, 0},
      {"plain.txt", platform::kFileAttrArchive, 5},
      {".hidden", platform::kFileAttrArchive | platform::kFileAttrHidden, 1},
      {"sub", platform::kFileAttrDirectory, 0},
      {".hiddendir", platform::kFileAttrDirectory | platform::kFileAttrHidden, 0},
      // Neither a file nor a folder: system, so the walker never opens it.
      {"fifo", platform::kFileAttrSystem, 0},
      // Links are never followed, whatever they point to.
      {"link_to_dir", platform::kFileAttrSystem, 0},
      {"link_to_file", platform::kFileAttrSystem, 0},
      {"dangling", platform::kFileAttrSystem, 0},
  };
  // Eight names are created above and the two dot entries come with the folder, so ten are
  // expected; comparing the counts catches an extra entry that the loop below would not look for.
  ASSERT_EQ(all.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = all.find(c.name);
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->second.Attr, c.attr);
    EXPECT_EQ(it->second.Size, c.size);
  }
}

// Runs check as an ordinary user: directly when the test is not root, else in
// a child that has dropped to the "nobody" ids (root may read and write
// everything, so its listing has no read-only or unreadable entries).
static bool AsOrdinaryUser(bool (*check)()) {
  // check is a plain function pointer, so only lambdas without captures fit. It answers with a
  // bool because an EXPECT failure in the forked child would not reach the parent's test result;
  // the exit status does.
  if (geteuid() != 0) return check();
  const pid_t pid = fork();
  if (pid == 0) {
    // The group is dropped first, since after setuid the process no longer has the right to change
    // it. check creates its folder after both calls, so the folder belongs to the ordinary user.
    const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && check();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(DirList, ReadOnlyIsMissingWritePermission) {
  EXPECT_TRUE(AsOrdinaryUser([] {
    TempDir dir;
    WriteFile(dir.str() + "ro", "x");
    WriteFile(dir.str() + "rw", "x");
    if (chmod((dir.str() + "ro").c_str(), 0444) != 0) return false;
    const auto all = ListAll(dir.str() + "*");
    // A listing not asked for the bit leaves it out (and its check).
    const auto without = ListAll(dir.str() + "*", nullptr, false);
    return all.at("ro").Attr == (platform::kFileAttrReadOnly | platform::kFileAttrArchive) &&
           all.at("rw").Attr == platform::kFileAttrArchive &&
           without.at("ro").Attr == platform::kFileAttrArchive &&
           without.at("rw").Attr == platform::kFileAttrArchive;
  }));
}

TEST(DirList, DotEntriesFirstThenNamesInByteOrder) {
  TempDir dir;
  for (const char* n : {"b", "a", "C", "-dash", "a.txt"}) WriteFile(dir.str() + n, "");
  // Sorted by byte value: '-' is 0x2D, 'C' 0x43 and 'a' 0x61, with "a" before the longer "a.txt".
  // A sort by locale could put C after b.
  const std::vector<std::string> expected = {".", "..", "-dash", "C", "a", "a.txt", "b"};
  EXPECT_EQ(NamesInOrder(dir.str() + "*"), expected);
  EXPECT_EQ(NamesInOrder(dir.str() + "*.*"), expected);
}

TEST(DirList, PatternsSelectNames) {
  TempDir dir;
  for (const char* n : {"a.txt", "b.txt", "a.doc", "readme"}) WriteFile(dir.str() + n, "");
  EXPECT_EQ(NamesInOrder(dir.str() + "*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(NamesInOrder(dir.str() + "a.*"), (std::vector<std::string>{"a.doc", "a.txt"}));
  EXPECT_EQ(NamesInOrder(dir.str() + "?.doc"), (std::vector<std::string>{"a.doc"}));
  // A plain name gives that one entry.
  EXPECT_EQ(NamesInOrder(dir.str() + "readme"), (std::vector<std::string>{"readme"}));
}

TEST(DirList, WildcardMatchTable) {
  // '*' may stand for no characters and '?' needs exactly one, so a?c fails on ac. "*.*" is
  // special and also takes names without a dot; letter case counts and brackets are plain
  // characters. In a*b*c against aXbYbZc the first star can cover X and the second YbZ.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything", true},    {"*.*", "no_dot", true},      {"*.*", ".", true},
      {"*.txt", "a.txt", true},   {"*.txt", "a.txt.gz", false}, {"*.txt", "A.TXT", false},
      {"a?c", "abc", true},       {"a?c", "ac", false},         {"*b*", "abc", true},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},   {"", "", true},
      {"exact", "exact", true},   {"exact", "exacter", false},  {"[ab]", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match);
  }
}

TEST(DirList, ErrorCodes) {
  TempDir dir;
  WriteFile(dir.str() + "file", "x");
  ASSERT_EQ(mkdir((dir.str() + "empty").c_str(), 0700), 0);
  // failure: the errno Failure() keeps when the folder itself could not be
  // opened (0 when it was listed and only nothing matched).
  struct Case {
    // A missing folder gives path-not-found, a missing name in an existing folder file-not-found.
    // A 300-character name exceeds the 255 that Linux file systems usually allow, yet its folder
    // opens, so failure stays 0; 5000 characters in the folder part make the open itself fail.
    std::string pattern;
    uint32_t error;
    int failure;
  } cases[] = {
      {dir.str() + "missing_folder/*.*", platform::kErrorPathNotFound, ENOENT},
      {dir.str() + "missing_folder/name", platform::kErrorPathNotFound, ENOENT},
      {dir.str() + "file/*.*", platform::kErrorPathNotFound, ENOTDIR},
      {dir.str() + "missing_name", platform::kErrorFileNotFound, 0},
      {dir.str() + "*.nothing", platform::kErrorFileNotFound, 0},
      {dir.str() + "empty/", platform::kErrorFileNotFound, 0},
      {dir.str() + std::string(300, 'n'), platform::kErrorFilenameExcedRange, 0},
      {dir.str() + std::string(5000, 'n') + "/*", platform::kErrorFilenameExcedRange, ENAMETOOLONG},
  };
  DirList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 200));
    DirEntry e;
    // The list is used again: a failure of an earlier listing never stays.
    EXPECT_EQ(list.First(c.pattern, e), c.error);
    EXPECT_FALSE(list.IsOpen());
    EXPECT_EQ(list.Failure().Errno, c.failure);
    if (c.failure != 0) {
      EXPECT_EQ(list.Failure().Path, c.pattern.substr(0, c.pattern.rfind('/')));
      EXPECT_EQ(list.Failure().Op, "list");
    }
    EXPECT_EQ(list.Next(e), platform::kErrorNoMoreFiles);
  }
  // A listing that works clears the failure of the one before.
  DirEntry e;
  EXPECT_EQ(list.First(dir.str() + "*", e), platform::kErrorSuccess);
  EXPECT_FALSE(list.Failure().Known());
}

TEST(DirList, UnreadableFolderIsAccessDenied) {
  EXPECT_TRUE(AsOrdinaryUser([] {
    TempDir dir;
    const std::string locked = dir.str() + "locked";
    if (mkdir(locked.c_str(), 0000) != 0) return false;
    DirList list;
    DirEntry e;
    const uint32_t r = list.First(locked + "/*", e);
    chmod(locked.c_str(), 0700);
    return r == platform::kErrorAccessDenied;
  }));
}

TEST(DirList, EmptyFolderStillListsDotEntriesThenNoMoreFiles) {
  TempDir dir;
  DirList list;
  DirEntry e;
  ASSERT_EQ(list.First(dir.str() + "*.*", e), 0u);
  EXPECT_EQ(e.Name, ".");
  ASSERT_EQ(list.Next(e), 0u);
  EXPECT_EQ(e.Name, "..");
  EXPECT_EQ(list.Next(e), platform::kErrorNoMoreFiles);
  // Asking again at the end, or after one or two Close calls, gives the same code, so a caller
  // need not track whether the listing is over.
  EXPECT_EQ(list.Next(e), platform::kErrorNoMoreFiles);
  list.Close();
  list.Close();
  EXPECT_EQ(list.Next(e), platform::kErrorNoMoreFiles);
}

TEST(DirList, DotEntriesLeftOutOnRequest) {
  TempDir dir;
  for (const char* n : {"b", "a", ".h"}) WriteFile(dir.str() + n, "");
  ASSERT_EQ(mkdir((dir.str() + "sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir.str() + "empty").c_str(), 0700), 0);
  for (const char* pattern : {"*", "*.*"}) {
    SCOPED_TRACE(pattern);
    DirList list;
    DirEntry e;
    std::vector<std::string> names;
    // The third argument leaves out the read-only bit and the fourth the dot entries. That drops
    // just the names "." and "..", so the hidden .h is still listed.
    for (uint32_t r = list.First(dir.str() + pattern, e, false, false); r == 0; r = list.Next(e))
      names.push_back(e.Name);
    EXPECT_EQ(names, (std::vector<std::string>{".h", "a", "b", "empty", "sub"}));
  }
  // With nothing but the dot entries there is nothing to give.
  DirList list;
  DirEntry e;
  EXPECT_EQ(list.First(dir.str() + "empty/*.*", e, false, false), platform::kErrorFileNotFound);
  EXPECT_FALSE(list.IsOpen());
  EXPECT_EQ(list.Next(e), platform::kErrorNoMoreFiles);
}

// More names than one read of the folder returns: each comes once.
TEST(DirList, AFolderOfManyEntriesIsListedWhole) {
  TempDir dir;
  std::vector<std::string> expected = {".", ".."};
  for (int i = 0; i < 3000; ++i) {
    char name[64];
    // Zero padding makes byte order equal to number order, so expected can be built in creation
    // order. Each name has 47 characters, 141000 bytes over 3000 names.
    std::snprintf(name, sizeof name, "entry-%05d-with-a-name-long-enough-to-fill.txt", i);
    WriteFile(dir.str() + name, "");
    expected.push_back(name);
  }
  EXPECT_EQ(NamesInOrder(dir.str() + "*"), expected);
}

// A folder removed while it is open reads as an error, not as a folder
// without entries: a walk takes "cannot list" and keeps what was indexed
// below it, where "nothing there" would drop it.
TEST(DirList, AFolderThatFailsItsReadGivesTheError) {
  TempDir dir;
  const std::string gone = dir.str() + "gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  // The open descriptor keeps the removed folder reachable, so the error has to come from reading
  // it, not from opening it by path.
  const int fd = open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  std::vector<std::string> names;
  EXPECT_EQ(platform::ReadFolderNames(fd, "*", true, names), platform::kErrorPathNotFound);
  EXPECT_TRUE(names.empty());
  close(fd);
}

TEST(DirList, EntryRemovedAfterListingStartedIsSkipped) {
  TempDir dir;
  WriteFile(dir.str() + "a", "");
  WriteFile(dir.str() + "b", "");
  DirList list;
  DirEntry e;
  ASSERT_EQ(list.First(dir.str() + "*", e), 0u);  // "."
  ASSERT_EQ(unlink((dir.str() + "a").c_str()), 0);
  // Reporting the vanished a as an error would end this loop after ".." and lose b.
  std::vector<std::string> rest;
  while (list.Next(e) == 0) rest.push_back(e.Name);
  EXPECT_EQ(rest, (std::vector<std::string>{"..", "b"}));
}

TEST(DirList, ModificationTimeAtFullResolutionAndAsDos) {
  TempDir dir;
  const std::string path = dir.str() + "f";
  WriteFile(path, "");
  // utimensat takes the access time first and the modification time second; the two differ by more
  // than a second so that a mix-up shows.
  const struct timespec times[2] = {{1700000000, 0}, {1700000001, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  DirEntry e;
  ASSERT_EQ(platform::StatEntry(path, e), 0u);
  EXPECT_EQ(e.Name, "f");
  EXPECT_EQ(e.MtimeSec, 1700000001);
  EXPECT_EQ(e.MtimeNsec, 123456789);
  EXPECT_EQ(e.DosTime, platform::DosDateTimeFromUnix(1700000001));
}

TEST(DirList, SizeIsSixtyFourBit) {
  TempDir dir;
  const std::string path = dir.str() + "big";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // 5 << 30 is 5368709120, above 2^32; a size cut to 32 bits would read 1073741824. The int64_t
  // operand keeps the shift itself from overflowing int.
  const int64_t five_gb = int64_t{5} << 30;
  ASSERT_EQ(ftruncate(fd, five_gb), 0);
  close(fd);
  DirEntry e;
  ASSERT_EQ(platform::StatEntry(path, e), 0u);
  EXPECT_EQ(e.Size, five_gb);
}

TEST(DirList, StatEntryOfRootAndOfMissingPath) {
  DirEntry e;
  ASSERT_EQ(platform::StatEntry("/", e), 0u);
  EXPECT_EQ(e.Attr & platform::kFileAttrDirectory, platform::kFileAttrDirectory);
  TempDir dir;
  EXPECT_EQ(platform::StatEntry(dir.str() + "nope", e), platform::kErrorFileNotFound);
  // stat sets ENOENT for both paths, so StatEntry has to find out which part is missing: the last
  // name or a folder before it.
  EXPECT_EQ(platform::StatEntry(dir.str() + "nope/deeper", e), platform::kErrorPathNotFound);
}

TEST(DirList, MovedListingContinues) {
  TempDir dir;
  WriteFile(dir.str() + "a", "");
  DirList first;
  DirEntry e;
  ASSERT_EQ(first.First(dir.str() + "*", e), 0u);
  DirList second(std::move(first));
  // The moved-from list is closed while second goes on after ".", the entry that first had already
  // given.
  EXPECT_FALSE(first.IsOpen());
  std::vector<std::string> rest;
  while (second.Next(e) == 0) rest.push_back(e.Name);
  EXPECT_EQ(rest, (std::vector<std::string>{"..", "a"}));
}

TEST(WinErrorFromErrno, MapsTheNamedCodes) {
  struct Case {
    int err;
    uint32_t code;
  } cases[] = {
      {0, 0},        {ENOENT, 2},         {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5},
      {ETXTBSY, 32}, {ENAMETOOLONG, 206}, {ELOOP, 206}, {EIO, 5},
  };
  // Several errno values share a code, for instance EACCES, EPERM and EIO all give 5, so the code
  // cannot be turned back into the errno; DirList keeps that separately in Failure().
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(platform::WinErrorFromErrno(c.err), c.code);
  }
}
