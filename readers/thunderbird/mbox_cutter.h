// CutMessage: cuts one message out of a Thunderbird mailbox (an mbox file
// whose messages are separated by an empty line and a "From - " line). The
// cut starts at a 1-based byte position and ends before the next separator:
// the line end before an empty line, the empty line and "From - ", each line
// end CR LF or LF in any mix (Thunderbird writes the empty line and the
// "From - " line with CR LF and keeps each message's own line ends, mostly
// LF, so LF CR LF "From - " is the common separator on Linux). Positions are 64-bit: mailboxes grow
// past 2 GB and 4 GB. The file is read through TMailByteSource in windows:
// FindMessage holds no more than one window and gives the message's range,
// so a reader can parse it from the file in place; CutMessage then reads
// the range in one piece of its exact size, and never a message longer than
// kMaxMboxMessage bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "readers/mail/mail_byte_source.h"

// Messages longer than this are not held: the cut still finds their end,
// but gives Truncated and no bytes.
inline constexpr int64_t kMaxMboxMessage = int64_t{256} << 20;

// The "From - " line that opens every message of a mailbox.
inline constexpr std::string_view kMboxFirstLine = "From - ";

struct TMboxCut {
  // The message's bytes, from the start of the cut up to the separator.
  std::string Message;
  // The message was longer than kMaxMboxMessage: Message is empty.
  bool Truncated = false;
};

// Where a message lies in its file: Length bytes from byte offset Offset.
struct TMboxRange {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Finds the message that a cut from the 1-based Position gives (the rules of
// CutMessage below), without holding its bytes: Range := its offset and
// length, Position as CutMessage sets it; the same result.
bool FindMessage(const TMailByteSource& File, int64_t& Position, TMboxRange& Range);

// Cuts from the 1-based Position (the cut begins at byte offset Position -
// 1). False when the file is empty, unreadable, or Position is not inside
// it. Found a separator at offset X: the message is the bytes up to X and
// Position := X + 1 (the separator's 1-based position); true. No separator:
// the message runs to the end of the file and Position := the file's size
// + 1; true when the cut began at offset 2 or later, and when it began at
// offset 1 (the first message of a file) only when the file begins with
// "From - ".
bool CutMessage(const TMailByteSource& File, int64_t& Position, TMboxCut& Cut);

// How many line-end bytes open a cut message that begins inside its
// separator (one byte into it), at most 3 (CR LF CR LF, one byte in): the
// message's "From - " line begins that many bytes into the cut.
size_t MboxSeparatorRest(std::string_view Message);
