// The item actions on a stored Thunderbird or The Bat! mail (open an
// attachment, forward, reply), once its raw text is read back from the
// client's files: the message is parsed, its Date header is checked
// against the stored date (the one conversion the readers index with, to
// the second), attachments are saved in the temporary folder, and the
// desktop's compose command or its opener is started (client_command.h).
// How files are saved and commands started can be handed in (the UI passes
// its launcher and its temporary-file writer). Safe from any thread;
// nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/log.h"
#include "readers/mail/mime_adapter.h"

enum TMailAction : int32_t { maOpenAttachment = 1, maForward = 2, maReply = 3 };

// How an action reaches the desktop and the temporary folder.
struct TMailActionHooks {
  // Starts a command given as its argument vector (never through a shell);
  // false when it could not be started. Unset: SpawnDetached.
  std::function<bool(const std::vector<std::string>& Argv)> Start;
  // Writes Content to a new file in Dir named after the attachment name
  // Name (a name from the mail, not trusted); Path := the file. False when
  // no file was written. Unset: SaveUniqueFile.
  std::function<bool(const std::string& Dir, std::string_view Name, std::string_view Content,
                     std::string& Path)>
      SaveFile;
  // Where the action's notices go: an attachment saved under a shortened
  // name. Without a sink nothing is logged.
  TLogTo Log;
};

// What an action needs besides the message text.
struct TMailActionContext {
  TMailAction Action = maReply;
  // The stored mail's date.
  TDateTime MsgDate = 0;
  // Where attachments are saved (the index's TEMP folder).
  std::string TempDir;
  // The attachment's top-level part index plus 1 (0: none).
  int32_t AttachNo = 0;
  // The Bat!'s working folder: an attachment part without content takes
  // its "X-Content-File:" file below it. Empty: no such fallback.
  std::string ContentFileRoot;
  // How the store keeps the message's lines (Thunderbird: with ">From "
  // escapes).
  TMimeLines Lines = TMimeLines::AsStored;
  TMailActionHooks Hooks;
};

// Runs the action on the raw message text. True when the message parses,
// its date matches and the action's step ran (a message without parts for
// open-attachment, a body without text for forward and reply: nothing to
// do, still true); false otherwise.
bool RunMailAction(std::string_view RawText, const TMailActionContext& Context);

// Saves Content in Dir under FileName's last path component (made safe: no
// "/", "\", control bytes, nor a name "." or ".."; "attachment" when
// nothing is left; a name longer than a file name holds, with the room for
// " (n)", is shortened at a character boundary and keeps its extension),
// choosing "name (2).ext", "name (3).ext" ... when the name is taken, so one
// action never overwrites a file another saved.
// Path := the saved file. False when no file could be written.
bool SaveUniqueFile(const std::string& Dir, std::string_view FileName, std::string_view Content,
                    std::string& Path);
