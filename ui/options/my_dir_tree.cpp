// TMyDirTree: the folder chooser's lazily read tree with check-box images.
#include "ui/options/my_dir_tree.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

#include "platform/dir_list.h"
#include "platform/mount_table.h"
#include "ui/options/options_images.h"

namespace {

// Kind and image index live on the item itself. The image index doubles as the check state:
// IsChecked reads it back, and there is no separate flag.
constexpr int kKindRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// "/home" gives "/home/", "/home/" stays as it is, and an empty path gives "/".
std::string WithSlash(std::string Path) {
  if (Path.empty() || Path.back() != '/') Path += '/';
  return Path;
}

std::string Text(const QTreeWidgetItem* Node) {
  return Node->text(0).toStdString();
}

}  // namespace

std::vector<TDirTreeMount> MachineDirTreeMounts() {
  return DirTreeMountsOf(platform::ReadMountTable());
}

// Keeps network mounts and fixed mounts in table order and drops the others. An entry with a
// Server is later listed under that server as well as among the drives.
std::vector<TDirTreeMount> DirTreeMountsOf(const std::vector<platform::MountEntry>& Table) {
  std::vector<TDirTreeMount> out;
  for (const platform::MountEntry& e : Table) {
    TDirTreeMount mount;
    if (platform::IsNetworkMount(e)) {
      mount.Server = platform::NetworkServer(e);
      mount.Source = e.device;
      // A network mount whose source names no server still is a drive.
    } else if (!platform::IsFixedMount(e)) {
      continue;
    }
    mount.Path = e.mount_point;
    // A mount point that occurs twice in the table is offered once, with the server and source of
    // its first entry.
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const TDirTreeMount& m) { return m.Path == mount.Path; });
    if (!seen) out.push_back(std::move(mount));
  }
  // A machine whose root is no block device (a container's overlay) still
  // has its root to offer.
  const bool has_local =
      std::any_of(out.begin(), out.end(), [](const TDirTreeMount& m) { return m.Server.empty(); });
  // An empty table therefore gives just "/", and a table whose kept mounts all name a server gets
  // "/" in front of them.
  if (!has_local) out.insert(out.begin(), TDirTreeMount{"/", "", ""});
  return out;
}

TMyDirTree::TMyDirTree(QTreeWidget* Tree) : QObject(Tree), tree_(Tree) {
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  viewport_ = tree_->viewport();
  // Two filters are needed because Qt delivers mouse events to the viewport and key events to the
  // tree itself.
  viewport_->installEventFilter(this);
  tree_->installEventFilter(this);
  // The signal comes after the node has opened, so a refused expansion is undone by closing the
  // node again.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Node) {
    if (!TreeExpanding(Node)) Node->setExpanded(false);
  });
  Clear();
}

void TMyDirTree::SetImages(const std::vector<QIcon>& Images) {
  images_ = Images;
  // Nodes already there take the new images.
  std::function<void(QTreeWidgetItem*)> refresh = [&](QTreeWidgetItem* Node) {
    // A placeholder has no stored image index and would read as 0, so it is passed over by its
    // empty text.
    if (!Node->text(0).isEmpty()) SetImage(Node, ImageIndex(Node));
    for (int i = 0; i < Node->childCount(); ++i) refresh(Node->child(i));
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) refresh(tree_->topLevelItem(i));
}

// mounts_ goes with the nodes: AddShares looks servers up in it, so the two must come from the
// same BuildRoots.
void TMyDirTree::Clear() {
  tree_->clear();
  mounts_.clear();
}

QTreeWidgetItem* TMyDirTree::AddNode(QTreeWidgetItem* Parent, const QString& NodeText, int NodeKind,
                                     int Image, bool Placeholder) {
  auto* node = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(tree_);
  node->setText(0, NodeText);
  node->setData(0, kKindRole, NodeKind);
  SetImage(node, Image);
  // The child without text makes the tree offer an expander before the folder has been read.
  // TreeExpanding replaces it with the real children; elsewhere an empty text is what identifies
  // it.
  if (Placeholder) new QTreeWidgetItem(node);
  return node;
}

// The index is stored even when images_ has no such entry, so checking and collecting work without
// icons.
void TMyDirTree::SetImage(QTreeWidgetItem* Node, int Image) {
  Node->setData(0, kImageRole, Image);
  if (Image >= 0 && static_cast<size_t>(Image) < images_.size()) {
    Node->setIcon(0, images_[static_cast<size_t>(Image)]);
  } else {
    Node->setIcon(0, QIcon());
  }
}

