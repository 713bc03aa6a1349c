// OutlookMailAction: an item action (open the message, open an attachment,
// reply, forward) on a stored Outlook mail, run on the message as the
// Outlook data file holds it now. The message is opened by its entry id
// through Extended MAPI (by default the provider over the data files of its
// setting, platform/mapi/pff_mapi.h) and its delivery time is checked
// against the stored date; then
// - open: the message (headers, plain-text body, the attachments stored by
//   value) is written as MIME (OutlookMessageMime) to the temporary folder
//   and opened through the desktop;
// - open attachment: attachment AttachNo (from 1, among those stored by
//   value, as the index numbers them) is saved in the temporary folder
//   under its file name and opened;
// - reply and forward: the shared mail actions (readers/mail/mail_action.h)
//   run on that MIME text, so a forward carries the attachments.
// Files are saved and commands started through the hooks. False when the
// message is not in the data files as it was indexed (no data file holds
// it, no such entry id, another delivery time) or the step failed; the
// caller then falls back on the index's copy where it has one. One thread
// per call; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/date_time.h"
#include "platform/mapi/mapi_objects.h"
#include "platform/mapi/sx_mapi.h"
#include "readers/mail/mail_action.h"

enum class TOutlookAction : int32_t { Open, OpenAttachment, Reply, Forward };

struct TOutlookActionContext {
  // The message key: the entry id as hexadecimal text.
  std::string EntryId;
  // The stored mail's date.
  TDateTime MsgDate = 0;
  // Where files are saved (the index's TEMP folder).
  std::string TempDir;
  // The attachment to open, from 1 (open attachment only).
  int32_t AttachNo = 0;
  TMailActionHooks Hooks;
  // The Extended MAPI to log on to; null: the data files' provider.
  std::shared_ptr<platform::mapi::MapiProvider> Provider;
};

bool OutlookMailAction(TOutlookAction Action, const TOutlookActionContext& Context);

// The message as MIME text: From (sender name and address), To and Cc (the
// recipients by display name), Subject, Date (the delivery time), the
// plain-text body and every attachment stored by value whose data can be
// read (one that cannot is left out, with a line through Log when set).
// False when the message's properties or body cannot be read.
bool OutlookMessageMime(platform::mapi::TsxMAPI_Message& Message, std::string& Mime,
                        TLogTo Log = {});
