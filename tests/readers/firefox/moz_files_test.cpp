// The profile files' range read: what it reads, and what a failure notes.
#include "readers/firefox/moz_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "test_support/temp_dir.h"

namespace {

TEST(MozFilesTest, ARangeReadThatFailsNotesTheFileAndTheSystemsError) {
  TempDir tmp;
  const std::string file = tmp.str() + "history.dat";
  std::ofstream(file) << "0123456789";
  const std::string fifo = tmp.str() + "fifo";
  // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the test
  // instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  std::string bytes;
  platform::IoError none;
  // Offset 2 and length 5 take bytes 2 to 6 of the ten.
  ASSERT_TRUE(mozfiles::ReadRange(file, 2, 5, bytes, &none));
  EXPECT_EQ(bytes, "23456");
  EXPECT_FALSE(none.Known());

  struct Row {
    std::string path;
    int error;
  };
  for (const Row& row : {Row{tmp.str() + "missing.dat", ENOENT}, Row{tmp.str(), EISDIR},
                         Row{fifo, EINVAL}, Row{file + "/below", ENOTDIR}}) {
    SCOPED_TRACE(row.path);
    platform::IoError failure;
    EXPECT_FALSE(mozfiles::ReadRange(row.path, 0, 4, bytes, &failure));
    // On the first row bytes still holds 23456 from the read above, so this shows that a failed
    // read empties the caller's buffer.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(failure.Errno, row.error);
    EXPECT_EQ(failure.Path, row.path);
  }
}

}  // namespace
