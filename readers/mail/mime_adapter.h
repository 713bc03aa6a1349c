// TMimeMessage: one MIME message parsed for the mail readers (every reader
// whose store holds messages as MIME text: Outlook Express, Thunderbird,
// The Bat!, saved web pages). It gives the decoded header fields (subject,
// the whole From text and its name and address, the To list, the local
// date, the priority, the other header lines in order) and the tree of
// parts, each with its types, file name, header lines and decoded content.
//
// Parsing goes through GMime 3, initialised once per process on first use
// (thread-safe), from a copy of the text or from a range of a file in place. A first line that is
// not a header line (an mbox "From " line, a store's own marker) is dropped before parsing. Header
// texts are UTF-8: encoded words are decoded, undeclared 8-bit text is taken as UTF-8 when valid,
// else as Windows-1252. The content of a text part is converted from its declared charset to UTF-8
// (same fallback when the charset is missing or unknown); every other part keeps its decoded bytes.
//
// A store that writes its messages as an mbox with ">From " escapes (a body line "From x" stored
// as ">From x", ">From x" as ">>From x") parses with TMimeLines::MboxFromEscaped: one ">" is taken
// from every line of a part's content that matches "^>+From " (before its transfer encoding is
// removed, so quoted-printable text is unescaped as stored; base64 text never holds such a line),
// as the mail program does when it shows the message.
//
// The object owns all its strings; it holds no GMime object after Parse.
// One object is used by one thread at a time; separate objects may be used
// from several threads at once. Nothing throws out of Parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"

// A header line: its field name as written and its value, unfolded and
// decoded to UTF-8.
struct TMimeHeaderLine {
  std::string Name;
  std::string Value;
};

// The priority of a message: from "Priority" (urgent / non-urgent), else
// "X-Priority" (1, 2 high; 3 normal; 4, 5 low), else "X-MSMAIL-Priority"
// (high / normal / low); the first of them that holds a known value counts.
enum class TMimePriority : int32_t { Unknown = 0, Low = 1, Normal = 2, High = 3 };

// Initialises GMime 3 once per process (thread-safe); everything here that
// uses GMime calls it first.
void InitGMimeOnce();

// The importance of a mail record: 0 low, 2 high, else 1.
int32_t MimePriorityToImportance(TMimePriority Priority);

// The header fields of a message (the top-level one or one embedded in a
// message/* part).
struct TMimeHeader {
  std::string Subject;
  // The whole From text, decoded ("Name <address>" as written).
  std::string From;
  // The first sender's display name and address (either may be empty).
  std::string FromName;
  std::string FromAddress;
  // The To header split at commas outside double quotes, each entry trimmed
  // and decoded; empty entries are left out.
  std::vector<std::string> ToList;
  // The Date header in local time; 0 when missing or unreadable.
  TDateTime Date = 0;
  TMimePriority Priority = TMimePriority::Unknown;
  // Every header line other than Subject, From, To, Date and the three
  // priority fields, in the order of the message.
  std::vector<TMimeHeaderLine> OtherHeaders;
};

struct TMimePart {
  // Lower-case media type and subtype ("text", "plain"); "text"/"plain"
  // when the part declares none.
  std::string PrimaryType;
  std::string SecondaryType;
  // The declared charset of a text part (as written), or empty.
  std::string Charset;
  // The attachment's file name (the disposition's "filename", else the
  // type's "name"), decoded; empty when the part has none.
  std::string FileName;
  // The part's own header lines, in order.
  std::vector<TMimeHeaderLine> Headers;
  // The content with its transfer encoding removed; for a text part in
  // UTF-8. Empty for a multipart. For a message/* part, the embedded
  // message's text.
  std::string Decoded;
  // A multipart's parts in order; a message/* part holds one sub-part, the
  // body of the embedded message (whose header fields are in Message).
  std::vector<TMimePart> SubParts;
  // The header fields of the embedded message, on the sub-part of a
  // message/* part; null elsewhere.
  std::unique_ptr<TMimeHeader> Message;

  bool IsText() const { return PrimaryType == "text"; }
  bool IsMultipart() const { return PrimaryType == "multipart"; }
  // The value of the first header line named Name (any case), or null.
  const std::string* FindHeader(std::string_view Name) const;
};

// How the lines of a message's parts are stored.
enum class TMimeLines {
  AsStored,         // as they are
  MboxFromEscaped,  // every "^>+From " line holds one ">" more than the message
};

// Takes one ">" from every line of Text that matches "^>+From " (a line
// ends at LF, CR LF or a lone CR), in place.
void UnescapeMboxFromLines(std::string& Text);

class TMimeMessage {
 public:
  TMimeMessage() = default;

  // Parses Bytes as one message, dropping a first line that is not a
  // header line. False, with Error set and the object emptied, when GMime
  // gives no message at all; a damaged message still parses as far as it
  // can be read.
  bool Parse(std::string_view Bytes, TMimeLines Lines = TMimeLines::AsStored);
  // The same for Length bytes of the file Fd from byte offset Offset, read
  // by GMime from the file in place (through its own copy of Fd, which the
  // caller keeps open only for the call): a large message is never copied
  // whole, only its decoded parts are held. Raw stays empty.
  bool ParseRange(int Fd, int64_t Offset, int64_t Length, TMimeLines Lines = TMimeLines::AsStored);
  // Empties the object.
  void Clear();

  TMimeHeader Header;
  // The message's body: the top-level part of the tree.
  TMimePart Root;
  // The text that was parsed (Bytes without a dropped first line); empty
  // after ParseRange.
  std::string Raw;
  // Why the last Parse failed.
  std::string Error;

  // The top-level parts: the multipart's parts, or the single body part.
  bool HasSubParts() const { return !Root.SubParts.empty() && Root.IsMultipart(); }
  // The lines of Raw (CR LF, LF or a lone CR end a line).
  std::vector<std::string_view> RawLines() const;

  // Parts nested deeper than this are left out of the tree.
  static constexpr int kMaxDepth = 64;
};

// Splits a header value at commas outside double quotes (a backslash
// escapes the next character inside quotes); each piece is trimmed, empty
// pieces are left out.
std::vector<std::string> SplitAtCommasOutsideQuotes(std::string_view Value);

// True when Line is a header line: a field name of printable ASCII other
// than ":", then ":".
bool IsMimeHeaderLine(std::string_view Line);
