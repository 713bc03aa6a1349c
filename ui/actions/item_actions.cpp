/*
 * Decides what can be done with a result row and does it. The category, and for mail its source
 * and attachment, give a kind, and the kind gives the list of actions; DoAction runs one of them
 * on the document last given to SetDoc. Paths, links and mail keys are asked of the Value_
 * callback, while names and addresses come from the row's cells. Content that is not a file of its
 * own is written to Conf_.TempDir first, and the outcome goes to the launcher. A false result
 * means that the action was not carried out.
 */
#include "ui/actions/item_actions.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/doc_action_value.h"
#include "platform/ini_file.h"
#include "platform/log.h"
#include "readers/firefox/moz_whole_link.h"
#include "readers/mail/mail_common.h"
#include "readers/mail/mime_adapter.h"
#include "readers/oe/read_dbx_message.h"
#include "readers/thebat/bat_mail_action.h"
#include "readers/thunderbird/moz_mail_action.h"
#include "readers/wab/moz_abook.h"
#include "readers/wab/my_wab.h"
#include "readers/wab/vcard.h"
#include "ui/actions/eml_file.h"
#include "ui/actions/temp_item_file.h"

namespace {

bool IsExistingFile(const std::string& Path) {
  // stat follows links, so a link to a regular file counts, while a folder does not.
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folder part of an absolute path ("/" for a file at the root).
std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

}  // namespace

int32_t ActionKind(const TDocView& View, const TDocActionValueFn& Value) {
  switch (View.DocRec.Category) {
    case icDocuments:
    case icMusic:
    case icVideo:
    case icPictures:
      return 1;
    case icFavorites:
      return 7;
    case icHistory:
      return 6;
    case icContacts:
      return 8;
    case icMail: {
      std::string text;
      double number = 0, extra = 0;
      // Mail starts as kind 2, and Thunderbird or The Bat! makes it 4, a kind without iaOpenMail
      // because OpenMail cannot serve those sources. An attachment adds one: 2 becomes 3 and 4
      // becomes 5. Without a callback the kind stays 2.
      int32_t kind = 2;
      if (Value) {
        Value(View, dakMailSource, text, number, extra);
        const int32_t source = static_cast<int32_t>(number);
        if (source == kMailSourceThunderbird || source == kMailSourceTheBat) kind = 4;
        Value(View, dakMailAttachment, text, number, extra);
        if (number == 1) kind = kind == 2 ? 3 : 5;
      }
      return kind;
    }
    default:
      return 0;
  }
}

std::vector<int32_t> ActionsOfKind(int32_t Kind, bool InArchive) {
  switch (Kind) {
    case 1:
      // A file in an archive cannot be deleted by itself, so the action is not offered; DeleteFile
      // refuses it again.
      if (InArchive) return {iaOpenFile, iaGoFolder, iaSendByMail};
      return {iaOpenFile, iaGoFolder, iaSendByMail, iaDeleteFile};
    case 2:
      return {iaReply, iaOpenMail, iaForward};
    case 3:
      return {iaReply, iaOpenMail, iaForward, iaOpenAttachment};
    case 4:
      return {iaReply, iaForward};
    case 5:
      return {iaReply, iaForward, iaOpenAttachment};
    case 6:
    case 7:
      return {iaOpenLink, iaGoSite};
    case 8:
      return {iaOpenContact, iaMailContact};
    case 9:
      return {iaOpenFile};
    default:
      return {};
  }
}

int32_t DefaultActionOfCategory(int32_t Category) {
  switch (Category) {
    case icDocuments:
    case icMusic:
    case icVideo:
    case icPictures:
    case icArchives:
      return iaOpenFile;
    case icMail:
      return iaOpenMail;
    case icFavorites:
    case icHistory:
      return iaOpenLink;
    case icContacts:
      return iaOpenContact;
    default:
      return 0;
  }
}

std::string SiteHomePage(std::string_view Link) {
  size_t start = Link.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const size_t end = Link.find('/', start);
  const std::string_view host =
      Link.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return "http://" + std::string(host);
}

TItemActions::TItemActions(TItemActionConf Conf, TDocActionValueFn Value,
                           std::shared_ptr<TItemLauncher> Launcher, TConfirmDeleteFn ConfirmDelete,
                           TLogTo Log)
    : Conf_(std::move(Conf)),
      Value_(std::move(Value)),
      Launcher_(std::move(Launcher)),
      ConfirmDelete_(std::move(ConfirmDelete)),
      Log_(Log) {}

// Must run before DoAction, since the actions read the document from View_ and Cells_ and take
// only the action's code.
void TItemActions::SetDoc(const TDocView& View, const CellRecStrArr& Cells) {
  View_ = View;
  Cells_ = Cells;
}

bool TItemActions::RunDefaultAction(const TDocView& View, const CellRecStrArr& Cells) {
  SetDoc(View, Cells);
  return DoAction(DefaultActionOfCategory(View.DocRec.Category));
}

std::string TItemActions::Value(int Kind, double* Number) const {
  std::string text;
  double number = 0, extra = 0;
  // Without a callback the text stays empty and the number 0, which the actions take as nothing to
  // work on.
  if (Value_) Value_(View_, Kind, text, number, extra);
  if (Number) *Number = number;
  return text;
}

const std::string& TItemActions::Cell(int Column) const {
  return Cells_[static_cast<size_t>(Column - 1)].Text;
}

// An action that cannot be done is a notice the user needs.
void TItemActions::Log(std::string_view Line) const {
  Log_(Line, TIndxLog::kNotice);
}

bool TItemActions::Open(const std::string& Target) {
  if (!Launcher_ || Target.empty()) return false;
  return Launcher_->Start({kOpenProgram, Target});
}

bool TItemActions::DoAction(int32_t Action) {
  switch (Action) {
    case iaOpenFile:
      return OpenFile();
    case iaOpenMail:
      return OpenMail();
    case iaGoFolder:
      return GoFolder();
    case iaReply:
    case iaForward:
      return ReplyOrForward(Action);
    case iaSendByMail:
      return SendByMail();
    case iaOpenLink:
      return OpenLink();
    case iaGoSite:
      return GoSite();
    case iaOpenAttachment:
      return OpenAttachment();
    case iaOpenContact:
      return OpenContact();
    case iaMailContact:
      return MailContact();
    case iaDeleteFile:
      return DeleteFile();
    default:
      return false;
  }
}

bool TItemActions::OpenFile() {
  const std::string path = Value(dakFilePath);
  // Stored paths are absolute; anything else is not opened (it could be
  // taken for an option).
  if (path.empty() || path.front() != '/') return false;
  return Open(path);
}

bool TItemActions::GoFolder() {
  const std::string path = Value(dakFilePath);
  if (path.empty() || path.front() != '/' || !Launcher_) return false;
  // ShowItems gets the file itself. Only when it reports failure is the folder around the file
  // opened instead.
  if (Launcher_->ShowItems(path)) return true;
  return Open(FolderOf(path));
}

bool TItemActions::OpenLink() {
  std::string link = Value(dakLink);
  // A leading "-" could be taken for an option of the program that opens the link. A slash in
  // front is not required here, as it is for files, because a link is usually not a path.
  if (link.empty() || link.front() == '-') return false;
  // A failed search for the whole address does not stop the action: link keeps the stored text,
  // and the log tells the user why.
  if (MozLinkMayBeCut(link)) {
    std::string problem;
    std::string whole = MozWholeLink(View_.DocRec, Conf_.TempDir, Conf_.FirefoxProfile, &problem);
    if (!whole.empty())
      link = std::move(whole);
    else
      Log("Open Link: the whole address of " + link + " is not found (" + problem +
          "), the stored one is opened");
  }
  return Open(link);
}

bool TItemActions::GoSite() {
  const std::string link = Value(dakLink);
  if (link.empty() || IsExistingFile(link)) return false;
  return Open(SiteHomePage(link));
}

bool TItemActions::SendByMail() {
  const std::string path = Value(dakFilePath);
  if (path.empty() || path.front() != '/' || !Launcher_) return false;
  return Launcher_->Start({kComposeProgram, "--utf8", "--attach", path});
}

bool TItemActions::OpenContact() {
  const std::string entry = Value(dakContactEntry);
  if (entry.empty() || !Launcher_) return false;
  // Each look-up copies the address book under a name of its own: the
  // crawl and an action on the preview thread may read it at once.
  static std::atomic<uint32_t> copies{0};
  // An address book set in Conf_ is used as it is. Otherwise the first look-up copies to
  // "moz_abook_open1.sqlite", the next to "moz_abook_open2.sqlite"; the atomic increment gives
  // calls on two threads different numbers.
  TMyWAB book(Conf_.AddressBook
                  ? Conf_.AddressBook
                  : MozAddressBookLibrary(Conf_.TempDir,
                                          "moz_abook_open" + std::to_string(++copies) + ".sqlite"));
  TMyContact contact;
  bool found = false;
  // The step tests found before it calls GoNext, so a match is not overwritten by the next entry
  // and contact still holds it after the loop.
  for (bool more = book.Start(contact); more && !found; more = !found && book.GoNext(contact))
    found = platform::EqualNoCase(contact.EntryId, entry);
  book.Finish();
  if (!found) {
    // After a search without a match contact may still hold the last entry read. It is cleared so
    // that none of that entry's fields mix with those taken from the row.
    contact.Clear();
    contact.DisplayName = Cell(kColumnTitle);
    contact.EmailAddress = Cell(kColumnFrom);
    contact.CompanyName = Cell(kColumnCompany);
    contact.BusinessPhone = Cell(kColumnWorkPhone);
    contact.HomePhone = Cell(kColumnHomePhone);
    contact.MobilePhone = Cell(kColumnMobilePhone);
    contact.EntryId = entry;
  }
  // The display name becomes a file name, so both kinds of separator are replaced: "A/B" is
  // written as "A_B.vcf". A contact without a name becomes "contact.vcf".
  std::string name = contact.DisplayName.empty() ? std::string("contact") : contact.DisplayName;
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  std::string path;
  if (!WriteTempItemFile(Conf_.TempDir, name + ".vcf", ComposeVCard(contact), path)) {
    Log("[ITEM_ACTION] cannot write the contact's vCard in \"" + Conf_.TempDir + "\"");
    return false;
  }
  return Open(path);
}

bool TItemActions::MailContact() {
  // In a contact's row the sender column holds the e-mail address; OpenContact reads it from there
  // too.
  const std::string& address = Cell(kColumnFrom);
  if (address.empty() || !Launcher_) return false;
  return Launcher_->Start({kComposeProgram, "--utf8", MailtoUri(address)});
}

bool TItemActions::DeleteFile() {
  // A document inside an archive resolves to the archive itself: deleting
  // it would delete every entry, so entries are never deleted.
  if (View_.DocRec.InArchive == 1) return false;
  const std::string path = Value(dakFilePath);
  // The launcher is tested before the question is put, so the user is not asked about a deletion
  // that cannot be done.
  if (path.empty() || path.front() != '/' || !Launcher_) return false;
  // Without a confirmation callback nothing is deleted. A user's refusal returns false without a
  // log line, unlike a failed move.
  if (!ConfirmDelete_ || !ConfirmDelete_(path)) return false;
  if (Launcher_->MoveToTrash(path)) return true;
  Log("[ITEM_ACTION] cannot move \"" + path + "\" to the Trash");
  return false;
}

// Tries the mail client's own message first and falls back on a message composed from the indexed
// fields. A failed first try is therefore not the end, unless the row is an attachment of a source
// other than kMailSourceOE.
bool TItemActions::ReplyOrForward(int32_t Action) {
  double source = 0;
  Value(dakMailSource, &source);
  const int32_t code = static_cast<int32_t>(source);
  // Checked before anything is started, because the composed fallback below would otherwise also
  // serve a row whose source is unknown.
  if (code != kMailSourceOutlook && code != kMailSourceOE && code != kMailSourceThunderbird &&
      code != kMailSourceTheBat)
    return false;
  if (!Launcher_) return false;
  double n = 0;
  // n is not 0 for an attachment's row. The client actions below still get attachment number 0,
  // which means the message itself.
  const std::string key = Value(dakMailKey, &n);
  if ((code == kMailSourceThunderbird || code == kMailSourceTheBat) &&
      RunClientMailAction(code, Action == iaReply ? maReply : maForward, key, 0))
    return true;
  if (code == kMailSourceOutlook &&
      RunOutlookAction(Action == iaReply ? TOutlookAction::Reply : TOutlookAction::Forward, key, 0))
    return true;
  // A reply composed from the stored fields stands for the message only,
  // never for one of its attachments.
  if (n != 0 && code != kMailSourceOE) return false;
  std::string body;
  // Only this source gets a block with the original sender, recipients, date and subject above the
  // quoted text. The cells come from mail, so their breaks are removed to keep each field on its
  // own line.
  if (code == kMailSourceOE) {
    body = "\r\n----- Original Message -----\r\n";
    body += "From: " + StripHeaderBreaks(Cell(kColumnFrom)) + "\r\n";
    body += "To: " + StripHeaderBreaks(Cell(kColumnTo)) + "\r\n";
    body += "Sent: " + StripHeaderBreaks(Cell(kColumnDate)) + "\r\n";
    body += "Subject: " + StripHeaderBreaks(Cell(kColumnTitle)) + "\r\n";
    std::string quoted;
    QuoteReplyText(View_.Text, quoted);
    // The quoting starts with its own empty line; the header block above
    // already ends the line.
    body += quoted.substr(quoted.compare(0, 2, "\r\n") == 0 ? 2 : 0);
  } else {
    QuoteReplyText(View_.Text, body);
  }
  TMailCompose mail;
  mail.Subject = (Action == iaReply ? "Re: " : "Fw: ") + StripHeaderBreaks(Cell(kColumnTitle));
  mail.Body = std::move(body);
  if (Action == iaReply) {
    // A reply needs someone to go to. A forward is composed without recipients, which are left for
    // the user to fill in.
    if (Cell(kColumnFrom).empty()) return false;
    mail.Recipients.push_back(StripHeaderBreaks(Cell(kColumnFrom)));
  }
  return Launcher_->Start(ComposeArguments(mail));
}

TMailActionHooks TItemActions::MailHooks() {
  TMailActionHooks hooks;
  // The hooks hold this object's pointer, so they must not be used after it is gone. Start uses
  // Launcher_ without a test, which is why RunOutlookAction and RunClientMailAction refuse a
  // missing launcher before they ask for the hooks.
  hooks.Start = [this](const std::vector<std::string>& Argv) { return Launcher_->Start(Argv); };
  hooks.SaveFile = [this](const std::string& Dir, std::string_view Name, std::string_view Content,
                          std::string& Path) {
    if (WriteTempItemFile(Dir, Name, Content, Path)) return true;
    Log("[ITEM_ACTION] the attachment \"" + StripHeaderBreaks(std::string(Name)) +
        "\" cannot be saved in \"" + Dir + "\"");
    return false;
  };
  hooks.Log = Log_.WithPrefix("[ITEM_ACTION] ").OneLine();
  return hooks;
}

bool TItemActions::RunOutlookAction(TOutlookAction Action, const std::string& Key,
                                    int32_t AttachNo) {
  // This false sends ReplyOrForward on to its composed message and OpenMail to the copy rebuilt
  // from the index.
  if (Key.empty() || !Launcher_) return false;
  TOutlookActionContext context;
  context.EntryId = Key;
  context.MsgDate = View_.DocRec.Date;
  context.TempDir = Conf_.TempDir;
  context.AttachNo = AttachNo;
  context.Hooks = MailHooks();
  context.Provider = Conf_.OutlookProvider;
  return OutlookMailAction(Action, context);
}

// Any Source but Thunderbird is handled as The Bat!, so a caller must pass one of these two, as
// ReplyOrForward and OpenAttachment do.
bool TItemActions::RunClientMailAction(int32_t Source, TMailAction Action, const std::string& Key,
                                       int32_t AttachNo) {
  if (Key.empty() || !Launcher_) return false;
  const TMailActionHooks hooks = MailHooks();
  // The folder as the client's store names it (the cell shows it with "/").
  const std::string folder = StoredFolderPath(Cell(kColumnFolder));
  const TDateTime date = View_.DocRec.Date;
  // The client's files are those the crawl reads: Thunderbird's default
  // profile under $HOME, The Bat!'s working folder from the registry.
  const bool done = Source == kMailSourceThunderbird
                        ? MozMailAction(Action, folder, date, Conf_.TempDir, Key, AttachNo, hooks)
                        : BatMailAction(Action, folder, date, Conf_.TempDir, Key, AttachNo, hooks);
  if (!done)
    Log("[ITEM_ACTION] the message " + StripHeaderBreaks(Key) + " of \"" +
        StripHeaderBreaks(folder) +
        "\" was not found in the mail client's files as it was indexed, or its action failed");
  return done;
}

bool TItemActions::OpenEmlCopy() {
  std::string path;
  // The file opened is the one WriteTempItemFile reports in path, not a name put together here.
  if (!WriteTempItemFile(Conf_.TempDir, "cl.eml", ComposeEmlMessage(View_, Cells_), path)) {
    Log("[ITEM_ACTION] cannot write the message copy in \"" + Conf_.TempDir + "\"");
    return false;
  }
  return Open(path);
}

bool TItemActions::OpenMail() {
  double source = 0;
  Value(dakMailSource, &source);
  double n = 0;
  const std::string key = Value(dakMailKey, &n);
  switch (static_cast<int32_t>(source)) {
    case kMailSourceOutlook:
      // The message (of an attachment row too) as the data file holds it,
      // else the copy rebuilt from the index, opens in the desktop's mail
      // viewer.
      if (RunOutlookAction(TOutlookAction::Open, key, 0)) return true;
      return OpenEmlCopy();
    case kMailSourceOE:
      // An attachment's row opens the whole message it belongs to, read from the store file as
      // number 0. A message's own row opens the copy rebuilt from the index and does not need the
      // store.
      if (n != 0) return OpenDbxMessage(0, key);
      return OpenEmlCopy();
    default:
      // Thunderbird and The Bat! end here. Their kinds do not list iaOpenMail, but
      // RunDefaultAction asks for it on any mail, so the default action on such a row returns
      // false.
      return false;
  }
}

bool TItemActions::OpenAttachment() {
  double source = 0;
  Value(dakMailSource, &source);
  double n = 0;
  const std::string key = Value(dakMailKey, &n);
  // n is the attachment's part index plus 1.
  if (n <= 0 || n > std::numeric_limits<int32_t>::max() || key.empty()) return false;
  // A double beyond int32_t cannot be converted, hence the upper limit above. For n = 3 the part
  // index is 2, which OpenDbxMessage gets by subtracting 1.
  const auto attach_no = static_cast<int32_t>(std::trunc(n));
  switch (static_cast<int32_t>(source)) {
    case kMailSourceOutlook:
      return RunOutlookAction(TOutlookAction::OpenAttachment, key, attach_no);
    case kMailSourceOE:
      return OpenDbxMessage(attach_no, key);
    case kMailSourceThunderbird:
    case kMailSourceTheBat:
      return RunClientMailAction(static_cast<int32_t>(source), maOpenAttachment, key, attach_no);
    default:
      return false;
  }
}

// Key is the message's offset in the store file of its folder, written in decimal. AttachNo 0
// opens the message as it is stored, and a number from 1 up opens one of its parts.
bool TItemActions::OpenDbxMessage(int32_t AttachNo, const std::string& Key) {
  if (Conf_.OEStoreRoot.empty()) return false;
  const std::string& folder = Cell(kColumnFolder);
  if (folder.empty()) return false;
  int32_t offset = 0;
  const auto [end, ec] = std::from_chars(Key.data(), Key.data() + Key.size(), offset);
  // The whole key must be a number: for "120x" parsing stops at the "x", short of the end, and the
  // key is refused. So are an empty key, one too large for int32_t, and an offset of 0 or less.
  if (ec != std::errc() || end != Key.data() + Key.size() || offset <= 0) return false;
  std::string store = Conf_.OEStoreRoot;
  if (store.back() != '/') store.push_back('/');
  std::string raw;
  // The store file is looked up as one entry of the store folder (a folder
  // name holding a separator is refused there).
  ReadDbxMessage(store, folder + ".dbx", offset, raw);
  // An empty raw is the sign that the message could not be read.
  if (raw.empty()) return false;
  std::string path;
  if (AttachNo == 0) {
    if (!WriteTempItemFile(Conf_.TempDir, "cl.eml", raw, path)) return false;
    return Open(path);
  }
  TMimeMessage message;
  if (!message.Parse(raw) || !message.HasSubParts()) return false;
  const auto index = static_cast<size_t>(AttachNo - 1);
  // Number 1 is index 0. A number past the last part ends here, and so would a negative one, which
  // turns into a very large index when made unsigned.
  if (index >= message.Root.SubParts.size()) return false;
  const TMimePart& part = message.Root.SubParts[index];
  // The part's name comes from the mail itself, so the write can fail because of the name; the log
  // then shows it on one line.
  if (!WriteTempItemFile(Conf_.TempDir, part.FileName, part.Decoded, path)) {
    Log("[ITEM_ACTION] the attachment name \"" + StripHeaderBreaks(part.FileName) +
        "\" cannot name a file");
    return false;
  }
  return Open(path);
}
