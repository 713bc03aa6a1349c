// TItemActions: the twelve item actions of a result item, carried out on the
// document last shown (its view and its cells in column-id layout), and the
// tables that choose them: the action kind of an item, the buttons of each
// kind, the default action of each category. The detail panel TMyDoc owns
// one for its buttons; the preview thread makes a short-lived one to run the
// default action of an opened row, so this class holds no widget.
//
// Everything reaches the desktop through a TItemLauncher with argument lists
// (xdg-open, xdg-email, the file manager, the Trash); a value taken from a
// document is always one argument of its own, after an option that takes it
// or inside a URI, so no value is ever read as an option or a command.
// Files it writes (a rebuilt message, an attachment, a contact's vCard) go
// to the temporary folder through WriteTempItemFile.
//
// Open Link of a history page or bookmark whose address was stored cut
// opens the whole address as Firefox's history or bookmarks still hold it
// (MozWholeLink), else the cut one, saying so in the log.
//
// Reply, forward and open attachment of a Thunderbird or The Bat! mail go
// through the client's own files (MozMailAction, BatMailAction: the message
// found again by its folder, key and date), and open, reply, forward and
// open attachment of an Outlook mail through the Outlook data file
// (OutlookMailAction: the message found again by its entry id and date),
// with this launcher and WriteTempItemFile as their hooks; when the message
// is not found there, an Outlook message opens as the copy rebuilt from the
// index, and a reply or forward of a message (not of an attachment) is
// composed from the stored fields instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/readback/doc_view.h"
#include "engine/results/cell_rec.h"
#include "platform/log.h"
#include "platform/wab.h"
#include "readers/mail/client_command.h"
#include "readers/mail/mail_action.h"
#include "readers/outlook/outlook_mail_action.h"
#include "ui/actions/item_launcher.h"

// Action codes, as the buttons carry them.
enum TItemActionCode : int32_t {
  iaOpenFile = 1,
  iaOpenMail = 2,
  iaGoFolder = 3,
  iaReply = 4,
  iaForward = 5,
  iaSendByMail = 6,
  iaOpenLink = 7,
  iaGoSite = 8,
  iaOpenAttachment = 9,
  iaOpenContact = 10,
  iaMailContact = 11,
  iaDeleteFile = 12,
};
inline constexpr int32_t kItemActionCount = 12;

// Mail source codes of the stored mail.
inline constexpr int32_t kMailSourceOutlook = 6;
inline constexpr int32_t kMailSourceOE = 7;
inline constexpr int32_t kMailSourceThunderbird = 17;
inline constexpr int32_t kMailSourceTheBat = 18;

// What the actions need of the configuration.
struct TItemActionConf {
  std::string TempDir;  // ends in "/"
  std::string OEProgram;
  std::string OEStoreRoot;  // ends in "/", or empty
  std::string ThunderbirdProgram;
  std::string TheBatProgram;
  // The Extended MAPI the Outlook actions open messages through; null: the
  // provider over the Outlook data files of its setting.
  std::shared_ptr<platform::mapi::MapiProvider> OutlookProvider;
  // The address book a contact is opened from; null: Thunderbird's
  // (readers/wab/moz_abook.h).
  std::shared_ptr<platform::wab::WabLibrary> AddressBook;
  // The Firefox profile a cut address is looked up in; empty: the default
  // profile.
  std::string FirefoxProfile;
};

// The engine's item-action value (GetDocActionValue with the archive lookup
// bound).
using TDocActionValueFn = std::function<void(const TDocView& View, int Kind, std::string& Text,
                                             double& Number, double& Extra)>;
// Asks the user whether Path goes to the Trash; true to go on.
using TConfirmDeleteFn = std::function<bool(const std::string& Path)>;

// The action kind of View's document (0 none): 1 file, 2 Outlook or Outlook
// Express message, 3 such an attachment, 4 Thunderbird or The Bat! message,
// 5 such an attachment, 6 history, 7 favourite, 8 contact.
int32_t ActionKind(const TDocView& View, const TDocActionValueFn& Value);
// The action codes of a kind, in button order. A file inside an archive has
// no Delete: the path it resolves to is the whole archive.
std::vector<int32_t> ActionsOfKind(int32_t Kind, bool InArchive);
// The action run for an opened row of Category (0 none).
int32_t DefaultActionOfCategory(int32_t Category);
// "http://" + the host part of Link (after "://" when it has one, up to the
// first "/").
std::string SiteHomePage(std::string_view Link);

class TItemActions {
 public:
  TItemActions(TItemActionConf Conf, TDocActionValueFn Value,
               std::shared_ptr<TItemLauncher> Launcher, TConfirmDeleteFn ConfirmDelete = {},
               TLogTo Log = {});

  // The document the actions work on, until the next call.
  void SetDoc(const TDocView& View, const CellRecStrArr& Cells);
  const TDocView& View() const { return View_; }
  const CellRecStrArr& Cells() const { return Cells_; }
  const TDocActionValueFn& ValueFn() const { return Value_; }

  // Runs Action (1 to 12) on the document; an action whose value is empty
  // or does not apply does nothing. False when nothing was started.
  bool DoAction(int32_t Action);
  // SetDoc, then the default action of View's category.
  bool RunDefaultAction(const TDocView& View, const CellRecStrArr& Cells);

 private:
  std::string Value(int Kind, double* Number = nullptr) const;
  const std::string& Cell(int Column) const;
  void Log(std::string_view Line) const;
  bool Open(const std::string& Target);
  bool OpenFile();
  bool OpenMail();
  bool GoFolder();
  bool ReplyOrForward(int32_t Action);
  bool SendByMail();
  bool OpenLink();
  bool GoSite();
  bool OpenAttachment();
  // The contact, found again in the address book by its entry id (from
  // its stored fields when it is no longer there), written to the
  // temporary folder as a vCard and opened.
  bool OpenContact();
  bool MailContact();
  bool DeleteFile();
  // The stored message (AttachNo 0) or its attachment AttachNo of an
  // Outlook Express store, written to the temporary folder and opened.
  bool OpenDbxMessage(int32_t AttachNo, const std::string& Key);
  // The message rebuilt from the stored fields, written and opened.
  bool OpenEmlCopy();
  // MozMailAction (Source 17) or BatMailAction (18) on the shown mail, its
  // message Key and attachment AttachNo (0: none); false when the message
  // was not found in the client's files or the action failed.
  bool RunClientMailAction(int32_t Source, TMailAction Action, const std::string& Key,
                           int32_t AttachNo);
  // OutlookMailAction on the shown mail, its entry id Key and attachment
  // AttachNo (from 1; 0: none); false when the message was not found in
  // the data files as it was indexed or the action failed.
  bool RunOutlookAction(TOutlookAction Action, const std::string& Key, int32_t AttachNo);
  // The hooks of the mail readers' actions: this launcher, the temporary
  // files, the log.
  TMailActionHooks MailHooks();

  TItemActionConf Conf_;
  TDocActionValueFn Value_;
  std::shared_ptr<TItemLauncher> Launcher_;
  TConfirmDeleteFn ConfirmDelete_;
  TLogTo Log_;
  TDocView View_;
  CellRecStrArr Cells_{};
};
