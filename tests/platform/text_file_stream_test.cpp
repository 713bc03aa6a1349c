/*
 * Bytes go onto disk raw through the binary helpers, pass once through the class under test, and
 * are compared on the other side. CR LF folds to LF on reading and LF grows to CR LF on writing.
 * The two directions are checked separately, so a fault in one cannot hide one in the other.
 */
#include "platform/text_file_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "test_support/temp_dir.h"

namespace {

using platform::TextFileReader;
using platform::TextFileWriter;

std::string ReadAllText(const std::string& path) {
  TextFileReader in(path);
  std::string got;
  // An int holds c so that kEnd stays distinct from the byte 0xFF, which one case below reads as
  // data.
  for (int c; (c = in.Get()) != TextFileReader::kEnd;) got.push_back(static_cast<char>(c));
  EXPECT_TRUE(in.AtEnd());
  return got;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes it
  // before a test opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TextFileReader, DeliversTextModeBytes) {
  // "\x1a" is split from "cd" because a hex escape would otherwise take in those letters.
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  } cases[] = {
      {"CR LF becomes LF", "a\r\nb\r\n", "a\nb\n"},
      {"lone CR and LF stay", "a\rb\nc\r", "a\rb\nc\r"},
      {"CR CR LF", "a\r\r\nb", "a\r\nb"},
      {"Ctrl-Z ends the input",
       std::string("ab\x1a"
                   "cd",
                   5),
       "ab"},
      {"8-bit bytes pass", "\xe9\xff\x80", "\xe9\xff\x80"},
      {"empty file", "", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteBytes(dir.str() + "f", c.file);
    EXPECT_EQ(ReadAllText(dir.str() + "f"), c.text) << c.name;
  }
}

TEST(TextFileReader, PairsCrLfAcrossTheReadBuffer) {
  TempDir dir;
  // Counting in blocks of 65536 bytes, 65535 leaves the CR last in one block and its LF first in
  // the next.
  for (size_t at : {65535u, 65536u, 65534u, 131071u}) {
    std::string file(at, 'x');
    file += "\r\nyz";
    WriteBytes(dir.str() + "f", file);
    std::string expected(at, 'x');
    expected += "\nyz";
    EXPECT_EQ(ReadAllText(dir.str() + "f"), expected) << at;
  }
}

TEST(TextFileReader, UngetGivesTheByteBackOnce) {
  TempDir dir;
  WriteBytes(dir.str() + "f", "ab");
  TextFileReader in(dir.str() + "f");
  EXPECT_EQ(in.Get(), 'a');
  in.Unget('a');
  EXPECT_EQ(in.Get(), 'a');
  EXPECT_EQ(in.Get(), 'b');
  EXPECT_FALSE(in.AtEnd()) << "as feof: only a read that meets the end sets it";
  EXPECT_EQ(in.Get(), TextFileReader::kEnd);
  EXPECT_TRUE(in.AtEnd());
  in.Unget('b');
  EXPECT_FALSE(in.AtEnd());
  EXPECT_EQ(in.Get(), 'b');
  // The end met earlier counts again as soon as the returned byte is taken.
  EXPECT_TRUE(in.AtEnd());
}

TEST(TextFileReader, AMissingFileIsAnEmptyInput) {
  TempDir dir;
  TextFileReader in(dir.str() + "missing");
  EXPECT_FALSE(in.IsOpen());
  EXPECT_EQ(in.Get(), TextFileReader::kEnd);
  EXPECT_TRUE(in.AtEnd());
}

TEST(TextFileWriter, WritesLineFeedsAsCrLfAndTruncates) {
  TempDir dir;
  // The old content is longer than the 100004 bytes expected, so leftover 'z' bytes would show a
  // missing truncation.
  WriteBytes(dir.str() + "out", std::string(200000, 'z'));
  TextFileWriter out(dir.str() + "out");
  ASSERT_TRUE(out.IsOpen());
  std::string big(100000, 'a');
  big += "\n";
  out.Write(big.data(), big.size());
  out.Put('\r');
  out.Put('b');
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadBytes(dir.str() + "out"), std::string(100000, 'a') + "\r\n\rb");
}

TEST(TextFileWriter, AnOutputThatCannotBeCreatedDiscardsWhatItIsGiven) {
  TempDir dir;
  TextFileWriter out(dir.str() + "no/such/folder/out");
  EXPECT_FALSE(out.IsOpen());
  out.Put('a');
  EXPECT_TRUE(out.Failed());
  EXPECT_FALSE(out.Close());
}

}  // namespace
