// MozMailAction: an item action (open an attachment, forward, reply) on a
// stored Thunderbird mail. The message is found again in its mbox file
// (FindMozFolderFile of its folder name, then the cut at its key, a 64-bit
// byte position) and handed to RunMailAction, which reads its lines without
// their ">From " escapes, checks its date and composes through the
// desktop's mail client. The UI's detail panel calls
// it; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/date_time.h"
#include "readers/mail/mail_action.h"

// FolderName, MessageKey (without an attachment index) and MsgDate are the
// stored mail's; TempDir is where attachments are saved; AttachNo is the
// attachment's part index plus 1 (0: none); Hooks: how files are saved and
// commands started (unset: RunMailAction's own). ProfileDir: the profile
// folder, empty for the default profile of $HOME. False when the message
// cannot be found, its date differs or the action's step fails.
bool MozMailAction(TMailAction Action, const std::string& FolderName, TDateTime MsgDate,
                   const std::string& TempDir, const std::string& MessageKey, int32_t AttachNo,
                   const TMailActionHooks& Hooks = {}, const std::string& ProfileDir = {});

// The raw text of the message whose "From - " line is at the 1-based Key of
// the mbox file Path; false when it cannot be cut there.
bool ReadMozMessage(const std::string& Path, int64_t Key, std::string& Text);

// Key as a whole decimal number of at least 0; false otherwise.
bool ParseMailKey(const std::string& Key, int64_t& Value);
