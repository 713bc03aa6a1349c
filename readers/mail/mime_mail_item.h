// What the readers of MIME mail stores (Thunderbird, The Bat!) and their
// item actions share: splitting a "Name <address>" text, filling a mail
// record from a parsed message's header, choosing the text of a message's
// body, and matching a stored mail date with a message's Date header. The
// date of a record and the date an action checks come from one conversion
// (the MIME adapter's Date, a local TDateTime of the header's instant), so
// a change of daylight-saving time between indexing and the action does not
// part them. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "readers/mail/mime_adapter.h"
#include "readers/my_message.h"

// Name := Text and Address := empty; when Text holds "<", Name := the text
// before the first "<", trimmed, and Address := the text between it and the
// next ">", trimmed (empty without a ">"). A Name longer than one character
// that begins and ends with a double quote loses the two quotes.
void SplitMailAddress(std::string_view Text, std::string& Name, std::string& Address);

// The To list as one text: "name <address>;" per entry with an address,
// "name;" per entry without ("a bare address" is its own name), the last
// ";" dropped.
std::string JoinMailRecipients(const std::vector<std::string>& ToList);

// Subject, FromName, FromAddress, ToList and MsgDate from Header.
void FillMimeMailFields(const TMimeHeader& Header, TMyMessage& Msg);

// The text of a message's body: the whole message's content without
// top-level parts; else part 0, or, when part 0 has parts of its own, the
// first of them whose primary type is text (none: empty). An HTML text goes
// through HtmlToText. Found is false when part 0 has parts and none is
// text.
std::string MimeBodyText(const TMimeMessage& Message, bool* Found = nullptr);

// True when a stored mail date and a header's date name the same second.
bool MailDatesMatch(TDateTime Stored, TDateTime Header);
