/*
 * Turns four registered window messages from other processes into calls on the window's hooks.
 * DefaultHandler compares the incoming number with those taken at construction and reports whether
 * it acted. A toolbar search first stores the command and text in the object and then runs them
 * through ExecuteExternalCommand, which reads only those stored fields. The exit flags are set
 * before CloseMainWindow is called, so the hook can read them while it closes.
 */
#include "ui/messages/app_messages.h"

#include "platform/window_messages.h"
#include "ui/messages/toolbar_query.h"

TAppMessageNumbers::TAppMessageNumbers()
    : ToolBarSearch(platform::RegisterWindowMessage(kToolBarSearchMessage)),
      ChangeFocus(platform::RegisterWindowMessage(kChangeFocusMessage)),
      ExternalExit(platform::RegisterWindowMessage(kExternalExitMessage)),
      PlugMsg(platform::RegisterWindowMessage(kPlugMessage)) {}

bool TMainWindowMessages::DefaultHandler(uint32_t Message, int64_t WParam, int64_t /*LParam*/) {
  // Matched before the sender is compared, so an exit this process broadcasts itself is obeyed
  // too.
  if (Message == Numbers.ExternalExit) {
    ExitRequested = true;
    ExitConfirmed = true;
    Hooks_.CloseMainWindow();
    return true;
  }
  const bool from_self = WParam == OwnHandle_;
  if (Message == Numbers.ToolBarSearch && !from_self) {
    ExitRequested = false;
    Hooks_.ShowFromTray();
    ReadToolBarQuery(ToolBarCommand, ToolBarQueryText);
    ExecuteExternalCommand(false);
    return true;
  }
  if (Message == Numbers.ChangeFocus && !from_self) {
    ExitRequested = false;
    Hooks_.ShowFromTray();
    return true;
  }
  if (Message == Numbers.PlugMsg && !from_self) {
    Hooks_.PlugMessage();
    return true;
  }
  return false;
}

void TMainWindowMessages::ExecuteExternalCommand(bool AtStartup) {
  if (!FormReady) return;
  // ecNone (0) or an unknown code such as 7 returns here, before the window is brought to the
  // front.
  if (ToolBarCommand < ecSearch || ToolBarCommand > ecRebuildIndex) return;
  if (ToolBarCommand == ecSearch && AtStartup) return;
  Hooks_.BringToFront();
  switch (ToolBarCommand) {
    case ecSearch:
      Hooks_.SearchAllData(ToolBarQueryText);
      break;
    case ecStopIndexing:
      Hooks_.StopIndexing();
      break;
    case ecUpdateIndex:
      Hooks_.UpdateIndex();
      break;
    case ecShowOptions:
      Hooks_.ShowOptions();
      break;
    case ecExit:
      ExitRequested = true;
      Hooks_.CloseMainWindow();
      break;
    case ecRebuildIndex:
      Hooks_.RebuildIndex();
      break;
    default:
      break;
  }
}
