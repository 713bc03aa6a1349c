// The messages other processes send the running instance, and what the main
// window does with them.
//
// Four registered messages, each broadcast with the sender's application
// handle as wParam and 0 as lParam:
//   "Zelmar ToolBar Search Q"  the toolbar (or a second start with "stb"):
//                              show the window, read and run the toolbar block
//   "Zelmar Change Focus"      a second start: show the window
//   "Zelmar External Exit"     any program: quit without asking
//   "Zelmar WM Plug Msg"       the mail add-in: fetch its queued messages
// TAppMessageNumbers registers them in that order (the toolbar's two first).
//
// TMainWindowMessages is the window's part that handles them: DefaultHandler
// and ExecuteExternalCommand. What they make the window do goes through
// TMainWindowHooks, which the window implements (the program without a
// window implements it itself). Main thread only.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kToolBarSearchMessage = "Zelmar ToolBar Search Q";
inline constexpr const char* kChangeFocusMessage = "Zelmar Change Focus";
inline constexpr const char* kExternalExitMessage = "Zelmar External Exit";
inline constexpr const char* kPlugMessage = "Zelmar WM Plug Msg";

struct TAppMessageNumbers {
  TAppMessageNumbers();
  uint32_t ToolBarSearch;
  uint32_t ChangeFocus;
  uint32_t ExternalExit;
  uint32_t PlugMsg;
};

class TMainWindowHooks {
 public:
  virtual ~TMainWindowHooks() = default;
  // Show the main window from the tray: restore it, make it visible and the
  // foreground window, minimise-to-tray off.
  virtual void ShowFromTray() = 0;
  // Bring the application to the front (every external command does first).
  virtual void BringToFront() = 0;
  // Search all sources for the text.
  virtual void SearchAllData(const std::string& Text) = 0;
  virtual void StopIndexing() = 0;
  virtual void UpdateIndex() = 0;
  virtual void RebuildIndex() = 0;
  virtual void ShowOptions() = 0;
  // Close the main window; with ExitRequested set the close is an exit, with
  // ExitConfirmed also set nobody is asked.
  virtual void CloseMainWindow() = 0;
  // The mail add-in has queued messages.
  virtual void PlugMessage() = 0;
};

class TMainWindowMessages {
 public:
  TMainWindowMessages(TMainWindowHooks& Hooks, int32_t OwnHandle)
      : Hooks_(Hooks), OwnHandle_(OwnHandle) {}

  // Handles the four messages; false for any other message and for a
  // message other than the exit whose wParam is this process's own handle
  // (then the platform's default handling applies).
  bool DefaultHandler(uint32_t Message, int64_t WParam, int64_t LParam);
  // Runs ToolBarCommand; nothing until FormReady. At start-up a search is
  // skipped (the window's first search already used ToolBarQueryText).
  void ExecuteExternalCommand(bool AtStartup);

  const TAppMessageNumbers Numbers;
  bool FormReady = false;
  bool ExitRequested = false;
  bool ExitConfirmed = false;
  int32_t ToolBarCommand = 0;
  std::string ToolBarQueryText;

 private:
  TMainWindowHooks& Hooks_;
  const int32_t OwnHandle_;
};
