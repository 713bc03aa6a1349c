// WireOptionsDialog: the main window's settings dialog. It creates the
// settings dialog TOptionsForm and the folder chooser TForm5 once, as
// children of the window (they live as long as it and are hidden, not
// freed, when closed), and makes the window's "Options" command (its button,
// the tray menu and the toolbar's command) open the dialog, from the event
// loop once the command's caller has returned. A save (result 10) starts
// the engine's apply-settings job, which reloads conf.txt: the indexed
// folders and formats follow. A conf.txt that cannot be read opens
// no dialog and says so. The engine must outlive the window.
#pragma once

#include <string>

class TForm1;
class TIndxEngine;
class TOptionsForm;

TOptionsForm* WireOptionsDialog(TForm1& Form, TIndxEngine& Engine, const std::string& IndexName);