// Builds both branches from one reading of the mounts. The two roots get their children at once
// and need no placeholder; drives and servers get one and are read when opened.
void TMyDirTree::BuildRoots() {
  Clear();
  mounts_ = MountSource ? MountSource() : MachineDirTreeMounts();
  QTreeWidgetItem* computer = AddNode(nullptr, "My Computer", kKindRoot, kImageComputer, false);
  for (const TDirTreeMount& mount : mounts_) {
    QTreeWidgetItem* drive = AddNode(computer, QString::fromStdString(WithSlash(mount.Path)),
                                     kKindFolder, kImageUnchecked, true);
    if (!mount.Source.empty()) drive->setToolTip(0, QString::fromStdString(mount.Source));
  }
  computer->setExpanded(true);
  QTreeWidgetItem* network = AddNode(nullptr, "My Network Places", kKindRoot, kImageNetwork, false);
  std::vector<std::string> servers;
  for (const TDirTreeMount& mount : mounts_) {
    if (mount.Server.empty()) continue;
    // Two mounts from one server give a single server node; AddShares lists both below it.
    if (std::find(servers.begin(), servers.end(), mount.Server) != servers.end()) continue;
    servers.push_back(mount.Server);
    AddNode(network, QString::fromStdString(mount.Server), kKindContainer, kImageContainer, true);
  }
}

// Share nodes carry the local mount path as their text, which NodePath and Collect rely on. The
// source is only the tool tip.
void TMyDirTree::AddShares(QTreeWidgetItem* Server) {
  const std::string server = Text(Server);
  for (const TDirTreeMount& mount : mounts_) {
    if (mount.Server != server) continue;
    QTreeWidgetItem* share = AddNode(Server, QString::fromStdString(WithSlash(mount.Path)),
                                     kKindFolder, kImageUnchecked, true);
    share->setToolTip(0, QString::fromStdString(mount.Source));
  }
}

void TMyDirTree::AddSubfolders(const std::string& Path, QTreeWidgetItem* Node) {
  platform::DirList list;
  platform::DirEntry entry;
  std::vector<std::string> names;
  for (uint32_t rc = list.First(Path + "*", entry, /*read_only_attr=*/false, /*dot_entries=*/false);
       rc == 0; rc = list.Next(entry)) {
    // A link is a system entry, never a folder: it is not offered.
    if ((entry.Attr & platform::kFileAttrDirectory) != 0 &&
        (entry.Attr & platform::kFileAttrSystem) == 0)
      names.push_back(entry.Name);
  }
  tree_->setUpdatesEnabled(false);
  for (const std::string& name : names)
    AddNode(Node, QString::fromStdString(name), kKindFolder, kImageUnchecked, true);
  tree_->setUpdatesEnabled(true);
}

// Reads a node's children on its first expansion; later ones keep the nodes already there and
// their check marks. A folder found empty has no children left, so it does not count as loaded and
// a further call reads it again.
bool TMyDirTree::TreeExpanding(QTreeWidgetItem* Node) {
  if (Node == nullptr) return false;
  if (Kind(Node) == kKindRoot || HasLoadedChildren(Node)) return true;
  // The placeholder has to go before real children arrive, or it would stay among them as a blank
  // row.
  if (Node->childCount() == 1) delete Node->takeChild(0);
  if (Kind(Node) == kKindContainer) {
    AddShares(Node);
    return true;
  }
  const std::string path = NodePath(Node);
  if (path.empty()) return false;
  AddSubfolders(path, Node);
  return true;
}

// Climbs to the topmost folder node, whose text is already a whole path, and puts the names below
// it behind that. For "docs" in "work" under the drive "/home/", path grows from "docs/" to
// "work/docs/" and the result is "/home/work/docs/". Roots and servers give an empty string.
std::string TMyDirTree::NodePath(const QTreeWidgetItem* Node) {
  if (Node == nullptr || Kind(Node) != kKindFolder) return std::string();
  std::string path;
  const QTreeWidgetItem* top = Node;
  while (top->parent() != nullptr && Kind(top->parent()) == kKindFolder) {
    path = Text(top) + "/" + path;
    top = top->parent();
  }
  const std::string root = Text(top);
  if (root.empty()) return std::string();
  return WithSlash(root) + path;
}

int TMyDirTree::Kind(const QTreeWidgetItem* Node) {
  return Node->data(0, kKindRole).toInt();
}

int TMyDirTree::ImageIndex(const QTreeWidgetItem* Node) {
  return Node->data(0, kImageRole).toInt();
}

bool TMyDirTree::IsChecked(const QTreeWidgetItem* Node) {
  return ImageIndex(Node) == kImageChecked;
}

// A single child counts only if it has a text; without one it is the placeholder.
bool TMyDirTree::HasLoadedChildren(const QTreeWidgetItem* Node) {
  return Node->childCount() > 1 || (Node->childCount() == 1 && !Node->child(0)->text(0).isEmpty());
}

// Keeps the rule that no checked folder lies above or below another in the same branch: checking
// "/home/" clears "/home/work/", and the other way round. Unchecking changes this node alone.
void TMyDirTree::TreeClick(QTreeWidgetItem* Node) {
  if (Node == nullptr || Kind(Node) != kKindFolder) return;
  if (IsChecked(Node)) {
    SetImage(Node, kImageUnchecked);
    return;
  }
  SetImage(Node, kImageChecked);
  UncheckParents(Node);
  if (HasLoadedChildren(Node)) UncheckChildren(Node);
  tree_->viewport()->update();
}

