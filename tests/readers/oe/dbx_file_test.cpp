/*
 * Builds small dbx files in memory with DbxBuilder, saves them to a temporary folder and reads
 * them back through TDbxFile. The builder returns the file offset of each item, node and text
 * block, and the tests use these offsets both to link the pieces and to patch single 32-bit
 * fields. Reading items starts from the root and the item count, so those are set before saving;
 * message text is read straight from the offset of its first block. Intact files fix the order of
 * the walk and the field ids, while damaged ones must lose no more than the damaged part, with the
 * log read back through LoggingConf.
 */
#include "readers/oe/dbx_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "readers/oe/oe_test_support.h"
#include "test_support/dbx_builder.h"
#include "test_support/temp_dir.h"

namespace {

using B = DbxBuilder;

// A folder item named by its index.
int32_t FolderItem(DbxBuilder& b, int32_t index) {
  // Id 0x80 carries the folder index in the entry itself; 0x02 is the folder name and 0x03 its
  // file name. The file name is needed, because a folder item with neither id 3 nor id 6 is not
  // kept.
  return b.AddItem({B::Direct(0x80, static_cast<uint32_t>(index)),
                    B::Text(0x02, "f" + std::to_string(index)),
                    B::Text(0x03, "f" + std::to_string(index) + ".dbx")});
}

// Saves the builder as it is now and gives the folder indexes in the order they were read, so a
// test can patch and load again under another name. A file that does not open gives -999, which
// cannot be mistaken for an empty list. The result of LoadFolders is not passed on, since damaged
// files are judged by their items.
std::vector<int32_t> LoadIndexes(const DbxBuilder& b, const std::string& path,
                                 TIndxConfBase* conf = nullptr) {
  b.Save(path);
  TDbxFile file(conf);
  std::vector<int32_t> out;
  if (!file.Open(path)) return {-999};
  std::vector<Toe5_FolderInfo> list;
  file.LoadFolders(list);
  for (const Toe5_FolderInfo& f : list) out.push_back(f.FolderIndex);
  return out;
}

}  // namespace

