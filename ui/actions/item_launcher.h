// TItemLauncher: how the item actions reach the desktop: start a program with
// an argument list (never through a shell, so no value is ever parsed as a
// command), show a file in the file manager, move a file to the Trash.
// TDesktopLauncher is the real one: QProcess::startDetached, the file
// manager's org.freedesktop.FileManager1.ShowItems over D-Bus, and
// QFile::moveToTrash. Tests put a recording launcher in its place.
//
// Start may be called from any thread (the preview thread runs the default
// action of an opened row); ShowItems and MoveToTrash from the main thread.
#pragma once

#include <string>
#include <vector>

class TItemLauncher {
 public:
  virtual ~TItemLauncher() = default;
  // Starts Argv[0] (looked up in PATH) with Argv[1..] as its arguments,
  // detached. False when it could not be started.
  virtual bool Start(const std::vector<std::string>& Argv) = 0;
  // Asks the desktop's file manager to show the file selected in its folder.
  // False when no file manager answers (the caller then opens the folder).
  virtual bool ShowItems(const std::string& Path) = 0;
  // Moves the file to the Trash (never a permanent delete). False on failure.
  virtual bool MoveToTrash(const std::string& Path) = 0;
};

class TDesktopLauncher : public TItemLauncher {
 public:
  bool Start(const std::vector<std::string>& Argv) override;
  bool ShowItems(const std::string& Path) override;
  bool MoveToTrash(const std::string& Path) override;
};
