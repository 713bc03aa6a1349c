// BatMailAction: an item action (open an attachment, forward, reply) on a
// stored The Bat! mail. The message is read again from its folder's
// messages.tbb at its key (a 64-bit offset of its header) and handed to
// RunMailAction with the working folder as the root of "X-Content-File:"
// files. The UI's detail panel calls it; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/date_time.h"
#include "readers/mail/mail_action.h"

// Texts longer than this, or empty ones, are refused by the action.
inline constexpr int64_t kMaxBatActionText = 100000000;

// Parameters as MozMailAction's; WorkingDir: The Bat!'s working folder,
// empty for the one the registry store names.
bool BatMailAction(TMailAction Action, const std::string& FolderName, TDateTime MsgDate,
                   const std::string& TempDir, const std::string& MessageKey, int32_t AttachNo,
                   const TMailActionHooks& Hooks = {}, const std::string& WorkingDir = {});

// The text of the message whose header is at Position of the messages.tbb
// Path; false when it is deleted, its length is not above 0 or above
// kMaxBatActionText, or it does not read.
bool ReadBatMessage(const std::string& Path, int64_t Position, std::string& Text);
