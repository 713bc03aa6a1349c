// The folder chooser's tree: the roots list the fixed and network mounts and
// one node per server; folders are read when first expanded, links never;
// a checked folder never lies inside another checked one; the checked
// folders are collected as paths; a click checks only on a folder's image.
#include "ui/options/my_dir_tree.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "ui/options/options_images.h"

namespace {

namespace fs = std::filesystem;

// Reads only the direct children, in display order. A folder that was never expanded still holds
// its placeholder, which would be listed too, so the tests expand a folder before they compare its
// names.
QStringList ChildTexts(const QTreeWidgetItem* Node) {
  QStringList out;
  for (int i = 0; i < Node->childCount(); ++i) out << Node->child(i)->text(0);
  return out;
}

// Builds the tree over a temporary directory and an invented mount list, so no result depends on
// the mounts of the machine running the tests.
class MyDirTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before any widget is created.
    deskseek::test::QtApp();
    root_ = tmp_.path().string();
    for (const char* d :
         {"drive/docs/old", "drive/music", "drive/.hidden", "share/sub", "share2", "other"})
      fs::create_directories(tmp_.path() / d);
    std::ofstream(tmp_.path() / "drive/file.txt") << "x";
    // A link back up the tree: followed, it would lead round for ever.
    fs::create_directory_symlink(tmp_.path() / "drive", tmp_.path() / "drive/docs/loop");
    // Each entry is the local path, the server and the source as mounted. An empty server keeps a
    // mount out of the network root, and the two "nas" entries must end up under one node. The
    // paths carry no trailing "/" here; the tree adds it.
    mounts_ = {{root_ + "/drive", "", ""},
               {root_ + "/share", "nas", "//nas/docs"},
               {root_ + "/share2", "nas", "//nas/music"},
               {root_ + "/other", "host.lan", "anna@host.lan:/home"}};
    tree_ = std::make_unique<QTreeWidget>();
    dir_tree_ = new TMyDirTree(tree_.get());
    // Must be set before BuildRoots, which lists what this function returns. It reads the
    // fixture's own list through the captured pointer.
    dir_tree_->MountSource = [this] { return mounts_; };
    dir_tree_->SetImages(MakeOptionsImages());
    dir_tree_->BuildRoots();
  }

  // Takes the path with its trailing "/". A folder below a mount has a node only once its parent
  // was expanded. The check is an EXPECT because a gtest ASSERT cannot be used in a function
  // returning a value, so callers may still get null.
  QTreeWidgetItem* Node(const std::string& Path) {
    QTreeWidgetItem* node = dir_tree_->FindNode(Path);
    EXPECT_NE(node, nullptr) << Path;
    return node;
  }
  // Expanding triggers the read, and the children are there when setExpanded returns, so tests can
  // inspect them at once.
  QTreeWidgetItem* Expanded(const std::string& Path) {
    QTreeWidgetItem* node = Node(Path);
    if (node) node->setExpanded(true);
    return node;
  }

  // Members are destroyed in reverse order, so the tree goes before the mount list and the
  // directory it was built on.
  TempDir tmp_;
  std::string root_;
  std::vector<TDirTreeMount> mounts_;
  std::unique_ptr<QTreeWidget> tree_;
  TMyDirTree* dir_tree_ = nullptr;
};

TEST_F(MyDirTreeTest, RootsListTheMountsAndOneNodePerServerWithItsShares) {
  // An ASSERT, since the lines below index both roots.
  ASSERT_EQ(tree_->topLevelItemCount(), 2);
  QTreeWidgetItem* computer = tree_->topLevelItem(0);
  QTreeWidgetItem* network = tree_->topLevelItem(1);
  EXPECT_EQ(computer->text(0), "My Computer");
  EXPECT_EQ(TMyDirTree::ImageIndex(computer), kImageComputer);
  EXPECT_EQ(network->text(0), "My Network Places");
  EXPECT_EQ(TMyDirTree::ImageIndex(network), kImageNetwork);
  const QString r = QString::fromStdString(root_);
  // Server shares are listed here as well as under their server, so one path can have two nodes.
  EXPECT_EQ(ChildTexts(computer),
            QStringList({r + "/drive/", r + "/share/", r + "/share2/", r + "/other/"}));
  for (int i = 0; i < computer->childCount(); ++i) {
    EXPECT_EQ(TMyDirTree::Kind(computer->child(i)), TMyDirTree::kKindFolder);
    EXPECT_EQ(TMyDirTree::ImageIndex(computer->child(i)), kImageUnchecked);
    // The placeholder counts in childCount but not as a loaded child; that difference tells an
    // unread folder from a read one.
    EXPECT_FALSE(TMyDirTree::HasLoadedChildren(computer->child(i)));
    EXPECT_EQ(computer->child(i)->childCount(), 1) << "a placeholder shows it expandable";
  }
  // Four mounts give two servers: the drive has none, and the two "nas" shares fold into one node.
  EXPECT_EQ(ChildTexts(network), QStringList({"nas", "host.lan"}));
  QTreeWidgetItem* nas = network->child(0);
  EXPECT_EQ(TMyDirTree::Kind(nas), TMyDirTree::kKindContainer);
  EXPECT_EQ(TMyDirTree::ImageIndex(nas), kImageContainer);
  nas->setExpanded(true);
  EXPECT_EQ(ChildTexts(nas), QStringList({r + "/share/", r + "/share2/"}));
  // The tooltip carries the network source, while the node's path stays the local mount point,
  // which is what can be read and indexed.
  EXPECT_EQ(nas->child(0)->toolTip(0), "//nas/docs");
  EXPECT_EQ(TMyDirTree::NodePath(nas->child(0)), root_ + "/share/");
}

