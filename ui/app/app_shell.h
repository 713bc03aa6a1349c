// TAppShell: the program deskseek from its start to its end: the
// single-instance rule, the hand-over of a second start, the main window (or,
// without a display, the engine alone), the main-thread loop (the
// main-thread dispatcher's calls and the messages of other processes) and
// the exit.
//
// With a QApplication the program runs the main window TForm1, which
// creates the engine; the Qt event loop serves the dispatcher's calls and
// the message socket; the window's commands answer the other processes'
// messages; the exit goes through the window's close path. Without one it
// runs the engine and a plain loop as before a window existed.
//
// Command line: a first argument of exactly "stb" makes a second start send
// "Zelmar ToolBar Search Q" instead of "Zelmar Change Focus", and makes a
// first start read the toolbar block; exactly "hide" keeps the program out of
// sight. The program ends on "Zelmar External Exit", on the ecExit command
// and on SIGTERM or SIGINT, after stopping a running indexing job, saving the
// live changes (job 8) and letting the engine end its jobs.
//
// Lines go to stderr and, once the engine exists, to its debug log.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/messages/app_messages.h"

class TForm1;
class TPreviewPane;
class TIndxEngine;
class TMsgBase;
class TMyProgUpdate;

class TAppShell : public TMainWindowHooks {
 public:
  TAppShell();
  ~TAppShell() override;

  // Runs the program; the exit code. Args[0] is the program as started.
  int Run(const std::vector<std::string>& Args);

  // Where ecSearch and the first search go (after the query is logged);
  // unset when the engine starts, it becomes the engine's search for the
  // text in all sources, whose found count is logged.
  std::function<void(const std::string& Text)> SearchHook;

  // ---- TMainWindowHooks ----
  void ShowFromTray() override;
  void BringToFront() override;
  void SearchAllData(const std::string& Text) override;
  void StopIndexing() override;
  void UpdateIndex() override;
  void RebuildIndex() override;
  void ShowOptions() override;
  void CloseMainWindow() override;
  void PlugMessage() override;

 private:
  void Log(std::string_view Line, int Level);
  // The rest of Run with the main window; Run without it.
  int RunWindow();
  int RunWindowless();
  int64_t OnMessage(uint32_t Message, int64_t WParam, int64_t LParam);
  // Stops a running indexing job and waits for it, saves the live changes
  // (job 8) and waits for that; the engine ends its jobs.
  void ShutDown();
  // The main window's search for Text in all sources.
  void SearchEngine(const std::string& Text);
  // The engine's result callback (main thread): logs the found count.
  void SearchResult(bool Found);
  // The main window's preview pane, wired to the engine's show-document
  // callback.
  void CreatePreview();
  // The program update check, armed on the engine's timer and reachable
  // from the window's "Download New Version".
  void CreateUpdater();

  std::unique_ptr<TMsgBase> ToolBarMsgReader_;
  std::unique_ptr<TMainWindowMessages> Messages_;
  std::unique_ptr<TIndxEngine> Engine_;
  // The program update check; the engine's timer reaches it through the
  // gate, which ShutDown closes before the checker goes.
  struct TUpdateGate {
    std::mutex Lock;
    TMyProgUpdate* Updater = nullptr;
  };
  std::shared_ptr<TUpdateGate> UpdateGate_ = std::make_shared<TUpdateGate>();
  std::unique_ptr<TMyProgUpdate> Updater_;
  std::unique_ptr<TForm1> Form_;
  // The main window's preview pane (in its "Panel7"); it goes before the
  // window and its engine, whose settings its actions use.
  std::unique_ptr<TPreviewPane> Preview_;
  // The engine in use: Engine_'s, or the main window's.
  TIndxEngine* engine_ = nullptr;
  std::string IndexName_;
  bool Hidden_ = false;
  bool ExitNow_ = false;
};
