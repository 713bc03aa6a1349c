// OpenHelpPage: the help pages installed with the program ("help/" in the
// install folder: "help.html" and "features.html"), opened by the desktop's
// browser through xdg-open. Topics 1 to 5 lead to the features page (2 to 5
// to its sections "#5" to "#8": files, mail and contacts, internet, the
// indexer); any other topic to the help page.
#pragma once

#include <cstdint>
#include <string>

class TItemLauncher;

// The page of Topic and the anchor handed on with it ("" or "#5").
struct THelpPage {
  std::string Page;
  std::string Anchor;
};
THelpPage HelpPageOf(int32_t Topic);

// The file URL of Topic's page under InstallFolder (with a trailing "/"),
// the path percent-encoded and the anchor appended.
std::string HelpPageUrl(int32_t Topic, const std::string& InstallFolder);

// Starts xdg-open with the URL of Topic's page in the program's install
// folder through Launcher; false when it could not be started.
bool OpenHelpPage(int32_t Topic, TItemLauncher& Launcher);
// The same through the desktop's own launcher.
bool OpenHelpPage(int32_t Topic);
