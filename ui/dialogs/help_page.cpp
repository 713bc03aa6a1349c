/*
 * Maps a topic to a page and anchor, joins them into a file URL and passes that to xdg-open
 * through a launcher.
 */
#include "ui/dialogs/help_page.h"

#include "platform/program_dir.h"
#include "ui/actions/desktop_trash.h"
#include "ui/actions/item_launcher.h"

THelpPage HelpPageOf(int32_t Topic) {
  switch (Topic) {
    case 1:
      return {"features.html", ""};
    case 2:
      return {"features.html", "#5"};
    case 3:
      return {"features.html", "#6"};
    case 4:
      return {"features.html", "#7"};
    case 5:
      return {"features.html", "#8"};
    default:
      return {"help.html", ""};
  }
}

std::string HelpPageUrl(int32_t Topic, const std::string& InstallFolder) {
  const THelpPage page = HelpPageOf(Topic);
  // The anchor is added after the path is encoded, so its "#" stays a separator: topic 3 ends in
  // "help/features.html#6".
  return FileUrlOfPath(InstallFolder + "help/" + page.Page) + page.Anchor;
}

bool OpenHelpPage(int32_t Topic, TItemLauncher& Launcher) {
  return Launcher.Start({"xdg-open", HelpPageUrl(Topic, platform::InstallFolder())});
}

bool OpenHelpPage(int32_t Topic) {
  TDesktopLauncher launcher;
  return OpenHelpPage(Topic, launcher);
}