TEST(DbxTree, WalksLinkedNodeThenChildThenEntriesWithTheirChildren) {
  TempDir dir;
  DbxBuilder b;
  const int32_t linked = b.AddNode({{FolderItem(b, 1), 0}});
  const int32_t child = b.AddNode({{FolderItem(b, 2), 0}});
  const int32_t entry_child = b.AddNode({{FolderItem(b, 4), 0}});
  // The item numbers are the expected visiting order: the linked node holds 1, the child node 2,
  // then come the root's own entries, 3 followed by its child's 4, and last 5. AddNode takes the
  // child before the linked node, the reverse of the walk.
  const int32_t root =
      b.AddNode({{FolderItem(b, 3), entry_child}, {FolderItem(b, 5), 0}}, child, linked);
  b.SetRoot(root);
  b.SetItemCount(5);
  EXPECT_EQ(LoadIndexes(b, dir.str() + "f.dbx"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(DbxTree, EntryCountIsReadFromBitsEightToThirtyOne) {
  TempDir dir;
  DbxBuilder b;
  std::vector<DbxBuilder::Entry> five;
  for (int i = 1; i <= 5; ++i) five.push_back({FolderItem(b, i), 0});
  // The last argument fills the low byte of the count field, which is not part of the count: the
  // field reads 0x52A, and shifted right by 8 bits that is 5.
  const int32_t node = b.AddNode(five, 0, 0, 0x2A);
  b.SetRoot(node);
  b.SetItemCount(5);
  EXPECT_EQ(LoadIndexes(b, dir.str() + "a.dbx"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // The four count bytes 2A 00 00 00: no entries.
  b.Patch32(node + 16, 0x2A);
  EXPECT_TRUE(LoadIndexes(b, dir.str() + "b.dbx").empty());
}

TEST(DbxTree, LinksBackToWalkedNodesAreNotWalkedAgain) {
  TempDir dir;
  DbxBuilder b;
  const int32_t a = b.AddNode({{FolderItem(b, 1), 0}});
  // Nodes are entered once, so the walk ends although every link here leads back. From the first
  // node the link to itself is skipped and the child is entered; there both links back are skipped
  // and item 2 is taken, then the first node's own item 1 follows.
  const int32_t c = b.AddNode({{FolderItem(b, 2), a}}, a, a);
  // The first node links to the second and back to itself.
  b.Patch32(a + 8, static_cast<uint32_t>(c));
  b.Patch32(a + 12, static_cast<uint32_t>(a));
  b.Patch32(a + 24 + 4, static_cast<uint32_t>(c));
  b.SetRoot(a);
  b.SetItemCount(2);
  EXPECT_EQ(LoadIndexes(b, dir.str() + "f.dbx"), (std::vector<int32_t>{2, 1}));
}

TEST(DbxTree, AnItemListedTwiceIsTakenOnce) {
  TempDir dir;
  DbxBuilder b;
  const int32_t item = FolderItem(b, 7);
  // All thousand entries name the same item, so the repeats must be recognised by the item and not
  // by the entry.
  std::vector<DbxBuilder::Entry> entries(1000, {item, 0});
  b.SetRoot(b.AddNode(entries));
  b.SetItemCount(1);
  EXPECT_EQ(LoadIndexes(b, dir.str() + "f.dbx"), (std::vector<int32_t>{7}));
}

TEST(DbxTree, FolderItemsAreKeptOnlyWithIdThreeOrSix) {
  TempDir dir;
  DbxBuilder b;
  const int32_t no_file =
      b.AddItem({B::Direct(0x80, 1), B::Direct(0x81, 0), B::Text(0x02, "none")});
  const int32_t six = b.AddItem({B::Direct(0x80, 2), B::Text(0x02, "six"), B::Text(0x06, "x")});
  const int32_t three = b.AddItem(
      {B::Direct(0x80, 3), B::Direct(0x81, 2), B::Text(0x02, "Inbox"), B::Text(0x03, "Inbox.dbx")});
  // The first item has neither id and is dropped; the second has id 6 alone and is kept with an
  // empty file name; the third has id 3. So two of the three remain.
  b.SetRoot(b.AddNode({{no_file, 0}, {six, 0}, {three, 0}}));
  b.SetItemCount(3);
  b.Save(dir.str() + "folders.dbx");
  TDbxFile file;
  ASSERT_TRUE(file.Open(dir.str() + "folders.dbx"));
  std::vector<Toe5_FolderInfo> list;
  EXPECT_TRUE(file.LoadFolders(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].FolderName, "six");
  EXPECT_EQ(list[0].FileName, "");
  EXPECT_EQ(list[1].FolderIndex, 3);
  EXPECT_EQ(list[1].ParentIndex, 2);
  EXPECT_EQ(list[1].FolderName, "Inbox");
  EXPECT_EQ(list[1].FileName, "Inbox.dbx");
}

TEST(DbxTree, MessageFieldsComeFromTheirIdsInEitherForm) {
  TempDir dir;
  std::vector<int32_t> offsets;
  DbxBuilder b =
      DbxBuilder::Messages({{"first", "Ann", "ann@x", "bob@x", 123456789ULL, 0x4001, "a"},
                            {"second", "Bob", "bob@x", "ann@x", 0, 0x4000, "b"}},
                           &offsets);
  b.Save(dir.str() + "m.dbx");
  TDbxFile file;
  ASSERT_TRUE(file.Open(dir.str() + "m.dbx"));
  std::vector<Toe5_MessageInfo> list;
  EXPECT_TRUE(file.LoadMessages(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Subject, "first");
  EXPECT_EQ(list[0].SenderName, "Ann");
  EXPECT_EQ(list[0].SenderAddress, "ann@x");
  EXPECT_EQ(list[0].Recipients, "bob@x");
  EXPECT_EQ(list[0].MessageDate, 123456789ULL);
  // A number can be stored in the data area or directly in its index entry, and both forms must
  // give the same kind of value.
  EXPECT_EQ(list[0].Flags, 0x4001);  // three bytes in the data area
  EXPECT_EQ(list[1].Flags, 0x4000);  // the value in the entry
  EXPECT_EQ(list[0].TextOffset, offsets[0]);
  EXPECT_EQ(list[1].TextOffset, offsets[1]);
  EXPECT_GT(list[1].ItemOffset, list[0].ItemOffset);
}

TEST(DbxTree, FieldsOutsideTheDataAreaStayEmptyAndTextsEndWithTheArea) {
  TempDir dir;
  DbxBuilder b;
  // The subject has no terminating zero; the sender's offset lies past the area.
  const int32_t item = b.AddItem({B::Bytes(0x08, "no end"), B::Direct(0x0D, 0)});
  // The index table starts 12 bytes into the item with 4 bytes an entry, so this is the second
  // one. Its low byte is the id, 0x0D or 13, and the upper three bytes are the offset into the
  // data area, here 16777215.
  b.Patch32(item + 12 + 4, (0x00FFFFFFu << 8) | 0x0D);
  b.SetRoot(b.AddNode({{item, 0}}));
  b.SetItemCount(1);
  b.Save(dir.str() + "m.dbx");
  TempDir logs;
  LoggingConf conf(logs.str());
  TDbxFile file(&conf);
  ASSERT_TRUE(file.Open(dir.str() + "m.dbx"));
  std::vector<Toe5_MessageInfo> list;
  file.LoadMessages(list);
  ASSERT_EQ(list.size(), 1u);
  // The text stops at the end of the data area, and the bad field beside it does not cost the
  // item.
  EXPECT_EQ(list[0].Subject, "no end");
  EXPECT_EQ(list[0].SenderName, "");
  EXPECT_NE(conf.LogText().find("field 13 lies outside its data area"), std::string::npos);
}

// Damaged lengths, counts and links: each gives a log line, the damaged part
// is left out and the rest is read.
struct Damage {
  const char* name;
  // Gets the offset of the root node and that of the second of three items, after the tree is
  // complete.
  void (*apply)(DbxBuilder& b, int32_t root, int32_t bad_item);
  // A piece of the log text that must appear; the offsets and numbers in the full line are left
  // out.
  const char* log;
  std::vector<int32_t> expected;
};

// Found by GoogleTest through the namespace of its argument, so failures show the case name and
// not the bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class DbxTreeDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(DbxTreeDamage, GivesALogLineAndTheOtherItems) {
  TempDir dir, logs;
  LoggingConf conf(logs.str());
  DbxBuilder b;
  const int32_t good1 = FolderItem(b, 1);
  const int32_t bad = FolderItem(b, 2);
  const int32_t good3 = FolderItem(b, 3);
  // The damaged item sits in the middle, so the result shows that both the entry before it and the
  // entry after it are still read.
  const int32_t root = b.AddNode({{good1, 0}, {bad, 0}, {good3, 0}});
  b.SetRoot(root);
  b.SetItemCount(3);
  GetParam().apply(b, root, bad);
  EXPECT_EQ(LoadIndexes(b, dir.str() + "f.dbx", &conf), GetParam().expected);
  EXPECT_NE(conf.LogText().find(GetParam().log), std::string::npos) << conf.LogText();
}

// Lengths, links and offsets are signed: 0xFFFFFFF0 is a length of -16 and 0x80000000 a negative
// link, while 0x7FFFFFF0 is positive but far past the file. The entry count has 24 bits, so
// 0xFFFFFF00 claims 16777215 entries, and the three real ones must still come out once each. When
// an item is damaged it alone is lost; a bad child link costs no item.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbxTreeDamage,
    ::testing::Values(
        Damage{"NegativeItemLength",
               [](DbxBuilder& b, int32_t, int32_t bad) { b.Patch32(bad + 4, 0xFFFFFFF0u); },
               "is shorter than its index table",
               {1, 3}},
        Damage{"HugeItemLength",
               [](DbxBuilder& b, int32_t, int32_t bad) { b.Patch32(bad + 4, 0x7FFFFFF0u); },
               "runs past the end of the file",
               {1, 3}},
        Damage{"ItemOutsideTheFile",
               [](DbxBuilder& b, int32_t root, int32_t) { b.Patch32(root + 24 + 12, 0x7FFFFF00u); },
               "lies outside the file",
               {1, 3}},
        Damage{"ItemNotAtItsOffset",
               [](DbxBuilder& b, int32_t, int32_t bad) { b.Patch32(bad, 1); },
               "does not hold its own offset",
               {1, 3}},
        Damage{"HugeEntryCount",
               [](DbxBuilder& b, int32_t root, int32_t) { b.Patch32(root + 16, 0xFFFFFF00u); },
               "entries, the file holds",
               {1, 2, 3}},
        Damage{"ChildLoopsToItsNode",
               [](DbxBuilder& b, int32_t root, int32_t) {
                 // Both the node's own child link and that of its first entry lead back to the
                 // node being walked.
                 b.Patch32(root + 8, static_cast<uint32_t>(root));
                 b.Patch32(root + 24 + 4, static_cast<uint32_t>(root));
               },
               "",
               {1, 2, 3}},
        Damage{"NegativeChild",
               [](DbxBuilder& b, int32_t root, int32_t) { b.Patch32(root + 24 + 4, 0x80000000u); },
               "",
               {1, 2, 3}}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(DbxTree, ATruncatedFileGivesTheItemsItStillHolds) {
  TempDir dir, logs;
  LoggingConf conf(logs.str());
  DbxBuilder b;
  // The node is added before the items so that it lies ahead of the cut; its entries get their
  // offsets afterwards, since the items do not exist yet.
  const int32_t root = b.AddNode({{0, 0}, {0, 0}, {0, 0}});
  const int32_t one = FolderItem(b, 1);
  const int32_t two = FolderItem(b, 2);
  b.Patch32(root + 24, static_cast<uint32_t>(one));
  b.Patch32(root + 36, static_cast<uint32_t>(two));
  b.Patch32(root + 48, static_cast<uint32_t>(two + 8));
  b.SetRoot(root);
  b.SetItemCount(3);
  const std::string whole = b.Data();
  const std::string path = dir.str() + "f.dbx";
  // The cut falls 6 bytes into the second item, inside its header, and the third entry's offset, 8
  // bytes into that item, is past the end. The stream is a temporary, so the file is written and
  // closed before it is opened for reading.
  std::ofstream(path, std::ios::binary) << whole.substr(0, static_cast<size_t>(two + 6));
  TDbxFile file(&conf);
  ASSERT_TRUE(file.Open(path));
  std::vector<Toe5_FolderInfo> list;
  EXPECT_TRUE(file.LoadFolders(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].FolderIndex, 1);
  EXPECT_NE(conf.LogText().find("item at " + std::to_string(two) + " lies outside the file"),
            std::string::npos);
}

TEST(DbxTree, AnEmptyHeaderOrAnUnreadableRootGivesNoItems) {
  TempDir dir;
  DbxBuilder b = DbxBuilder::Folders({{1, "Inbox", "Inbox.dbx"}});
  // The item is still in the file, but a count of zero or less means there is nothing to walk.
  b.SetItemCount(0);
  EXPECT_TRUE(LoadIndexes(b, dir.str() + "a.dbx").empty());
  b.SetItemCount(-5);
  EXPECT_TRUE(LoadIndexes(b, dir.str() + "b.dbx").empty());
  b.SetItemCount(1);
  b.SetRoot(-20);
  EXPECT_TRUE(LoadIndexes(b, dir.str() + "c.dbx").empty());
  // Four bytes are enough to open the file but too few to hold a header, so the failure shows up
  // in LoadFolders.
  std::ofstream(dir.str() + "short.dbx") << "tiny";
  TDbxFile file;
  ASSERT_TRUE(file.Open(dir.str() + "short.dbx"));
  std::vector<Toe5_FolderInfo> list;
  EXPECT_FALSE(file.LoadFolders(list));
  EXPECT_FALSE(file.Open(dir.str() + "missing.dbx"));
}

TEST(DbxMessageText, JoinsTheBlocksOfAChain) {
  TempDir dir;
  DbxBuilder b;
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
  // The text has 2890 bytes, which at 500 a block makes six blocks, the last with 390.
  const int32_t first = b.AddText(text, 500);
  b.SetItemCount(1);
  b.Save(dir.str() + "m.dbx");
  TDbxFile file;
  ASSERT_TRUE(file.Open(dir.str() + "m.dbx"));
  std::string out = "before:";
  // The text is appended to what the string already holds.
  EXPECT_TRUE(file.ReadMessageText(first, out));
  EXPECT_EQ(out, "before:" + text);
  std::string none;
  // Offsets of zero or below name no block: the call fails and leaves the string alone.
  EXPECT_FALSE(file.ReadMessageText(0, none));
  EXPECT_FALSE(file.ReadMessageText(-528, none));
  EXPECT_EQ(none, "");
}

struct ChainDamage {
  const char* name;
  // Changes the second of three blocks (at b2; b1 and b3 around it).
  void (*apply)(DbxBuilder& b, int32_t b1, int32_t b2, int32_t b3);
  const char* log;
  // The text that must be read in spite of the damage.
  std::string expected;
};

void PrintTo(const ChainDamage& d, std::ostream* os) {
  *os << d.name;
}

class DbxMessageTextDamage : public ::testing::TestWithParam<ChainDamage> {};

TEST_P(DbxMessageTextDamage, EndsTheTextWithALogLine) {
  TempDir dir, logs;
  LoggingConf conf(logs.str());
  DbxBuilder b;
  // Three texts of one block each, chained by hand, so that a case can patch any link. A block has
  // its own offset at 0, its text size at 8, the offset of the next block at 12, and its text from
  // 16 on.
  const int32_t b1 = b.AddText("AAAA", 4);
  const int32_t b2 = b.AddText("BBBB", 4);
  const int32_t b3 = b.AddText("CCCC", 4);
  b.Patch32(b1 + 12, static_cast<uint32_t>(b2));
  b.Patch32(b2 + 12, static_cast<uint32_t>(b3));
  b.SetItemCount(1);
  GetParam().apply(b, b1, b2, b3);
  const std::string path = dir.str() + "m.dbx";
  b.Save(path);
  TDbxFile file(&conf);
  ASSERT_TRUE(file.Open(path));
  std::string out;
  // The cases are judged by the text and the log, not by the returned value.
  file.ReadMessageText(b1, out);
  EXPECT_EQ(out, GetParam().expected);
  EXPECT_NE(conf.LogText().find(GetParam().log), std::string::npos) << conf.LogText();
}

// A loop ends the text after each block has been read once. A size of -1 stops before its block,
// so the third is not reached either. A size that is too large is cut to the 512 bytes of a block
// and the chain goes on: 4 letters, 508 zero bytes, then CCCC. A bad next link keeps the text up
// to the block that holds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbxMessageTextDamage,
    ::testing::Values(
        ChainDamage{"LoopsBackToTheFirstBlock",
                    [](DbxBuilder& b, int32_t b1, int32_t, int32_t b3) {
                      b.Patch32(b3 + 12, static_cast<uint32_t>(b1));
                    },
                    "loops back into its own chain", "AAAABBBBCCCC"},
        ChainDamage{"LoopsToItself",
                    [](DbxBuilder& b, int32_t, int32_t b2, int32_t) {
                      b.Patch32(b2 + 12, static_cast<uint32_t>(b2));
                    },
                    "loops back into its own chain", "AAAABBBB"},
        ChainDamage{
            "NegativeSize",
            [](DbxBuilder& b, int32_t, int32_t b2, int32_t) { b.Patch32(b2 + 8, 0xFFFFFFFFu); },
            "negative text size", "AAAA"},
        ChainDamage{
            "SizeAboveABlock",
            [](DbxBuilder& b, int32_t, int32_t b2, int32_t) { b.Patch32(b2 + 8, 0x7FFFFFFFu); },
            "is more than a block holds", "AAAABBBB" + std::string(508, '\0') + "CCCC"},
        ChainDamage{
            "NextBlockOutsideTheFile",
            [](DbxBuilder& b, int32_t, int32_t b2, int32_t) { b.Patch32(b2 + 12, 0x7FFFFF00u); },
            "lies outside the file", "AAAABBBB"},
        ChainDamage{"NextBlockNotAtItsOffset",
                    [](DbxBuilder& b, int32_t, int32_t, int32_t b3) { b.Patch32(b3, 7); },
                    "does not hold its own offset", "AAAABBBB"}),
    [](const ::testing::TestParamInfo<ChainDamage>& info) { return std::string(info.param.name); });

TEST(DbxMessageText, ATextCutByTheEndOfTheFileKeepsWhatIsThere) {
  TempDir dir, logs;
  LoggingConf conf(logs.str());
  DbxBuilder b;
  const int32_t first = b.AddText(std::string(400, 'x'));
  b.SetItemCount(1);
  const std::string path = dir.str() + "m.dbx";
  // Cut after the 16 bytes of the block header and 100 of its 400 text bytes; the call still
  // succeeds with those 100.
  std::ofstream(path, std::ios::binary)
      << b.Data().substr(0, static_cast<size_t>(first + 16 + 100));
  TDbxFile file(&conf);
  ASSERT_TRUE(file.Open(path));
  std::string out;
  EXPECT_TRUE(file.ReadMessageText(first, out));
  EXPECT_EQ(out, std::string(100, 'x'));
  EXPECT_NE(conf.LogText().find("runs past the end of the file"), std::string::npos);
}

// A folder file that cannot be opened gives a line naming it and the
// system's error, and no items.
TEST(DbxFile, AFileThatCannotBeOpenedNamesItselfAndTheSystemsError) {
  TempDir dir, logs;
  // A regular file, used below as if it were a folder in the path.
  std::ofstream(dir.str() + "plain", std::ios::binary) << "x";
  // One path does not exist, one goes through a regular file, and one is a folder. On Linux a
  // folder can be opened for reading and fails only when it is read, so Open has to find that out
  // itself.
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.str() + "missing.dbx", ENOENT},
      {dir.str() + "plain/inner.dbx", ENOTDIR},
      {dir.str(), EISDIR},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    LoggingConf conf(logs.str());
    TDbxFile file(&conf);
    EXPECT_FALSE(file.Open(path));
    // The expected line takes its words from strerror in the same process, so it matches whatever
    // text the system uses. It holds the path, which ties it to this case although all cases log
    // to the same folder.
    EXPECT_NE(conf.LogText().find("TDbxFile " + path + ": cannot be opened (errno " +
                                  std::to_string(error) + "): " + std::strerror(error) + "\r\n"),
              std::string::npos)
        << conf.LogText();
  }
}
