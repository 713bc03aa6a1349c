// TMyDirTree: the tree logic of the folder chooser. It fills a QTreeWidget
// lazily with the machine's folders and network shares and lets the user
// check folders by clicking their check-box image, so that a checked folder
// never lies inside another checked folder.
//
// Roots: "My Computer" with the mount points of the fixed and the network
// mounts; "My Network Places" with one node per server of the network
// mounts, whose children are that server's shares (their mount points). A
// node not yet read has one child with an empty text (a placeholder) so that
// the tree shows it as expandable; its subfolders are read when it is first
// expanded. Symbolic links are entries, not folders: they are never listed,
// so a link cannot lead the tree round in a loop.
//
// Node kinds (kept in the item's data): 1 a root, 2 a folder (a mount point,
// a share or a subfolder; its children are subfolders), 3 a network
// container (a server). A node is checked exactly when its image index is 1.
// Paths end with "/". Main thread only.
#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "platform/mount_table.h"

class QTreeWidget;
class QTreeWidgetItem;

// One mount the tree offers: its mount point (no trailing "/", the root
// "/") and, for a network mount, the server and the mount's source.
struct TDirTreeMount {
  std::string Path;
  std::string Server;  // empty for a fixed mount
  std::string Source;  // "server:/export", "//server/share"
};

// The fixed and network mounts of a mount table in its order, each mount
// point once; the root "/" first when no mount is a fixed drive.
std::vector<TDirTreeMount> DirTreeMountsOf(const std::vector<platform::MountEntry>& Table);
// The same of this machine's mount table.
std::vector<TDirTreeMount> MachineDirTreeMounts();

class TMyDirTree : public QObject {
  Q_OBJECT

 public:
  static constexpr int kKindRoot = 1;
  static constexpr int kKindFolder = 2;
  static constexpr int kKindContainer = 3;

  // Takes over the tree view's click, expanding and key events, makes it
  // read-only and clears it. The tree view must outlive this object.
  explicit TMyDirTree(QTreeWidget* Tree);

  // Where the mounts come from; unset: MachineDirTreeMounts.
  std::function<std::vector<TDirTreeMount>()> MountSource;

  // The image list (indexes as ui/options/options_images.h gives them).
  void SetImages(const std::vector<QIcon>& Images);
  // Removes every node.
  void Clear();
  // Clear, then the two roots with their mounts and servers.
  void BuildRoots();
  // The checked folders' paths (each ending with "/"), in tree order.
  std::vector<std::string> CollectChecked() const;

  // A click on the check-box image of Node: unchecks a checked folder, or
  // checks it and unchecks its folder ancestors and its loaded descendants.
  // Only folder nodes take a check.
  void TreeClick(QTreeWidgetItem* Node);
  // Reads the children of a node not yet read; false when it cannot be
  // expanded (a folder with no path).
  bool TreeExpanding(QTreeWidgetItem* Node);
  // Unchecks every descendant of Node that has been read.
  void UncheckChildren(QTreeWidgetItem* Node);
  void UncheckParents(QTreeWidgetItem* Node);

  // The folder path of a folder node, ending with "/".
  static std::string NodePath(const QTreeWidgetItem* Node);
  static int Kind(const QTreeWidgetItem* Node);
  static int ImageIndex(const QTreeWidgetItem* Node);
  static bool IsChecked(const QTreeWidgetItem* Node);
  // More than one child, or one child with a text (not a placeholder).
  static bool HasLoadedChildren(const QTreeWidgetItem* Node);
  // The node with Path (as NodePath or a root's or server's text gives it)
  // among the read nodes, or null.
  QTreeWidgetItem* FindNode(const std::string& Path) const;

  QTreeWidget* Tree() const { return tree_; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, const QString& Text, int Kind, int Image,
                           bool Placeholder);
  void SetImage(QTreeWidgetItem* Node, int Image);
  void AddSubfolders(const std::string& Path, QTreeWidgetItem* Node);
  void AddShares(QTreeWidgetItem* Server);
  void Collect(const QTreeWidgetItem* Node, const std::string& Path,
               std::vector<std::string>& Out) const;
  // True when a mouse position of the viewport lies on Node's image.
  bool OnImage(QTreeWidgetItem* Node, const QPoint& Pos) const;

  QTreeWidget* tree_;
  // The tree's viewport when the filter was installed.
  QObject* viewport_ = nullptr;
  std::vector<QIcon> images_;
  // The mounts read by the last BuildRoots (the shares of each server).
  std::vector<TDirTreeMount> mounts_;
};
