/*
 * Checks how names from a store's folder list are matched to files on disk. FindStoreFile is tried
 * directly on names that differ in case or encoding or are not plain file names; a short walk with
 * TMyOE then shows the same conversion from eight-bit text to UTF-8 in the folder name and message
 * fields.
 */
#include "readers/oe/store_file_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "readers/oe/my_oe.h"
#include "test_support/dbx_builder.h"
#include "test_support/temp_dir.h"

TEST(FindStoreFile, FindsTheFileWhateverTheCaseOfItsName) {
  TempDir dir;
  for (const char* name : {"Folders.dbx", "INBOX.DBX", "Sent Items.dbx", "Entw\xc3\xbcrfe.dbx"})
    std::ofstream(dir.str() + name) << "x";
  // A directory is no store file, even when its name matches.
  std::filesystem::create_directory(dir.str() + "folder.dbx");
  struct Case {
    const char* name;
    const char* found;
  } cases[] = {
      {"folders.dbx", "Folders.dbx"},
      {"Inbox.dbx", "INBOX.DBX"},
      {"Sent Items.dbx", "Sent Items.dbx"},
      {"sent items.DBX", "Sent Items.dbx"},
      {"entw\xfcrfe.dbx", "Entw\xc3\xbcrfe.dbx"},
      {"folder.dbx", ""},
      {"missing.dbx", ""},
      {"", ""},
      {"../INBOX.DBX", ""},
      {"..", ""},
      {"sub\\INBOX.DBX", ""},
  };
  // An empty found means that FindStoreFile must return an empty path.
  for (const Case& c : cases)
    EXPECT_EQ(FindStoreFile(dir.str(), c.name), *c.found ? dir.str() + c.found : std::string())
        << c.name;
}

TEST(FindStoreFile, EightBitStoreTextsBecomeUtf8) {
  TempDir store;
  DbxBuilder::Folders({{1, "Entw\xfcrfe", "Entw\xfcrfe.dbx"}}).Save(store.str() + "folders.dbx");
  // The literal is split because "\xdfe" would be read as a single hex number.
  DbxBuilder::Messages({{"Gr\xfc\xdf"
                         "e",
                         "J\xf6rg", "j@x", "\xc5sa", 0, 0, "Subject: x\r\n\r\nbody\r\n"}})
      .Save(store.str() + "Entw\xc3\xbcrfe.dbx");
  TMyOE oe([&] { return store.str(); });
  TMyMessage msg;
  ASSERT_TRUE(oe.Start(msg, false));
  EXPECT_EQ(msg.FolderName, "Entw\xc3\xbcrfe");
  EXPECT_EQ(msg.Subject,
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(msg.FromName, "J\xc3\xb6rg");
  EXPECT_EQ(msg.ToList, "\xc3\x85sa");
}
