// TForm1: the main window. It holds the search box, the source buttons, the
// criteria area, the count bar, the result list, the container of the
// preview pane, the bottom strip with the status and the indexing buttons,
// the help menu and the tray icon with its menu. Creating it creates the
// engine side (TZelmar in the program, a fake in tests) through a factory.
//
// Closing the window hides it in the tray; when the desktop has no tray at
// that moment, closing is the exit itself, as the tray menu's "Exit" (a
// hidden window with no icon could never be brought back or ended). A real
// exit (ExitRequested) asks once, stops a running indexing job, saves
// pending live changes, stores the placement and then lets the window go
// (Exited). The tray icon is shown whether or not a tray is there, so that
// a tray started later takes it. The search criteria of the fields are built by
// GetSearchCriterias; every search goes through Search.
//
// GUI thread only. Designer names are kept as object names.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/results/indx_result_list.h"
#include "engine/search/search_thread.h"
#include "ui/criteria/search_fields.h"
#include "ui/main_window/form_engine.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QSystemTrayIcon;
class QToolButton;
class QVBoxLayout;
class TMyGridWidget;
class TMySearchPanel;

class TForm2;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  using TEngineFactory = std::function<std::unique_ptr<TFormEngine>(TForm1& Form)>;
  struct TOptions {
    // The engine side; unset: TZelmar over the real engine.
    TEngineFactory EngineFactory;
    // Yes/No question; unset: a message box.
    std::function<bool(const QString& Text)> AskYesNo;
    // Whether the desktop has a tray now; unset: asked of the desktop.
    std::function<bool()> TrayAvailable;
    // The main search box's first text (the toolbar's query).
    std::string ToolBarQueryText;
  };

  explicit TForm1(TOptions Options, QWidget* Parent = nullptr);
  ~TForm1() override;

  static constexpr const char* kCaption = "ZELMAR Quarrix Beta";
  static constexpr const char* kAboutTitle = "ZELMAR Quarrix Beta 2.5.4.9";
  static const char* const kQuitQuestion;

  // Relabels the window and the dialogs it owns from the language table and
  // places the criteria area's "Clear" button again.
  void SetLocalization();

  // ---- state ----
  bool FormReady() const { return form_ready_; }
  bool ExitRequested = false;
  bool ExitConfirmed = false;
  bool MinimizeToTray() const { return minimize_to_tray_; }
  TFormEngine& Engine() { return *engine_; }
  TMyGridWidget& GridWidget() { return *grid_widget_; }
  QLabel* StatusLabel() const { return status_label_; }
  QLabel* CountLabel() const { return count_label_; }
  QPlainTextEdit* StatusMemo() const { return status_memo_; }
  QSystemTrayIcon* TrayIcon() const { return tray_; }
  QMenu* TrayMenu() const { return tray_menu_; }
  // Whether the desktop has a tray now (asked each time: a tray can start
  // or end while the program runs).
  bool TrayAvailable() const;
  // The image index the "Refine Search" button shows (4 fields filled, 5 none).
  int RefineImage() const { return refine_image_; }

  // The preview pane's container ("Panel7"); the pane (with its detail
  // panel) is put in with SetPreviewWidget.
  QWidget* PreviewPane() const { return preview_pane_; }
  void SetPreviewWidget(QWidget* Widget);
  // Hides the pane and shows the "Show Preview Pane" button; ShowPreview
  // does the opposite. Both report the change through OnPreviewShown.
  void HidePreview();
  void ShowPreview();
  bool PreviewVisible() const;
  // Moves the pane to the right of the result list (Right) or below it.
  // HeadHeight is the pane's header and citations bar height, which the
  // bottom pane's limits keep visible. Reports through OnPreviewPlaced.
  void PlacePreview(bool Right, int HeadHeight);
  bool PreviewPlacedRight() const;
  // Keeps the pane within its limits from now on: at the bottom at least 31
  // pixels of view under its head (HeadHeight) and 100 pixels of result
  // list above it; at the right at least 500 pixels of window beside it.
  // Dragging the splitter or resizing the window cannot go beyond them, and
  // a window too small for them grows. Called again when the head's height
  // changes.
  void ApplyPreviewLimits(int HeadHeight);
  // Called when the pane was hidden (false) or shown again (true).
  std::function<void(bool Shown)> OnPreviewShown;
  // Called when the pane moved to the right (true) or to the bottom.
  std::function<void(bool Right)> OnPreviewPlaced;
  // Called on the main thread with the stored document of a row that was
  // selected (ShowKind 1) or is to be opened (2), Extra its first hit's
  // position; the preview pane hooks in here.
  TIndxResultList::TOnShowFullDoc OnShowFullDoc;
  // Called on the main thread when grid row Row was selected and its
  // document is yet to be read; the detail panel follows it at once.
  std::function<void(int32_t Row)> OnRowSelected;
  // Called after the count bar shows a search's result (found or not).
  std::function<void(bool HasResult)> OnSearchResult;
  // Called when a search refused to answer (damaged index files), with the
  // reason, after the count bar and the preview were emptied.
  std::function<void(const std::string& Why)> OnSearchRefused;
  // Called when the preview is to show its empty page.
  std::function<void()> OnPreviewEmpty;
  // The settings dialog; unset: a log line.
  std::function<void()> ShowOptionsDialog;
  // "Download New Version": a manual update check; unset: a log line.
  std::function<void()> CheckForUpdate;
  // The About box (created with the window).
  TForm2* AboutBox() const { return about_; }

  // ---- the search ----
  struct TCriteriaOut {
    TSearchCriteriaResult Result;
    bool DetailView = true;
    int32_t SortOrder = 0;
  };
  TCriteriaOut GetSearchCriterias(bool CheckOnly);
  TSearchFieldValues FieldValues() const;
  void Search();
  void CheckFilledSearchFields();
  void TurnSearchFieldsHrist(int32_t FilledCount);
  void SearchAllDAta(const std::string& Text);
  void SearchResultUpdate(bool HasResult);
  void SearchRefused(const std::string& Why);
  void ShowDateControls(int32_t DateType);
  void DateTypeChangeWithoutSearch();
  void DateTypeChange();
  void DateTimePicker1Change();
  void SourceClicked(int32_t Source);
  void ClearClicked();
  void BitBtn2Click();
  void ComboBox4Click();
  // An indexing run (JobMode 1) or a live-change job (6) ended: the last
  // search runs again (its selected row kept) after a run, and after a live
  // job when the list shows no result or a deleted file's row is to leave
  // it.
  void IndexChanged(int32_t JobMode);
  // A run under way saved its words: the last search runs again when the
  // list shows no result, so that rows appear before the run's end.
  void WordsSavedInRun();
  // The detail panel moved the shown file to the trash: the panel and the
  // preview are emptied, and the row leaves the list with the live job that
  // deletes its document.
  void RowDeleted();
  // The folder dialog of the folder combo; unset: QFileDialog.
  std::function<QString(const QString& Title)> BrowseForFolder;

  // ---- commands ----
  void IndexUpdate();
  void IndexRebuild();
  void FinishIndexing();
  void ToolButton2Click();
  void TrayOptions();
  void TraySearch();
  void TrayExit();
  void ShowAbout();
  void DetailedViewClick();

  // ---- showing, hiding, closing ----
  void ShowFromTray();
  void HideToTray();
  void SaveCoords();
  bool CheckForModalForms() const;
  void Close_Form_After_Stop();
  void Close_Form();
  // The session ends: stop indexing, save live changes, store the placement,
  // without asking.
  void QueryEndSession();

 signals:
  // The window has let go after a real exit.
  void Exited();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BuildControls();
  void BuildCriteriaPanels();
  void BuildMenusAndTray();
  void ApplyPlacement();
  // With no saved placement the frame, title bar included, covers the
  // desktop's width and its height minus 30 from the top left corner; the
  // frame's margins are known once the window manager has framed the
  // window, and then the client area is fitted inside.
  void FitFrameToDesktop();
  bool event(QEvent* Event) override;
  void TrayActivated(int Reason);
  // The condition under which the save job has something to save.
  bool LiveChangesPending() const;
  // True once an exit has asked for the save of live changes: a save that
  // fails (a full disk) leaves them unsaved, and the exit goes on without
  // asking for it again, the next start updating the index.
  bool live_save_asked_ = false;
  bool Ask(const QString& Text);
  // Search, once per key press or list pick however many handlers see it.
  void SearchOncePerKey();
  // The search last started runs again, its selected row kept.
  void SearchAgain();

  TOptions options_;
  bool form_ready_ = false;
  bool minimize_to_tray_ = false;
  int refine_image_ = 5;
  int preview_head_ = 0;
  bool updating_dates_ = false;
  bool search_this_event_ = false;
  bool rerun_on_live_ = false;
  // The frame still waits to be fitted to the desktop (FitFrameToDesktop).
  bool fit_frame_ = false;
  QRect frame_target_;
  // When the tray icon was last clicked, so that the double-click of the
  // same gesture does not restore the window a second time.
  int64_t last_tray_click_ms_ = -1;

  QComboBox* cb_search_main_ = nullptr;
  QToolButton* find_button_ = nullptr;
  QToolButton* refine_button_ = nullptr;
  QButtonGroup* source_group_ = nullptr;
  QToolButton* info_button_ = nullptr;
  QWidget* criteria_area_ = nullptr;
  QVBoxLayout* criteria_layout_ = nullptr;
  QWidget* panel_date_ = nullptr;
  QWidget* panel_doc_ = nullptr;
  QWidget* panel_folderfile_ = nullptr;
  QWidget* panel_audio_ = nullptr;
  QWidget* panel_mail_ = nullptr;
  QWidget* panel_contacts_ = nullptr;
  QComboBox* date_combo_ = nullptr;
  QDateEdit* date_from_ = nullptr;
  QDateEdit* date_to_ = nullptr;
  QComboBox* type_combo_ = nullptr;
  QComboBox* file_name_ = nullptr;
  QComboBox* folder_combo_ = nullptr;
  QComboBox* size_combo_ = nullptr;
  QComboBox* contact_name_ = nullptr;
  QComboBox* contact_company_ = nullptr;
  QComboBox* mail_subject_ = nullptr;
  QComboBox* mail_sender_ = nullptr;
  QComboBox* mail_rec_ = nullptr;
  QComboBox* mail_folder_ = nullptr;
  QComboBox* importance_combo_ = nullptr;
  QComboBox* music_title_ = nullptr;
  QComboBox* music_artist_ = nullptr;
  QComboBox* music_album_ = nullptr;
  QComboBox* music_genre_ = nullptr;
  QToolButton* clear_button_ = nullptr;
  QWidget* count_bar_ = nullptr;
  QLabel* count_label_ = nullptr;
  QToolButton* detail_button_ = nullptr;
  QToolButton* show_preview_button_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QWidget* result_panel_ = nullptr;
  TMyGridWidget* grid_widget_ = nullptr;
  QWidget* preview_pane_ = nullptr;
  QVBoxLayout* preview_layout_ = nullptr;
  QLabel* status_label_ = nullptr;
  QPlainTextEdit* status_memo_ = nullptr;
  QMenu* help_menu_ = nullptr;
  TForm2* about_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;

  std::unique_ptr<TMySearchPanel> search_panel_;
  std::unique_ptr<TFormEngine> engine_;
};
