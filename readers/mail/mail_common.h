// The helpers every mail source and the item actions share: attachment keys
// (a message key, one blank, the attachment's index), the test whether an
// attachment's content is decoded for indexing, and the reply text built
// from a stored mail's body. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The split of such a key, SplitAttachKey, serves the result list too.
#include "engine/results/doc_action_value.h"

// Key, one blank and Index in decimal ("-1" for -1).
std::string MakeAttachKey(std::string_view Key, int32_t Index);

// Dest := a copy of Source.
void CopyMailText(std::string_view Source, std::string& Dest);

// Quoted := a reply body: an empty line, then every line of Text behind
// "> ", each line ended by CR LF. CR LF, a lone CR or a lone LF end a line
// of Text; a NUL byte ends Text.
void QuoteReplyText(std::string_view Text, std::string& Quoted);

// True when an attachment named AttachName is listed only (its content is
// not decoded): its lower-case extension with the dot, followed by ",", is
// found in RefOnlyExtList by plain substring search. A name without an
// extension searches "," alone.
bool AttachmentIsRefOnly(std::string_view AttachName, std::string_view RefOnlyExtList);
