/*
 * Checks an owner of a POSIX file descriptor on real files and pipes. Open returns a handle that
 * may be invalid, and the calls tried on an invalid handle report -1 or false. Read keeps going
 * until the count or the end is reached, while ReadOnce makes a single read. ReadAt and WriteAt
 * work at a given offset and leave alone the position that Read, Write and Seek share.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "test_support/temp_dir.h"

using platform::FileHandle;

TEST(FileHandle, CreatedFileIsPrivateAndCloseOnExec) {
  TempDir dir;
  const std::string path = dir.str() + "f";
  FileHandle h = FileHandle::Open(path, O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_TRUE(h.Valid());
  // Open was given neither a mode nor O_CLOEXEC, so both come from FileHandle: mode 0600, and a
  // descriptor that programs started through exec do not inherit.
  EXPECT_NE(fcntl(h.Fd(), F_GETFD) & FD_CLOEXEC, 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileHandle, OpenFailureGivesErrnoAndInvalidHandle) {
  TempDir dir;
  int err = 0;
  FileHandle h = FileHandle::Open(dir.str() + "missing", O_RDONLY, 0600, &err);
  EXPECT_FALSE(h.Valid());
  EXPECT_EQ(err, ENOENT);
  char b[4];
  EXPECT_EQ(h.Read(b, sizeof b), -1);
  EXPECT_EQ(h.Write(b, sizeof b), -1);
  EXPECT_EQ(h.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(h.Size(), -1);
  EXPECT_FALSE(h.Truncate(10));
}

TEST(FileHandle, WriteSeekReadRoundTrip) {
  TempDir dir;
  FileHandle h = FileHandle::Open(dir.str() + "f", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_TRUE(h.Valid());
  // The length is given because the data has a zero byte; without it the string would stop after
  // abc.
  const std::string data("abc\0def", 7);
  EXPECT_EQ(h.Write(data.data(), data.size()), 7);
  EXPECT_EQ(h.Position(), 7);
  EXPECT_EQ(h.Size(), 7);
  EXPECT_EQ(h.Seek(2, SEEK_SET), 2);
  std::string back(10, 'x');
  // A read past the end gives what is there.
  EXPECT_EQ(h.Read(back.data(), back.size()), 5);
  EXPECT_EQ(back.substr(0, 5), data.substr(2));
  EXPECT_EQ(h.Read(back.data(), back.size()), 0);
  EXPECT_EQ(h.Seek(-1, SEEK_END), 6);
  // A negative position is refused and the position stays.
  EXPECT_EQ(h.Seek(-100, SEEK_CUR), -1);
  EXPECT_EQ(h.Position(), 6);
}

TEST(FileHandle, PositionalIoLeavesPositionAlone) {
  TempDir dir;
  FileHandle h = FileHandle::Open(dir.str() + "f", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_TRUE(h.Valid());
  EXPECT_EQ(h.WriteAt("xyz", 3, 10), 3);
  EXPECT_EQ(h.Position(), 0);
  // 3 bytes at offset 10 end at 13, though the position is still 0.
  EXPECT_EQ(h.Size(), 13);
  char b[3];
  EXPECT_EQ(h.ReadAt(b, 3, 10), 3);
  EXPECT_EQ(std::string(b, 3), "xyz");
  // The gap reads as zeros.
  EXPECT_EQ(h.ReadAt(b, 1, 5), 1);
  EXPECT_EQ(b[0], '\0');
}

TEST(FileHandle, ReadLoopsOverShortTransfersUntilCountOrEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FileHandle reader(fds[0]);
  std::thread writer([w = fds[1]] {
    // Three separate writes: a single read(2) would see only the first.
    for (const char* part : {"one-", "two-", "three"}) {
      ASSERT_GT(write(w, part, std::char_traits<char>::length(part)), 0);
      std::this_thread::yield();
    }
    // Read asks for 100 bytes and gets 13, so it returns when the write end is closed; without
    // this close it would wait for ever.
    close(w);
  });
  std::string buf(100, '\0');
  const int64_t n = reader.Read(buf.data(), buf.size());
  // Joined before the ASSERT, because a failing ASSERT returns at once and destroying a thread
  // that can still be joined ends the program.
  writer.join();
  ASSERT_EQ(n, 13);
  EXPECT_EQ(buf.substr(0, 13), "one-two-three");
}

TEST(FileHandle, ReadOnceGivesWhatOneReadGives) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FileHandle reader(fds[0]);
  FileHandle writer(fds[1]);
  // The writer stays open: the looping Read would wait for more, one read
  // returns the four bytes that are there.
  ASSERT_EQ(writer.Write("one-", 4), 4);
  std::string buf(100, '\0');
  EXPECT_EQ(reader.ReadOnce(buf.data(), buf.size()), 4);
  EXPECT_EQ(buf.substr(0, 4), "one-");
  writer.Close();
  // 0 means the end of the stream and -1 an invalid handle, so a caller can tell them apart.
  EXPECT_EQ(reader.ReadOnce(buf.data(), buf.size()), 0);
  reader.Close();
  EXPECT_EQ(reader.ReadOnce(buf.data(), buf.size()), -1);
}

TEST(FileHandle, TruncateMakesSparseSizeWithoutWriting) {
  TempDir dir;
  FileHandle h = FileHandle::Open(dir.str() + "big", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_TRUE(h.Valid());
  const int64_t five_gb = int64_t{5} << 30;
  ASSERT_TRUE(h.Truncate(five_gb));
  EXPECT_EQ(h.Size(), five_gb);
  EXPECT_EQ(h.Seek(0, SEEK_END), five_gb);
  ASSERT_TRUE(h.Truncate(3));
  EXPECT_EQ(h.Size(), 3);
}

TEST(FileHandle, MoveTransfersOwnershipAndCloseIsIdempotent) {
  TempDir dir;
  FileHandle a = FileHandle::Open(dir.str() + "f", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_TRUE(a.Valid());
  const int fd = a.Fd();
  FileHandle b(std::move(a));
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(b.Fd(), fd);
  FileHandle c;
  c = std::move(b);
  EXPECT_EQ(c.Fd(), fd);
  c.Close();
  // A second close of the same number could hit a descriptor opened elsewhere in between, so the
  // handle must forget it at the first Close.
  c.Close();
  EXPECT_FALSE(c.Valid());
  // The descriptor really was closed.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(FileHandle, ReadToEndAppendsTheRestOfTheFile) {
  TempDir dir;
  FileHandle h = FileHandle::Open(dir.str() + "f", O_RDWR | O_CREAT | O_TRUNC);
  ASSERT_TRUE(h.Valid());
  const std::string data(200000, 'z');
  ASSERT_EQ(h.Write(data.data(), data.size()), 200000);
  ASSERT_EQ(h.Seek(100, SEEK_SET), 100);
  // Reading starts at offset 100 and appends after "pre", so the result has 3 + 199900 characters.
  std::string out = "pre";
  EXPECT_TRUE(h.ReadToEnd(out));
  EXPECT_EQ(out, "pre" + data.substr(100));
  FileHandle invalid;
  EXPECT_FALSE(invalid.ReadToEnd(out));
}
