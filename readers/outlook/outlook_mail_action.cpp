/*
 * Carries out one action on a stored Outlook mail in a fixed order: decode the entry id, log on to
 * a session, open the message, compare its delivery time with the stored date, then branch on the
 * action. Opening an attachment works on the attachment's own data; the other actions first turn
 * the message into MIME text, which is either saved and opened or passed to RunMailAction. A step
 * that fails ends the action with false. The session is created for the one call and outlives the
 * message opened from it.
 */
#include "readers/outlook/outlook_mail_action.h"

#include <exception>
#include <string_view>
#include <vector>

#include "platform/mapi/pff_mapi.h"
#include "readers/mail/client_command.h"
#include "readers/mail/mime_mail_item.h"
#include "readers/mail/mime_writer.h"

using namespace platform::mapi;

namespace {

void Log(const TOutlookActionContext& Context, const std::string& Line) {
  Context.Hooks.Log(Line, TIndxLog::kNotice);
}

bool Save(const TOutlookActionContext& Context, std::string_view Name, std::string_view Content,
          std::string& Path) {
  // A set SaveFile hook replaces SaveUniqueFile completely: its result is returned as it is, with
  // no second try. Path receives the name really used.
  if (Context.Hooks.SaveFile) return Context.Hooks.SaveFile(Context.TempDir, Name, Content, Path);
  return SaveUniqueFile(Context.TempDir, Name, Content, Path);
}

bool Start(const TOutlookActionContext& Context, const std::vector<std::string>& Argv) {
  if (Context.Hooks.Start) return Context.Hooks.Start(Argv);
  return SpawnDetached(Argv);
}

// The name an attachment is saved under: its long file name, else its
// file name, else its display name.
std::string FileNameOf(TsxMAPI_Attachment& Attach) {
  if (!Attach.LongFileName().empty()) return Attach.LongFileName();
  if (!Attach.FileName().empty()) return Attach.FileName();
  return Attach.Name();
}

bool OpenAttachment(TsxMAPI_Message& Message, const TOutlookActionContext& Context) {
  const int32_t count = Message.AttachmentCount();
  if (count < 0) {
    Log(Context, "the attachments of the Outlook message " + Context.EntryId +
                     " cannot be listed: " + Message.Session()->LastError());
    return false;
  }
  // AttachNo counts from 1, the message's list from 0: with count 2, the numbers 1 and 2 pass and
  // become the indexes 0 and 1, while 0 and 3 are refused here.
  if (Context.AttachNo < 1 || Context.AttachNo > count) {
    Log(Context, "the Outlook message " + Context.EntryId + " has no attachment " +
                     std::to_string(Context.AttachNo));
    return false;
  }
  TsxMAPI_Attachment* attach = Message.Attachment(Context.AttachNo - 1);
  std::string data;
  bool has_data = false;
  // The short circuit keeps a null attachment from being used. A copy that succeeds without data
  // is told apart below by has_data and gets its own log line.
  if (!attach || !attach->ReadProps() || !attach->CopyDataTo(data, &has_data)) {
    Log(Context, "attachment " + std::to_string(Context.AttachNo) + " of the Outlook message " +
                     Context.EntryId + " cannot be read: " + Message.Session()->LastError());
    return false;
  }
  if (!has_data) {
    Log(Context, "attachment " + std::to_string(Context.AttachNo) + " of the Outlook message " +
                     Context.EntryId + " holds no data");
    return false;
  }
  std::string path;
  if (!Save(Context, FileNameOf(*attach), data, path)) return false;
  return Start(Context, {kOpenProgram, path});
}

}  // namespace

