#include "engine/common/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <string>

#include "test_support/store_door.h"

namespace {

// Bytes that differ from piece to piece, so that a lost or doubled piece shows.
std::string Piece(size_t Size, int Seed) {
  std::string p(Size, '\0');
  for (size_t i = 0; i < Size; ++i) p[i] = static_cast<char>(i * 31 + static_cast<size_t>(Seed));
  return p;
}

}  // namespace

// Small writes (gathered), writes that fill the buffer exactly or overflow
// it, and writes larger than the buffer (straight through) land in order;
// the old file stays whole until Commit, and the aside file is gone after.
TEST(ReplaceFile, MixedWriteSizesLandInOrder) {
  TempDir dir;
  const std::string name = dir.str() + "f";
  ASSERT_TRUE(ReplaceFileWith(name, "old", 3));
  const size_t buf = TReplaceFile::kBufferSize;
  const std::vector<size_t> sizes = {10, 12,          1,       buf - 23, 7, buf,
                                     5,  3 * buf + 1, buf - 1, 2,        0, 99};
  std::string expect;
  {
    TReplaceFile f(name);
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string p = Piece(sizes[i], static_cast<int>(i));
      ASSERT_TRUE(f.Write(p.data(), p.size())) << i;
      expect += p;
    }
    EXPECT_EQ(ReadWholeFile(name), "old");
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(ReadWholeFile(name), expect);
  EXPECT_NE(access((name + ".new").c_str(), F_OK), 0);

  // A file of small writes only, under one buffer.
  {
    TReplaceFile f(name);
    ASSERT_TRUE(f.Write("ab", 2));
    ASSERT_TRUE(f.Write("c", 1));
    ASSERT_TRUE(f.Commit());
  }
  EXPECT_EQ(ReadWholeFile(name), "abc");
}

// Gathered bytes that cannot be written make Commit fail and keep the old
// file whole: the process may not write files past 100 bytes, so the bytes
// gathered from small writes fail only when they go out at Commit, and a
// large write fails at once.
TEST(ReplaceFile, FailedGatheredWritesFailTheCommit) {
  TempDir dir;
  const std::string name = dir.str() + "f";
  ASSERT_TRUE(ReplaceFileWith(name, "old", 3));
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool gathered_commit = true, large_write = true, large_commit = true;
  {
    TReplaceFile f(name);
    const std::string p = Piece(20, 1);
    for (int i = 0; i < 10; ++i) f.Write(p.data(), p.size());
    gathered_commit = f.Commit();
  }
  {
    TReplaceFile f(name);
    const std::string p = Piece(TReplaceFile::kBufferSize + 5, 2);
    large_write = f.Write(p.data(), p.size());
    large_commit = f.Commit();
  }
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(gathered_commit);
  EXPECT_FALSE(large_write);
  EXPECT_FALSE(large_commit);
  EXPECT_EQ(ReadWholeFile(name), "old");
  EXPECT_NE(access((name + ".new").c_str(), F_OK), 0);

  // Abandoned without Commit: the old file stays.
  {
    TReplaceFile f(name);
    ASSERT_TRUE(f.Write("new", 3));
  }
  EXPECT_EQ(ReadWholeFile(name), "old");
}