TEST_F(MyDirTreeTest, AFolderIsReadWhenFirstExpandedWithoutFilesOrLinks) {
  QTreeWidgetItem* drive = Expanded(root_ + "/drive/");
  ASSERT_NE(drive, nullptr);
  // The names come sorted, not in creation order; a hidden folder is included and file.txt is left
  // out.
  EXPECT_EQ(ChildTexts(drive), QStringList({".hidden", "docs", "music"}));
  QTreeWidgetItem* docs = Expanded(root_ + "/drive/docs/");
  ASSERT_NE(docs, nullptr);
  // "loop" is a link to drive: an entry, not a folder.
  EXPECT_EQ(ChildTexts(docs), QStringList({"old"}));
  EXPECT_EQ(TMyDirTree::NodePath(docs->child(0)), root_ + "/drive/docs/old/");
  // Expanding again reads nothing twice.
  docs->setExpanded(false);
  docs->setExpanded(true);
  EXPECT_EQ(ChildTexts(docs), QStringList({"old"}));
  // A folder gone since: it simply has no children.
  fs::remove_all(tmp_.path() / "drive/music");
  // The node was made when the drive was read, so it is still found after its directory is gone.
  // Expanding it drops the placeholder and adds nothing.
  QTreeWidgetItem* music = Expanded(root_ + "/drive/music/");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->childCount(), 0);
}

TEST_F(MyDirTreeTest, ACheckedFolderNeverLiesInsideAnotherCheckedFolder) {
  QTreeWidgetItem* drive = Node(root_ + "/drive/");
  dir_tree_->TreeClick(drive);
  EXPECT_TRUE(TMyDirTree::IsChecked(drive));
  // Checking a folder below unchecks the drive.
  drive->setExpanded(true);
  // Opens the level between, without which "old" would have no node to click.
  QTreeWidgetItem* docs = Expanded(root_ + "/drive/docs/");
  QTreeWidgetItem* old = Node(root_ + "/drive/docs/old/");
  dir_tree_->TreeClick(old);
  EXPECT_TRUE(TMyDirTree::IsChecked(old));
  // The drive is two levels above "old", so the unchecking must climb past the direct parent.
  EXPECT_FALSE(TMyDirTree::IsChecked(drive));
  EXPECT_EQ(dir_tree_->CollectChecked(), std::vector<std::string>({root_ + "/drive/docs/old/"}));
  // Checking the drive again unchecks what lies below it.
  dir_tree_->TreeClick(drive);
  EXPECT_TRUE(TMyDirTree::IsChecked(drive));
  // The same distance downwards: unchecking reaches grandchildren too.
  EXPECT_FALSE(TMyDirTree::IsChecked(old));
  EXPECT_FALSE(TMyDirTree::IsChecked(docs));
  // A second click unchecks.
  dir_tree_->TreeClick(drive);
  EXPECT_FALSE(TMyDirTree::IsChecked(drive));
  // Roots and servers take no check.
  dir_tree_->TreeClick(tree_->topLevelItem(0));
  dir_tree_->TreeClick(tree_->topLevelItem(1)->child(0));
  // A folder's check shows in its image, so an unchanged image means the click was ignored.
  EXPECT_EQ(TMyDirTree::ImageIndex(tree_->topLevelItem(0)), kImageComputer);
  EXPECT_EQ(TMyDirTree::ImageIndex(tree_->topLevelItem(1)->child(0)), kImageContainer);
  EXPECT_TRUE(dir_tree_->CollectChecked().empty());
}