bool OutlookMessageMime(TsxMAPI_Message& Message, std::string& Mime, TLogTo Log) {
  // Cleared first and set only at the end, so a failed call leaves an empty text, not half a
  // message.
  Mime.clear();
  if (!Message.ReadProps()) return false;
  TMimeOutMessage out;
  out.FromName = Message.SenderName();
  out.FromAddress = Message.SenderAddress();
  out.Subject = Message.Subject();
  // A delivery time of 0 counts as missing; out.Date then keeps its default.
  if (Message.DeliveryFileTime() != 0) out.Date = FileTimeToUnix(Message.DeliveryFileTime());
  // Kind 0 fills To and kind 1 fills Cc. A recipient list that fails ends the conversion, unlike
  // an attachment that fails, which is only left out.
  if (!Message.RecipientList(0, out.To) || !Message.RecipientList(1, out.Cc)) return false;
  if (!Message.Body(out.Body)) return false;
  const int32_t count = Message.AttachmentCount();
  // A negative count is logged and then gives the loop below no rounds, so the mail is still
  // written, without attachments.
  if (count < 0)
    Log(
        [&] {
          return "the attachments of the Outlook message " + Message.EntryIdText() +
                 " cannot be listed: " + Message.Session()->LastError();
        },
        TIndxLog::kNotice);
  for (int32_t i = 0; i < count; ++i) {
    TsxMAPI_Attachment* attach = Message.Attachment(i);
    // part and has_data are new in every round, so nothing of a skipped attachment reaches the
    // next one.
    TMimeOutAttachment part;
    bool has_data = false;
    if (!attach || !attach->ReadProps() || !attach->CopyDataTo(part.Content, &has_data) ||
        !has_data) {
      Log(
          [&] {
            return "attachment " + std::to_string(i + 1) + " of the Outlook message " +
                   Message.EntryIdText() + " holds no readable data; left out";
          },
          TIndxLog::kNotice);
      continue;
    }
    part.FileName = FileNameOf(*attach);
    out.Attachments.push_back(std::move(part));
  }
  Mime = WriteMimeMessage(out);
  return true;
}

bool OutlookMailAction(TOutlookAction Action, const TOutlookActionContext& Context) {
  try {
    std::string entry_id;
    if (Context.EntryId.empty() || !HexToBytes(Context.EntryId, entry_id)) return false;
    std::shared_ptr<MapiProvider> provider = Context.Provider;
    if (!provider) {
      // The function given to options.Log holds its own copy of the action's log, so it does not
      // depend on Context once the options have moved into the provider.
      PstMapiOptions options;
      // Without a log of the action's, the provider's lines go to stderr.
      if (Context.Hooks.Log.Sink())
        options.Log = [log = Context.Hooks.Log](const std::string& Line) {
          log(Line, TIndxLog::kNotice);
        };
      provider = MakePstMapiProvider(std::move(options));
    }
    TsxMAPI_Session session(provider);
    session.Logon();
    if (!session.LoggedOn()) {
      Log(Context, "Outlook logon failed: " + session.LastError());
      return false;
    }
    std::unique_ptr<TsxMAPI_Message> message =
        session.OpenMessageById(entry_id, Context.EntryId, "");
    if (!message || !message->ReadProps()) {
      Log(Context, "the Outlook message " + Context.EntryId + " is in no Outlook data file");
      return false;
    }
    // Comes before any file is saved or program started, so a mismatch leaves nothing behind but
    // the log line.
    if (!MailDatesMatch(Context.MsgDate, message->DeliveryTime())) {
      Log(Context, "the Outlook message " + Context.EntryId + " changed since it was indexed");
      return false;
    }
    // Branches off before the MIME conversion, so an attachment can be opened even when the body
    // or the recipients cannot be read.
    if (Action == TOutlookAction::OpenAttachment) return OpenAttachment(*message, Context);
    std::string mime;
    if (!OutlookMessageMime(*message, mime, Context.Hooks.Log)) {
      Log(Context,
          "the Outlook message " + Context.EntryId + " cannot be read: " + session.LastError());
      return false;
    }
    if (Action == TOutlookAction::Open) {
      std::string path;
      if (!Save(Context, "cl.eml", mime, path)) return false;
      // The program gets the path Save gave back, which may differ from the name asked for.
      return Start(Context, {kOpenProgram, path});
    }
    TMailActionContext shared;
    // Both open actions have returned by now, so whatever is not Reply is Forward.
    shared.Action = Action == TOutlookAction::Reply ? maReply : maForward;
    // The date comes from the message just read, the source of the MIME Date line too, not from
    // the stored date.
    shared.MsgDate = message->DeliveryTime();
    shared.TempDir = Context.TempDir;
    shared.Hooks = Context.Hooks;
    return RunMailAction(mime, shared);
  } catch (const std::exception&) {
    return false;
  }
}
