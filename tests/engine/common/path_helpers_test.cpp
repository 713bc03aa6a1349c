#include "engine/common/path_helpers.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathHelpers, AddTrailingBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"/", "/"}, {"/home/a", "/home/a/"}, {"/home/a/", "/home/a/"}, {"rel", "rel/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AddTrailingBackslash(c.in), c.out);
  }
}

TEST(PathHelpers, LowerFileExt) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"X.TXT", ".txt"},
      {"/a/b/report.Final.DOC", ".doc"},
      {"/A.B/README", ""},  // the only dot is in a folder name
      {"README", ""},
      {"/a/.bashrc", ".bashrc"},
      {"/a/name.", "."},
      {"", ""},
      {"/a/FILE.\xC3\x84XT", ".\xC3\x84xt"},  // only ASCII letters are lowered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(LowerFileExt(c.in), c.out);
  }
}

TEST(PathHelpers, ExtractFileNameAndDir) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
  } cases[] = {
      {"file.txt", "file.txt", ""},
      {"/home/u/file.txt", "file.txt", "/home/u"},
      {"/home/u/", "", "/home/u"},
      {"/file.txt", "file.txt", "/"},  // the root stays absolute
      {"/", "", "/"},
      {"", "", ""},
      {"a/b", "b", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MyExtractFileName(c.path), c.name);
    EXPECT_EQ(MyExtractFileDir(c.path), c.dir);
  }
}

TEST(PathHelpers, ExpandLongPathNameIsTheIdentity) {
  for (const char* p : {"", "/home/u/PROGRA~1/x", "/no/such/path", "rel~ative"})
    EXPECT_EQ(ExpandLongPathName(p), p);
}

TEST(PathHelpers, StrToShortStr32KeepsAtMost32BytesAndWholeCharacters) {
  std::string dest = "previous";
  StrToShortStr32("short", dest);
  EXPECT_EQ(dest, "short");
  const std::string ascii(40, 'a');
  EXPECT_EQ(StrToShortStr32(ascii), std::string(32, 'a'));
  EXPECT_EQ(StrToShortStr32(std::string(32, 'b')), std::string(32, 'b'));
  // 31 ASCII bytes then a two-byte character: it would end at byte 33, so it
  // is left out rather than split.
  const std::string split = std::string(31, 'c') + "\xC3\xA9" + "tail";
  EXPECT_EQ(StrToShortStr32(split), std::string(31, 'c'));
  // 30 ASCII bytes then the same character fits exactly.
  const std::string fits = std::string(30, 'c') + "\xC3\xA9" + "tail";
  EXPECT_EQ(StrToShortStr32(fits), std::string(30, 'c') + "\xC3\xA9");
  EXPECT_EQ(StrToShortStr32(""), "");
}

TEST(PathHelpers, SmallValueHelpers) {
  TIntPair pair{7, 8};
  SetIntPair(pair, -1, 2147483647);
  EXPECT_EQ(pair, (TIntPair{-1, 2147483647}));
  // Unsigned comparison: 0xFFFFFFFF is the largest value, not -1.
  EXPECT_EQ(MinUnsigned(0xFFFFFFFFu, 1u), 1u);
  EXPECT_EQ(MinUnsigned(5u, 5u), 5u);
  EXPECT_EQ(MinUnsigned(0u, 3000000000u), 0u);
  EXPECT_EQ(DateToDouble(25569.75), 25569.75);
}
