// TItemLauncher: how the item actions reach the desktop: start a program with
// an argument list (never through a shell, so no value is ever parsed as a
// command), show a file in the file manager, move a file to the Trash.
// TDesktopLauncher is the real one: posix_spawnp with the values' own bytes
// (a program in a session of its own, reaped when it ends), the file
// manager's org.freedesktop.FileManager1.ShowItems over D-Bus with the
// path's bytes percent-encoded in its URL, and the freedesktop Trash
// (ui/actions/desktop_trash.h). A stored path that is not valid UTF-8 thus
// reaches each of them as itself. Tests put a recording launcher in its
// place.
//
// Start may be called from any thread (the preview thread runs the default
// action of an opened row); ShowItems and MoveToTrash from the main thread.
#pragma once

#include <QDBusMessage>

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

// The file manager's ShowItems call for Path: its file URL (the path's bytes
// percent-encoded) and an empty startup id.
QDBusMessage ShowItemsMessage(const std::string& Path);

class TDesktopLauncher : public TItemLauncher {
 public:
  bool Start(const std::vector<std::string>& Argv) override;
  bool ShowItems(const std::string& Path) override;
  bool MoveToTrash(const std::string& Path) override;
};
