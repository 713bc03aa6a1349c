// TMySearchPanel: the criteria area of the main window. For the source
// chosen with the source buttons it shows the criteria panels that apply,
// stacked top to bottom in a fixed order, puts the "Clear" button into the
// bottom right corner of the lowest of them (again whenever that panel is
// resized, so that it follows the window's width), and empties every
// criterion of the visible panels.
//
// The panels and the container belong to the main window; this object only
// arranges them. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QObject;
class QVBoxLayout;
class QWidget;

class TMySearchPanel {
 public:
  struct TPair {
    QWidget* Panel = nullptr;
    int32_t Key = 0;
  };
  // Container: the criteria area (its layout holds the panels); SearchBox:
  // the main search box; OnDateCleared: called when the date combo is reset
  // by ClearAll; the object names of the date and the folder combos.
  TMySearchPanel(QWidget* Container, QVBoxLayout* Layout, QComboBox* SearchBox,
                 std::function<void()> OnDateCleared, QString DateComboName,
                 QString FolderComboName, std::vector<TPair> Pairs, QAbstractButton* ClearButton);
  ~TMySearchPanel();
  TMySearchPanel(const TMySearchPanel&) = delete;
  TMySearchPanel& operator=(const TMySearchPanel&) = delete;

  // Shows the panels of Source (0 all sources, 1 to 9 the categories), in
  // their fixed order; the container becomes as high as they are together,
  // plus 2 pixels. The source already shown changes nothing.
  void ShowSource(int32_t Source);
  void PlaceClearButton();
  // Empties the search box and every criterion of the visible panels, by
  // the kind of each control directly in a panel: a line edit and a history
  // box (class TRegComboBox) get an empty text, the date combo its first
  // entry (then OnDateCleared), the folder combo no selection, any other
  // combo its first entry ("Any"). Hidden panels keep their values.
  void ClearAll();
  // Whether Control's class is the history box's, by its name in lower
  // case ("tregcombobox"), whatever namespace it lies in.
  static bool IsHistoryBoxClass(const QObject* Control);
  QWidget* FindPanel(int32_t Key) const;
  int32_t Current() const { return current_; }
  // The panel keys of Source, top to bottom.
  static std::vector<int32_t> PanelsOf(int32_t Source);
  // The height a shown panel takes in the area: its fixed or minimum height,
  // or what its layout asks for when that is more.
  static int PanelHeight(const QWidget* Panel);

 private:
  QWidget* container_;
  QVBoxLayout* layout_;
  QComboBox* search_box_;
  std::function<void()> on_date_cleared_;
  QString date_combo_name_;
  QString folder_combo_name_;
  std::vector<TPair> pairs_;
  QAbstractButton* clear_button_;
  int32_t current_ = -1;
  // Places the button again when the panel holding it is resized.
  class TResizeFollower;
  std::unique_ptr<TResizeFollower> follower_;
};
