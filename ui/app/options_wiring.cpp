// WireOptionsDialog: the settings dialog on the main window's "Options".
#include "ui/app/options_wiring.h"

#include <QTimer>

#include "pipeline/control/indx_engine.h"
#include "ui/dialogs/help_page.h"
#include "ui/dialogs/message_boxes.h"
#include "ui/history/search_histories.h"
#include "ui/lang/my_lang.h"
#include "ui/main_window/form1.h"
#include "ui/options/form5.h"
#include "ui/options/options_form.h"
#include "ui/options/options_images.h"

TOptionsForm* WireOptionsDialog(TForm1& Form, TIndxEngine& Engine, const std::string& IndexName) {
  // The forms take their texts from the language table.
  if (LanguageText().isEmpty()) LanguageText() = BuiltInLanguageTable();
  auto* folders = new TForm5(&Form);
  auto* options = new TOptionsForm(folders, &Form);
  options->ClearSearchHistory = [] { ClearSearchHistory(); };
  options->OpenHelp = [](int Topic) { OpenHelpPage(Topic); };
  const std::vector<QIcon> images = MakeOptionsImages();
  auto open = [&Engine, options, images, IndexName] {
    // While it is open the command does nothing.
    if (options->isVisible()) return;
    // ShowModale in its two steps: only a failed load is "unreadable", not
    // a dialog whose loop an exit of the program ended.
    if (!options->Prepare(IndexName, images)) {
      ShowInfo(
          "The settings file conf.txt cannot be read, so the settings cannot be changed now. "
          "The status line tells why.");
      return;
    }
    if (options->exec() == TOptionsForm::kResultSaved) Engine.New_Indx_Run_UpPars();
  };
  // The dialog runs once the command's caller has returned: a message of
  // another process (the toolbar's "Options") gets its reply at once, not
  // when the dialog closes.
  Form.ShowOptionsDialog = [options, open] { QTimer::singleShot(0, options, open); };
  return options;
}
