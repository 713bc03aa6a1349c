#include "engine/common/big_file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "test_support/temp_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Bytes 0, 1, ..., 250, 0, 1, ... so that a piece copied to the wrong place
// shows.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

// A driving thread that always takes the slow idle-wait path, counts the
// calls, notes where the watched stream stood at each, and asks itself to
// stop at a given call.
class RecordingThread : public TIndxBaseThread {
 public:
  explicit RecordingThread(TBigFileStream* watched = nullptr, int terminate_at_call = 0)
      : watched_(watched), terminate_at_call_(terminate_at_call) {
    SetIdleWaitWanted(true);
  }
  int calls = 0;
  std::vector<uint32_t> positions;

 protected:
  double IdleWaitSlow() override {
    ++calls;
    if (watched_) positions.push_back(watched_->GetPosition());
    if (calls == terminate_at_call_) Terminate();
    return 0.25;
  }

 private:
  TBigFileStream* watched_;
  int terminate_at_call_;
};

}  // namespace

TEST(TBigFileStream, CreateModeMakesAPrivateEmptyFileAndTruncates) {
  TempDir dir;
  const std::string path = dir.str() + "f";
  WriteFile(path, "old content");
  {
    TBigFileStream s(path, kFileModeCreate);
    ASSERT_TRUE(s.IsOpen());
    EXPECT_EQ(s.GetSize(), 0u);
    EXPECT_EQ(s.Write("new", 3), 3);
    EXPECT_EQ(s.SetPosition(0), 0u);
    char b[3];
    EXPECT_EQ(s.Read(b, 3), 3);
    EXPECT_EQ(std::string(b, 3), "new");
  }
  EXPECT_EQ(ReadFile(path), "new");
  {
    const std::string fresh = dir.str() + "fresh";
    TBigFileStream s(fresh, kFileModeCreate);
    ASSERT_TRUE(s.IsOpen());
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST(TBigFileStream, OpenModesGiveTheirAccess) {
  TempDir dir;
  const std::string path = dir.str() + "f";
  WriteFile(path, "abcdef");
  struct Case {
    uint32_t mode;
    bool can_read;
    bool can_write;
  } cases[] = {
      {kFileModeRead, true, false},
      {kFileModeReadShared, true, false},
      {kFileModeReadWriteShareRead, true, true},
      {0x01, false, true},
      {0x12, true, true},  // sharing bits change nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TBigFileStream s(path, c.mode);
    ASSERT_TRUE(s.IsOpen());
    char b[2];
    EXPECT_EQ(s.Read(b, 2), c.can_read ? 2 : 0);
    EXPECT_EQ(s.Write("zz", 2), c.can_write ? 2 : 0);
  }
  // Opening an existing file never truncates it.
  EXPECT_EQ(ReadFile(path).size(), 6u);
}

TEST(TBigFileStream, FailedOpenGivesAStreamWhereEverythingFails) {
  TempDir dir;
  WriteFile(dir.str() + "f", "abc");
  ASSERT_EQ(mkfifo((dir.str() + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir.str() + "folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    uint32_t mode;
  } cases[] = {
      {dir.str() + "missing", kFileModeRead},
      {dir.str() + "missing", kFileModeReadWriteShareRead},  // opening never creates
      {dir.str() + "f", 0x03},                               // no such access
      {dir.str() + "fifo", kFileModeRead},                   // must not block
      {dir.str() + "fifo", kFileModeCreate},
      {dir.str() + "folder", kFileModeRead},
      {dir.str() + "no/such/folder/f", kFileModeCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " mode " + std::to_string(c.mode));
    TBigFileStream s(c.path, c.mode);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_NE(s.OpenError(), 0);
    char b[4];
    EXPECT_EQ(s.Read(b, 4), 0);
    EXPECT_EQ(s.Write(b, 4), 0);
    EXPECT_EQ(s.Seek(0, 0), TBigFileStream::kInvalidPosition);
    EXPECT_EQ(s.GetPosition(), TBigFileStream::kInvalidPosition);
    EXPECT_EQ(s.GetSize(), TBigFileStream::kInvalidPosition);
  }
  EXPECT_FALSE(std::ifstream(dir.str() + "missing").good());
}

TEST(TBigFileStream, SeekMovesForwardFromEachOrigin) {
  TempDir dir;
  const std::string path = dir.str() + "f";
  WriteFile(path, "0123456789");
  TBigFileStream s(path, kFileModeReadWriteShareRead);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(s.Seek(4, 0), 4u);
  EXPECT_EQ(s.Seek(3, 1), 7u);
  EXPECT_EQ(s.Seek(0, 1), 7u);
  EXPECT_EQ(s.Seek(0, 2), 10u);
  // Past the end is allowed; a write there extends the file.
  EXPECT_EQ(s.Seek(5, 2), 15u);
  EXPECT_EQ(s.Write("x", 1), 1);
  EXPECT_EQ(s.GetSize(), 16u);
  // An unknown origin fails and leaves the position.
  EXPECT_EQ(s.Seek(1, 3), TBigFileStream::kInvalidPosition);
  EXPECT_EQ(s.GetPosition(), 16u);
  char b;
  EXPECT_EQ(s.Read(&b, 1), 0);  // at the end
  EXPECT_EQ(s.Read(&b, 0), 0);
  EXPECT_EQ(s.Read(&b, -5), 0);
  EXPECT_EQ(s.Write(&b, -5), 0);
}

TEST(TBigFileStream, PositionsBeyondTwoGigabytesOnASparseFile) {
  TempDir dir;
  const std::string path = dir.str() + "big";
  {
    TBigFileStream s(path, kFileModeCreate);
    ASSERT_TRUE(s.Truncate(3221225472u));  // 3 GB, sparse
  }
  TBigFileStream s(path, kFileModeReadWriteShareRead);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(s.SetPosition(3000000000u), 3000000000u);
  EXPECT_EQ(s.GetPosition(), 3000000000u);
  EXPECT_EQ(s.Write("Q", 1), 1);
  EXPECT_EQ(s.GetPosition(), 3000000001u);
  // GetSize leaves the position where it was.
  EXPECT_EQ(s.GetSize(), 3221225472u);
  EXPECT_EQ(s.GetPosition(), 3000000001u);
  // The byte really landed at 3,000,000,000.
  char b = 0;
  ASSERT_EQ(s.Handle().ReadAt(&b, 1, 3000000000), 1);
  EXPECT_EQ(b, 'Q');
  // A relative move across 2 GB is one forward move.
  EXPECT_EQ(s.SetPosition(1000), 1000u);
  EXPECT_EQ(s.Seek(2500000000u, 1), 2500001000u);
  EXPECT_EQ(s.Seek(0x7FFFFFFFu, 0), 0x7FFFFFFFu);
  EXPECT_EQ(s.Seek(0x80000000u, 0), 0x80000000u);
}

TEST(TBigFileStream, PositionThatDoesNotFitInThirtyTwoBitsIsRefused) {
  TempDir dir;
  const std::string path = dir.str() + "big";
  TBigFileStream s(path, kFileModeCreate);
  ASSERT_TRUE(s.Truncate(0xF0000000u));
  EXPECT_EQ(s.SetPosition(10), 10u);
  EXPECT_EQ(s.Seek(0x20000000u, 2), TBigFileStream::kInvalidPosition);
  EXPECT_EQ(s.GetPosition(), 10u);
  // The last addressable byte is 4 GB less one.
  EXPECT_EQ(s.Seek(0x0FFFFFFEu, 2), 0xFFFFFFFEu);
}

TEST(TBigFileStream, SizeOfFourGigabytesOrMoreIsNotWrappedAround) {
  TempDir dir;
  TBigFileStream s(dir.str() + "huge", kFileModeCreate);
  ASSERT_TRUE(s.Handle().Truncate(int64_t{5} << 30));
  EXPECT_EQ(s.GetSize(), TBigFileStream::kInvalidPosition);
  EXPECT_EQ(s.Size64(), int64_t{5} << 30);
}

TEST(TBigFileStream, CopyFromWithCountZeroCopiesTheWholeSourceFromItsStart) {
  TempDir dir;
  const std::string data = Pattern(70000);
  WriteFile(dir.str() + "src", data);
  TBigFileStream src(dir.str() + "src", kFileModeRead);
  TBigFileStream dst(dir.str() + "dst", kFileModeCreate);
  ASSERT_TRUE(src.IsOpen() && dst.IsOpen());
  ASSERT_EQ(dst.Write("HEAD", 4), 4);
  src.SetPosition(12345);
  double seconds = 0;
  EXPECT_EQ(dst.CopyFrom(src, 0, nullptr, true, seconds), 70000u);
  EXPECT_EQ(seconds, 0.0);
  EXPECT_EQ(ReadFile(dir.str() + "dst"), "HEAD" + data);
}

TEST(TBigFileStream, CopyFromPositionedSourceCopiesCountBytesInPieces) {
  TempDir dir;
  const std::string data = Pattern(150000);
  WriteFile(dir.str() + "src", data);
  TBigFileStream src(dir.str() + "src", kFileModeRead);
  TBigFileStream dst(dir.str() + "dst", kFileModeCreate);
  src.SetPosition(1000);
  RecordingThread thread(&src);
  double seconds = 1.0;
  EXPECT_EQ(dst.CopyFrom(src, 100000, &thread, true, seconds), 100000u);
  // Two checks per piece: before reading and after it, so the source stood
  // at the start of each piece and at its end: pieces of 61,440 and 38,560.
  EXPECT_EQ(thread.calls, 4);
  EXPECT_EQ(thread.positions,
            (std::vector<uint32_t>{1000, 1000 + 61440, 1000 + 61440, 1000 + 100000}));
  // The seconds waited are added to what the caller had.
  EXPECT_EQ(seconds, 2.0);
  EXPECT_EQ(ReadFile(dir.str() + "dst"), data.substr(1000, 100000));
  EXPECT_EQ(src.GetPosition(), 101000u);
}

TEST(TBigFileStream, CopyFromOfOneByteTakesOnePiece) {
  TempDir dir;
  WriteFile(dir.str() + "src", "xyz");
  TBigFileStream src(dir.str() + "src", kFileModeRead);
  TBigFileStream dst(dir.str() + "dst", kFileModeCreate);
  RecordingThread thread(&src);
  double seconds = 0;
  EXPECT_EQ(dst.CopyFrom(src, 1, &thread, true, seconds), 1u);
  EXPECT_EQ(thread.positions, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(ReadFile(dir.str() + "dst"), "x");
}

TEST(TBigFileStream, CopyFromStopsOnlyWhenAStopIsAllowed) {
  TempDir dir;
  const std::string data = Pattern(100000);
  WriteFile(dir.str() + "src", data);
  struct Case {
    const char* what;
    int terminate_at_call;  // 0: never; 1: already before the first piece
    bool stop_allowed;
    uint32_t result;
    size_t bytes_written;
  } cases[] = {
      {"terminated, stop allowed", 1, true, 0, 0},
      {"terminated, stop not allowed", 1, false, 100000, 100000},
      {"terminated after the first read", 2, true, 0, 0},
      {"terminated after the first piece", 3, true, 0, 61440},
      {"never terminated", 0, true, 100000, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBigFileStream src(dir.str() + "src", kFileModeRead);
    TBigFileStream dst(dir.str() + "dst", kFileModeCreate);
    RecordingThread thread(nullptr, c.terminate_at_call);
    double seconds = 0;
    EXPECT_EQ(dst.CopyFrom(src, 100000, &thread, c.stop_allowed, seconds), c.result);
    EXPECT_EQ(dst.GetSize(), c.bytes_written);
    EXPECT_EQ(ReadFile(dir.str() + "dst"), data.substr(0, c.bytes_written));
  }
}

TEST(TBigFileStream, CopyFromWithoutThreadNeverStops) {
  TempDir dir;
  WriteFile(dir.str() + "src", Pattern(200000));
  TBigFileStream src(dir.str() + "src", kFileModeRead);
  TBigFileStream dst(dir.str() + "dst", kFileModeCreate);
  double seconds = 0;
  EXPECT_EQ(dst.CopyFrom(src, 0, nullptr, true, seconds), 200000u);
  EXPECT_EQ(dst.GetSize(), 200000u);
}

TEST(TBigFileStream, CopyFromFailsInsteadOfWritingGarbage) {
  TempDir dir;
  WriteFile(dir.str() + "src", Pattern(100000));
  {
    // The source ends before Count bytes: the short piece is not written.
    TBigFileStream src(dir.str() + "src", kFileModeRead);
    TBigFileStream dst(dir.str() + "dst", kFileModeCreate);
    double seconds = 0;
    EXPECT_EQ(dst.CopyFrom(src, 150000, nullptr, true, seconds), 0u);
    EXPECT_EQ(dst.GetSize(), 61440u);
  }
  {
    // The target cannot be written.
    WriteFile(dir.str() + "ro", "");
    TBigFileStream src(dir.str() + "src", kFileModeRead);
    TBigFileStream dst(dir.str() + "ro", kFileModeRead);
    double seconds = 0;
    EXPECT_EQ(dst.CopyFrom(src, 0, nullptr, true, seconds), 0u);
  }
  {
    // An unopened source gives nothing to copy.
    TBigFileStream src(dir.str() + "missing", kFileModeRead);
    TBigFileStream dst(dir.str() + "dst2", kFileModeCreate);
    double seconds = 0;
    EXPECT_EQ(dst.CopyFrom(src, 0, nullptr, true, seconds), 0u);
    EXPECT_EQ(dst.CopyFrom(src, 10, nullptr, true, seconds), 0u);
    EXPECT_EQ(dst.GetSize(), 0u);
  }
  {
    // An empty source copies nothing and that is no error to stop on.
    WriteFile(dir.str() + "empty", "");
    TBigFileStream src(dir.str() + "empty", kFileModeRead);
    TBigFileStream dst(dir.str() + "dst3", kFileModeCreate);
    double seconds = 0;
    EXPECT_EQ(dst.CopyFrom(src, 0, nullptr, true, seconds), 0u);
  }
}

TEST(TBigFileStream, OwnsItsHandleAndMoves) {
  TempDir dir;
  TBigFileStream a(dir.str() + "f", kFileModeCreate);
  ASSERT_TRUE(a.IsOpen());
  const int fd = a.Handle().Fd();
  TBigFileStream b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  { TBigFileStream c(std::move(b)); }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(OpenFileByMode, OpensExistingFilesOnly) {
  TempDir dir;
  WriteFile(dir.str() + "f", "abc");
  platform::FileHandle h = OpenFileByMode(dir.str() + "f", kFileModeReadShared);
  ASSERT_TRUE(h.Valid());
  EXPECT_NE(fcntl(h.Fd(), F_GETFD) & FD_CLOEXEC, 0);
  // O_NONBLOCK was only for the open: a handle that writes blocks again (a
  // read-only one may keep it, which a regular file ignores), and what was
  // written reads back whole through the read-only handle.
  {
    platform::FileHandle w = OpenFileByMode(dir.str() + "f", kFileModeReadWriteShareRead);
    ASSERT_TRUE(w.Valid());
    EXPECT_EQ(fcntl(w.Fd(), F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(w.WriteAt("abcdef", 6, 0), 6);
  }
  char got[8] = {};
  EXPECT_EQ(h.ReadAt(got, sizeof got, 0), 6);
  EXPECT_EQ(std::string(got, 6), "abcdef");
  int err = 0;
  EXPECT_FALSE(OpenFileByMode(dir.str() + "g", kFileModeReadWriteShareRead, &err).Valid());
  EXPECT_EQ(err, ENOENT);
  // The create value is not an open-existing mode: its access bits are 3.
  EXPECT_FALSE(OpenFileByMode(dir.str() + "f", kFileModeCreate).Valid());
}