TEST_F(MyDirTreeTest, CheckedFoldersAreCollectedAsPathsInTreeOrder) {
  Expanded(root_ + "/drive/");
  dir_tree_->TreeClick(Node(root_ + "/drive/music/"));
  dir_tree_->TreeClick(Node(root_ + "/other/"));
  // Reached through the server node, because the same share path also stands under My Computer.
  QTreeWidgetItem* nas = tree_->topLevelItem(1)->child(0);
  nas->setExpanded(true);
  QTreeWidgetItem* share = nas->child(0);
  share->setExpanded(true);
  ASSERT_EQ(ChildTexts(share), QStringList({"sub"}));
  dir_tree_->TreeClick(share->child(0));
  EXPECT_EQ(dir_tree_->CollectChecked(),
            std::vector<std::string>(
                {root_ + "/drive/music/", root_ + "/other/", root_ + "/share/sub/"}));
  // "Deselect items" of the chooser: My Computer's checks go, the
  // network's stay.
  dir_tree_->UncheckChildren(tree_->topLevelItem(0));
  // "music" lay two levels below My Computer, so UncheckChildren clears deeper folders as well as
  // direct children.
  EXPECT_EQ(dir_tree_->CollectChecked(), std::vector<std::string>({root_ + "/share/sub/"}));
}

TEST_F(MyDirTreeTest, AClickChecksOnlyOnTheImageOfTheSelectedFolder) {
  tree_->resize(500, 400);
  tree_->show();
  // Item rectangles are dependable only once the window is shown and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tree_.get()));
  QTreeWidgetItem* drive = Node(root_ + "/drive/");
  const QRect rect = tree_->visualItemRect(drive);
  // The rectangle is in viewport coordinates, hence the clicks on the viewport. With a left edge
  // at 40, x = 46 hits the image and x = 100 the text.
  const QPoint on_image(rect.left() + 6, rect.center().y());
  const QPoint on_text(rect.left() + 60, rect.center().y());
  QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, on_text);
  // The click on the text selects the folder without checking it, which prepares the image click
  // that follows.
  EXPECT_EQ(tree_->currentItem(), drive);
  EXPECT_FALSE(TMyDirTree::IsChecked(drive));
  QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, on_image);
  EXPECT_TRUE(TMyDirTree::IsChecked(drive));
  QTest::mouseClick(tree_->viewport(), Qt::LeftButton, {}, on_image);
  EXPECT_FALSE(TMyDirTree::IsChecked(drive));
  // The space bar checks the selected folder too.
  QTest::keyClick(tree_.get(), Qt::Key_Space);
  EXPECT_TRUE(TMyDirTree::IsChecked(drive));
}

TEST(DirTreeMountsTest, NetworkMountsJoinWithTheirServersAndPseudoMountsStayOut) {
  // Of seven lines, proc, tmpfs and the CD are dropped and the repeated NFS line counts once,
  // leaving three mounts behind the added root.
  const std::vector<TDirTreeMount> mounts =
      DirTreeMountsOf(platform::ParseMountTable("proc /proc proc rw 0 0\n"
                                                "tmpfs /run tmpfs rw 0 0\n"
                                                "//nas/docs /mnt/docs cifs rw 0 0\n"
                                                "fileserver:/export /mnt/nfs nfs4 rw 0 0\n"
                                                "fileserver:/export /mnt/nfs nfs4 rw 0 0\n"
                                                "anna@host:/home /mnt/ssh fuse.sshfs rw 0 0\n"
                                                "/dev/sr0 /media/cd iso9660 ro 0 0\n"));
  std::vector<std::string> paths, servers;
  for (const TDirTreeMount& m : mounts) {
    paths.push_back(m.Path);
    servers.push_back(m.Server);
  }
  // No fixed drive in the table: the root stands for the machine.
  EXPECT_EQ(paths, std::vector<std::string>({"/", "/mnt/docs", "/mnt/nfs", "/mnt/ssh"}));
  // The server is cut from each source form: "//nas/docs" gives "nas", "fileserver:/export" gives
  // "fileserver", and a user name before "@" is removed.
  EXPECT_EQ(servers, std::vector<std::string>({"", "nas", "fileserver", "host"}));
  // Index 1, because the added root takes index 0.
  EXPECT_EQ(mounts[1].Source, "//nas/docs");
}

}  // namespace