// Stops at the first node that is not a folder, as roots and servers have no check state.
void TMyDirTree::UncheckParents(QTreeWidgetItem* Node) {
  for (QTreeWidgetItem* up = Node->parent(); up != nullptr && Kind(up) == kKindFolder;
       up = up->parent())
    SetImage(up, kImageUnchecked);
}

// Goes through servers without touching their own image. Folders never opened are not entered:
// they hold only a placeholder, so nothing below them can be checked.
void TMyDirTree::UncheckChildren(QTreeWidgetItem* Node) {
  for (int i = 0; i < Node->childCount(); ++i) {
    QTreeWidgetItem* child = Node->child(i);
    if (child->text(0).isEmpty()) continue;
    if (Kind(child) == kKindFolder) SetImage(child, kImageUnchecked);
    if (HasLoadedChildren(child)) UncheckChildren(child);
  }
}

std::vector<std::string> TMyDirTree::CollectChecked() const {
  std::vector<std::string> out;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) Collect(tree_->topLevelItem(i), "", out);
  return out;
}

// Path is the full path of Node itself, ending in "/", and stays empty for roots and servers. From
// "My Computer" the drive "/home/" is entered with "/home/", and its child "docs" with
// "/home/docs/".
void TMyDirTree::Collect(const QTreeWidgetItem* Node, const std::string& Path,
                         std::vector<std::string>& Out) const {
  if (Kind(Node) == kKindFolder && IsChecked(Node)) {
    Out.push_back(Path);
    // A checked folder stands for everything below it, so the walk goes no deeper here.
    return;
  }
  if (!HasLoadedChildren(Node)) return;
  for (int i = 0; i < Node->childCount(); ++i) {
    const QTreeWidgetItem* child = Node->child(i);
    if (Kind(child) != kKindFolder) {
      Collect(child, Path, Out);
    } else if (Kind(Node) == kKindFolder) {
      Collect(child, Path + Text(child) + "/", Out);
    } else {
      // A mount below "My Computer" or a share below its server: its text
      // is its whole path.
      Collect(child, WithSlash(Path + Text(child)), Out);
    }
  }
}

// Searches depth first among the nodes read so far and loads nothing. A folder's Path must end in
// "/"; roots and servers match by their text. A network mount is found under "My Computer" first,
// since that branch comes first.
QTreeWidgetItem* TMyDirTree::FindNode(const std::string& Path) const {
  std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* Node) {
    const bool match = Kind(Node) == kKindFolder ? NodePath(Node) == Path : Text(Node) == Path;
    // The text test keeps a placeholder from being returned.
    if (match && !Node->text(0).isEmpty()) return Node;
    for (int i = 0; i < Node->childCount(); ++i)
      if (QTreeWidgetItem* hit = find(Node->child(i))) return hit;
    return static_cast<QTreeWidgetItem*>(nullptr);
  };
  for (int i = 0; i < tree_->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* hit = find(tree_->topLevelItem(i))) return hit;
  return nullptr;
}

bool TMyDirTree::OnImage(QTreeWidgetItem* Node, const QPoint& Pos) const {
  const QRect item = tree_->visualItemRect(Node);
  if (!item.contains(Pos)) return false;
  // The image is drawn at the left of the item's text area, after the
  // style's small margin.
  int icon_width = tree_->iconSize().width();
  // An icon size that was never set reads as -1; the style's small icon size then stands in.
  if (icon_width <= 0)
    icon_width = tree_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
  // With an item starting at x = 40 and an icon 16 wide, clicks from 40 to 64 count as on the
  // image.
  return Pos.x() <= item.left() + icon_width + 8;
}

bool TMyDirTree::eventFilter(QObject* Watched, QEvent* Event) {
  // The filter also sees the events of the tree's own destruction: it
  // compares pointers and looks at the tree only for the two events it acts
  // on, never while the tree is half destroyed.
  if (Event->type() == QEvent::MouseButtonRelease && Watched == viewport_) {
    auto* mouse = static_cast<QMouseEvent*>(Event);
    if (mouse->button() == Qt::LeftButton) {
      const QPoint pos = mouse->position().toPoint();
      QTreeWidgetItem* node = tree_->itemAt(pos);
      // Pressing the button normally makes a node current, so a press on one node released over
      // another changes nothing. The event is not consumed, and the tree still handles the click
      // itself.
      if (node != nullptr && node == tree_->currentItem() && OnImage(node, pos)) TreeClick(node);
    }
  } else if (Event->type() == QEvent::KeyPress && Watched == tree_) {
    // The space bar checks the selected folder as a click on its image does.
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Space && tree_->currentItem() != nullptr) {
      TreeClick(tree_->currentItem());
      // Consumes the key, so the tree's own handling of the space bar does not run as well.
      return true;
    }
  }
  return QObject::eventFilter(Watched, Event);
}
