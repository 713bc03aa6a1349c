/*
 * Checks how a folder path becomes a normalised key, how that key is hashed into an id, and how
 * the ids of the levels from the root down form a chain. The chain tests pass in lists that are
 * empty, partly filled or already full, because the function extends what the caller holds.
 */
#include "engine/common/folder_key.h"

#include <gtest/gtest.h>

#include "engine/common/crc_32.h"

namespace {

// Rebuilds the id from tag, colon and key text without the tested functions; the key must already
// carry its slashes.
int32_t Expected(const std::string& key) {
  return StringCrc32Signed("gfiledir1983:" + key);
}

TEST(FolderKeyTest, KeyTextHasOneLeadingAndOneTrailingSlashAndKeepsCase) {
  struct Case {
    const char* folder;
    const char* key;
  } cases[] = {
      {"/", "/"},
      {"/home/u", "/home/u/"},
      {"/home/u/", "/home/u/"},
      {"//srv/share", "/srv/share/"},
      {"/Docs/", "/Docs/"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderKeyText(c.folder), c.key) << c.folder;
  EXPECT_EQ(FolderId("/docs"), Expected("/docs/"));
  EXPECT_EQ(FolderId("/docs/"), FolderId("//docs"));
  EXPECT_NE(FolderId("/Docs/"), FolderId("/docs/"));
  EXPECT_EQ(FolderLevelCount("/"), 1);
  // The root counts as a level: /, /home/ and /home/u/ make 3.
  EXPECT_EQ(FolderLevelCount("/home/u"), 3);
}

TEST(FolderKeyTest, ChainStartsAtTheRootAndOnlyAppendsMissingLevels) {
  std::vector<int32_t> ids;
  GetDirIds("/docs/a/b/", ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{Expected("/"), Expected("/docs/"), Expected("/docs/a/"),
                                       Expected("/docs/a/b/")}));

  // A walker holding "/docs/" that enters "/docs/a/" appends one id.
  std::vector<int32_t> walker;
  GetDirIds("/docs/", walker);
  ASSERT_EQ(walker.size(), 2u);
  GetDirIds("/docs/a", walker);
  EXPECT_EQ(walker,
            (std::vector<int32_t>{Expected("/"), Expected("/docs/"), Expected("/docs/a/")}));

  // Already as long as the chain: left alone.
  std::vector<int32_t> full = ids;
  // Two ids would do for /docs/, but the list holds four: the extra ones are not cut off.
  GetDirIds("/docs/", full);
  EXPECT_EQ(full, ids);

  // An archive entry's folder below the archive's own folder chain.
  std::vector<int32_t> entry{Expected("/")};
  GetDirIds("/z.zip/dir", entry);
  EXPECT_EQ(entry,
            (std::vector<int32_t>{Expected("/"), Expected("/z.zip/"), Expected("/z.zip/dir/")}));

  std::vector<int32_t> none;
  GetDirIds("", none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
