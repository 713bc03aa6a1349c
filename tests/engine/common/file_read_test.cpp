/*
 * Checks the two ways a whole file is brought into memory: as a string, and as the content of a
 * memory stream. The tests use real files in temporary folders plus paths that fail in known ways,
 * and read the log back to see what was recorded. The two treat trouble differently: loading a
 * stream raises when the file cannot be opened, while reading to a string turns that into false
 * and a log line. A read error after a successful open raises in neither.
 */
#include "engine/common/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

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

// A configuration whose log is switched on and writes into a test folder.
class LoggingConf : public TIndxConfBase {
 public:
  explicit LoggingConf(const std::string& folder) {
    Log.SetFolder(folder);
    Log.SetEnabled(true);
  }
  std::string LogText() { return ReadFile(Log.FileName()); }
};

}  // namespace

TEST(ReadFileToString, ReadsEveryByteOfAFile) {
  TempDir dir;
  // The length is given because the bytes include a zero, at which a plain C string would end: 6 +
  // 2 + 1 + 2 + 4 = 15.
  const std::string data("line 1\r\n\0\xff\xfe end", 15);
  WriteFile(dir.str() + "f", data);
  std::string text = "previous";
  EXPECT_TRUE(ReadFileToString(nullptr, dir.str() + "f", nullptr, text));
  EXPECT_EQ(text, data);
}

TEST(ReadFileToString, EmptyFileGivesTrueAndEmptyText) {
  TempDir dir;
  WriteFile(dir.str() + "empty", "");
  std::string text = "previous";
  EXPECT_TRUE(ReadFileToString(nullptr, dir.str() + "empty", nullptr, text));
  EXPECT_EQ(text, "");
}

TEST(ReadFileToString, GivenStreamIsUsedInsteadOfTheFile) {
  TMemoryStream stream(std::string("from\0stream", 11));
  // Position 6 lies past the zero byte, yet all 11 bytes must come back, and the position must
  // still be 6 afterwards.
  stream.SetPosition(6);
  std::string text;
  EXPECT_TRUE(ReadFileToString(nullptr, "/no/such/file", &stream, text));
  EXPECT_EQ(text, std::string("from\0stream", 11));
  EXPECT_EQ(stream.GetPosition(), 6);
}

TEST(ReadFileToString, FailuresGiveFalseKeepTextAndAreLogged) {
  TempDir dir;
  TempDir logs;
  ASSERT_EQ(mkfifo((dir.str() + "fifo").c_str(), 0600), 0);
  // A FIFO is refused as a file that may not be read.
  const struct {
    std::string path;
    int error;
  } cases[] = {{dir.str() + "missing", ENOENT}, {dir.str() + "fifo", EACCES}, {dir.str(), EISDIR}};
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    std::string text = "unchanged";
    // The first call has no configuration, so failing must work with nowhere to log; the second,
    // with a log, must fail the same way.
    EXPECT_FALSE(ReadFileToString(nullptr, path, nullptr, text));
    EXPECT_EQ(text, "unchanged");
    LoggingConf conf(logs.str());
    EXPECT_FALSE(ReadFileToString(&conf, path, nullptr, text));
    // The line keeps the text of the exception that ended the read, which
    // names the file and the system's error.
    EXPECT_NE(
        conf.LogText().find("Exception ReadFileToString filename=" + path + ": Cannot open file " +
                            path + ": " + std::strerror(error) + "\r\n"),
        std::string::npos)
        << conf.LogText();
  }
}

TEST(MyLoadFromFile, ReplacesTheStreamContentAtPositionZero) {
  TempDir dir;
  WriteFile(dir.str() + "f", std::string("abc\0def", 7));
  // Longer than the 7 new bytes, so a tail left from the old content would show.
  TMemoryStream stream(std::string("a much longer previous content"));
  stream.SetPosition(10);
  MyLoadFromFile(nullptr, stream, dir.str() + "f");
  EXPECT_EQ(stream.View(), std::string("abc\0def", 7));
  EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(MyLoadFromFile, FileThatCannotBeOpenedRaisesAndLeavesTheStream) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.str() + "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir.str() + "missing", dir.str() + "fifo", dir.str()}) {
    SCOPED_TRACE(path);
    TMemoryStream stream(std::string("kept"));
    EXPECT_THROW(MyLoadFromFile(nullptr, stream, path), EFOpenError);
    EXPECT_EQ(stream.View(), "kept");
  }
  // The loop above proves the throw; this part reads the system error number the exception
  // carries.
  try {
    TMemoryStream stream;
    MyLoadFromFile(nullptr, stream, dir.str() + "missing");
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Errno(), ENOENT);
  }
}

TEST(MyLoadFromFile, ReadErrorAfterOpeningIsLoggedNotRaised) {
  // The process's own memory file opens as a regular file, but reading at
  // address 0 fails.
  const std::string path = "/proc/self/mem";
  TempDir logs;
  LoggingConf conf(logs.str());
  TMemoryStream stream(std::string("old"));
  EXPECT_NO_THROW(MyLoadFromFile(&conf, stream, path));
  // Unlike a failed open, which leaves the stream as it was, a failed read leaves it empty.
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_NE(conf.LogText().find("Exception MyLoadFromFile filename=" + path + ": " +
                                std::strerror(EIO) + "\r\n"),
            std::string::npos)
      << conf.LogText();
  // ReadFileToString takes what was loaded.
  std::string text = "previous";
  EXPECT_TRUE(ReadFileToString(&conf, path, nullptr, text));
  EXPECT_EQ(text, "");
}
