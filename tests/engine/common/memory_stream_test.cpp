/*
 * Drives an in-memory byte stream whose reads, writes and seeks share one position. The cases set
 * up content, move the position, act, and then check returned counts, content and position against
 * each other. The later ones copy between two streams and go through files in a temporary folder,
 * where a load replaces what the stream held.
 */
#include "engine/common/memory_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "test_support/temp_dir.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(TMemoryStream, WriteThenReadBackWithZeroBytes) {
  TMemoryStream s;
  // The explicit length keeps the embedded zero bytes; without it the string would stop after "a".
  const std::string data("a\0b\0c", 5);
  EXPECT_EQ(s.Write(data), 5);
  EXPECT_EQ(s.GetPosition(), 5);
  EXPECT_EQ(s.GetSize(), 5);
  EXPECT_EQ(s.View(), data);
  s.SetPosition(1);
  char b[10];
  EXPECT_EQ(s.Read(b, 10), 4);
  EXPECT_EQ(std::string(b, 4), data.substr(1));
  EXPECT_EQ(s.Read(b, 10), 0);
  EXPECT_EQ(s.Read(b, 0), 0);
  EXPECT_EQ(s.Read(b, -1), 0);
  EXPECT_EQ(s.Write(b, -1), 0);
}

TEST(TMemoryStream, OverwriteInsideAndWriteBeyondTheEndFillsZeros) {
  TMemoryStream s(std::string("hello"));
  s.SetPosition(1);
  s.Write("EL");
  EXPECT_EQ(s.View(), "hELlo");
  // Position 8 is three past the end at 5, so the write below fills bytes 5 to 7 with zeros and
  // lands at 8, for a size of 9.
  s.SetPosition(8);
  // Reading beyond the end gives nothing and moves nothing.
  char b;
  EXPECT_EQ(s.Read(&b, 1), 0);
  EXPECT_EQ(s.GetPosition(), 8);
  s.Write("!");
  EXPECT_EQ(s.View(), std::string("hELlo\0\0\0!", 9));
}

TEST(TMemoryStream, SeekFromEachOriginAndRefusesNegativePositions) {
  TMemoryStream s(std::string("0123456789"));
  EXPECT_EQ(s.Seek(3, 0), 3);
  EXPECT_EQ(s.Seek(2, 1), 5);
  EXPECT_EQ(s.Seek(-1, 1), 4);
  EXPECT_EQ(s.Seek(-2, 2), 8);
  EXPECT_EQ(s.Seek(5, 2), 15);
  // 15 - 16 lies before the start: the call returns -1 and the position stays at 15.
  EXPECT_EQ(s.Seek(-16, 1), -1);
  EXPECT_EQ(s.GetPosition(), 15);
  EXPECT_EQ(s.Seek(0, 7), -1);
  // Unlike Seek, SetPosition turns a negative value into 0 instead of refusing it.
  s.SetPosition(-3);
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST(TMemoryStream, SetSizeTruncatesOrExtendsAndKeepsThePositionInside) {
  TMemoryStream s(std::string("abcdef"));
  s.SetPosition(5);
  s.SetSize(3);
  EXPECT_EQ(s.View(), "abc");
  EXPECT_EQ(s.GetPosition(), 3);
  // Growing again gives zeros, not the old "de", and leaves the position at 3.
  s.SetSize(5);
  EXPECT_EQ(s.View(), std::string("abc\0\0", 5));
  EXPECT_EQ(s.GetPosition(), 3);
  // A negative size counts as 0.
  s.SetSize(-4);
  EXPECT_EQ(s.GetSize(), 0);
  s.Write("xy");
  s.Clear();
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST(TMemoryStream, AssignAndTakeBytes) {
  TMemoryStream s;
  s.Write("junk");
  s.Assign("fresh");
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(std::string(s.Memory(), static_cast<size_t>(s.GetSize())), "fresh");
  EXPECT_EQ(s.TakeBytes(), "fresh");
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPosition(), 0);
}

TEST(TMemoryStream, CopyFromCountOrWholeSource) {
  TMemoryStream src(std::string("0123456789"));
  TMemoryStream dst;
  src.SetPosition(4);
  EXPECT_EQ(dst.CopyFrom(src, 3), 3);
  EXPECT_EQ(dst.View(), "456");
  EXPECT_EQ(src.GetPosition(), 7);
  // More than the source has left: what there is.
  EXPECT_EQ(dst.CopyFrom(src, 100), 3);
  EXPECT_EQ(dst.View(), "456789");
  // Count 0: the whole source from its start, whatever its position.
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);
  EXPECT_EQ(dst.View(), "4567890123456789");
  // With itself as the source nothing is copied, though count 0 otherwise means the whole source.
  EXPECT_EQ(dst.CopyFrom(dst, 0), 0);
}

TEST(TMemoryStream, LoadFromFileAndSaveToFile) {
  TempDir dir;
  const std::string path = dir.str() + "f";
  TMemoryStream out(std::string("bytes\0\xff", 7));
  ASSERT_TRUE(out.SaveToFile(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(path), out.View());

  TMemoryStream in;
  in.Write("previous content");
  ASSERT_TRUE(in.LoadFromFile(path));
  EXPECT_EQ(in.View(), out.View());
  EXPECT_EQ(in.GetPosition(), 0);
}

TEST(TMemoryStream, LoadFromFileRefusesWhatIsNoRegularFile) {
  TempDir dir;
  // A plain open of a FIFO for reading waits for a writer, so a load that did not rule this out
  // would hang the test.
  ASSERT_EQ(mkfifo((dir.str() + "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.str() + "missing", dir.str() + "fifo", dir.str()}) {
    SCOPED_TRACE(path);
    TMemoryStream s(std::string("old"));
    EXPECT_FALSE(s.LoadFromFile(path));
    // A refused load still drops the old content.
    EXPECT_EQ(s.GetSize(), 0);
  }
  EXPECT_FALSE(TMemoryStream().SaveToFile(dir.str() + "no/such/folder"));
}
