/*
 * Turns the stored bytes of one mail into a header record and a tree of decoded parts, with GMime
 * doing the MIME parsing. Both entry points, one for a range of an open file and one for bytes in
 * memory, first drop a leading line that is no header line, then hand a GMime parser to the same
 * builder. The builder copies header fields, decodes transfer encodings and charsets and recurses
 * into multiparts and attached messages, so the result holds no GMime objects. Failures come back
 * as false with an error text.
 */
#include "readers/mail/mime_adapter.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "platform/charset.h"
#include "platform/utf8.h"
#include "readers/mail/gmime_ptr.h"

namespace {

// ---------------------------------------------------------------- GMime handles

struct GFreeText {
  // GLib allocated these strings, so they must go back through g_free, not delete.
  void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreeText>;

struct ParserOptionsFree {
  void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};

// Header text that is not declared: UTF-8 when valid, else Windows-1252.
GMimeParserOptions* NewParserOptions() {
  GMimeParserOptions* options = g_mime_parser_options_new();
  // The order matters: windows-1252 accepts nearly any byte sequence, so UTF-8 behind it would
  // hardly ever be chosen.
  static const char* kFallback[] = {"UTF-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, kFallback);
  g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
  return options;
}

std::string Text(const char* s) {
  return s ? std::string(s) : std::string();
}

// ---------------------------------------------------------------- small texts

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The length test comes first because views need not end in NUL; it also keeps "To" from matching
// "Topic".
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A folded header value on one line: line breaks dropped, the blanks after
// them kept.
std::string Unfold(std::string_view s) {
  // "Hello\r\n world" becomes "Hello world": the blank that opens the continuation line stays as
  // the separator.
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// Header text decoded to UTF-8 whatever GMime made of it.
std::string Utf8Header(const char* s) {
  return platform::ToUtf8Guess(Text(s));
}

// Everything Stream gives from its start, read through Decoder when there
// is one (reserved for Reserve bytes), so a large part is held once.
std::string ReadStream(GMimeStream* Stream, GMimeFilter* Decoder, size_t Reserve) {
  // Reading has to start at the beginning wherever an earlier read left the stream; the reset at
  // the end leaves it ready for the next reader.
  g_mime_stream_reset(Stream);
  GPtr<GMimeStream> filtered(g_mime_stream_filter_new(Stream));
  if (Decoder) g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), Decoder);
  std::string out;
  out.reserve(Reserve);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = g_mime_stream_read(filtered.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  g_mime_stream_reset(Stream);
  return out;
}

// The bytes of a data wrapper with its transfer encoding removed, read
// through a decoding filter straight into the result (reserved for the
// decoded size the encoded length gives). With Lines MboxFromEscaped the
// escapes are taken from the content as stored first: a base64 or uuencoded
// content holds no such line, a quoted-printable one is decoded after.
std::string DecodedBytes(GMimeDataWrapper* wrapper, TMimeLines Lines) {
  if (!wrapper) return {};
  GMimeStream* source = g_mime_data_wrapper_get_stream(wrapper);
  if (!source) return {};
  const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
  const gint64 length = g_mime_stream_length(source);
  const size_t stored = length > 0 ? static_cast<size_t>(length) : 0;
  const bool binary_text =
      encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_UUENCODE;
  if (Lines == TMimeLines::MboxFromEscaped && !binary_text) {
    // The escape was put on the lines as stored, so it is removed before quoted-printable is
    // decoded: a stored "=3EFrom " decodes to ">From ", which is the sender's own text and must
    // keep its ">".
    std::string text = ReadStream(source, nullptr, stored);
    UnescapeMboxFromLines(text);
    if (encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) return text;
    GPtr<GMimeStream> unescaped(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GPtr<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
    return ReadStream(unescaped.get(), decoder.get(), text.size());
  }
  GPtr<GMimeFilter> decoder;
  if (binary_text || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
    decoder.reset(g_mime_filter_basic_new(encoding, FALSE));
  // Base64 turns 4 characters into 3 bytes: 1000 stored bytes reserve 250 * 3 + 3 = 753. The added
  // 3 covers an incomplete last group; stored line breaks only make the estimate larger than
  // needed.
  return ReadStream(source, decoder.get(),
                    encoding == GMIME_CONTENT_ENCODING_BASE64 ? stored / 4 * 3 + 3 : stored);
}

std::string ObjectToString(GMimeObject* object) {
  GText text(g_mime_object_to_string(object, nullptr));
  return Text(text.get());
}

// Maps the value of one of three priority fields to a common scale. A value that is not listed
// gives Unknown, which lets the caller go on to a field of lower precedence.
TMimePriority PriorityOf(std::string_view Name, std::string_view Value) {
  const std::string v = platform::LowerAscii(Trim(Value));
  if (SameName(Name, "Priority")) {
    if (v == "urgent") return TMimePriority::High;
    if (v == "non-urgent") return TMimePriority::Low;
    if (v == "normal") return TMimePriority::Normal;
  } else if (SameName(Name, "X-Priority")) {
    // The first character decides, since a value such as "1 (Highest)" carries text behind its
    // number; an empty value takes the default case.
    switch (v.empty() ? 0 : v[0]) {
      case '1':
      case '2':
        return TMimePriority::High;
      case '3':
        return TMimePriority::Normal;
      case '4':
      case '5':
        return TMimePriority::Low;
      default:
        break;
    }
  } else if (SameName(Name, "X-MSMAIL-Priority")) {
    if (v == "high") return TMimePriority::High;
    if (v == "normal") return TMimePriority::Normal;
    if (v == "low") return TMimePriority::Low;
  }
  return TMimePriority::Unknown;
}

// ---------------------------------------------------------------- the tree

class TreeBuilder {
 public:
  TreeBuilder(GMimeParserOptions* Options, TMimeLines Lines) : options_(Options), lines_(Lines) {}

  void Headers(GMimeObject* Object, std::vector<TMimeHeaderLine>& Lines) {
    GMimeHeaderList* list = g_mime_object_get_header_list(Object);
    if (!list) return;
    const int count = g_mime_header_list_get_count(list);
    for (int i = 0; i < count; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
      if (!header) continue;
      Lines.push_back({Text(g_mime_header_get_name(header)),
                       Unfold(Utf8Header(g_mime_header_get_value(header)))});
    }
  }

  // Subject, first sender and date come from GMime's parsed message; the walk over the header list
  // then gives To, From as text, the priority and the other fields. Out should be fresh, since
  // ToList and OtherHeaders are appended to.
  void MessageHeader(GMimeMessage* Message, TMimeHeader& Out) {
    Out.Subject = Unfold(Utf8Header(g_mime_message_get_subject(Message)));
    InternetAddressList* from = g_mime_message_get_from(Message);
    if (from && internet_address_list_length(from) > 0) {
      InternetAddress* first = internet_address_list_get_address(from, 0);
      Out.FromName = Utf8Header(internet_address_get_name(first));
      if (INTERNET_ADDRESS_IS_MAILBOX(first))
        Out.FromAddress =
            Utf8Header(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)));
    }
    if (GDateTime* date = g_mime_message_get_date(Message))
      Out.Date = platform::DateTimeFromUnix(g_date_time_to_unix(date));

    // The priority fields by their precedence; the first known value counts.
    TMimePriority by_field[3] = {TMimePriority::Unknown, TMimePriority::Unknown,
                                 TMimePriority::Unknown};
    static constexpr std::string_view kPriorityFields[3] = {"Priority", "X-Priority",
                                                            "X-MSMAIL-Priority"};
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(Message));
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    bool have_from = false;
    for (int i = 0; i < count; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
      if (!header) continue;
      const std::string name = Text(g_mime_header_get_name(header));
      if (SameName(name, "To")) {
        // The raw value is split before it is decoded, so a comma hidden in an encoded word cannot
        // cut a name in two. A quoted comma does not split either: "Doe, John" in quotes stays one
        // entry.
        for (const std::string& entry :
             SplitAtCommasOutsideQuotes(Unfold(Text(g_mime_header_get_raw_value(header))))) {
          GText decoded(g_mime_utils_header_decode_text(options_, entry.c_str()));
          std::string text(Trim(Utf8Header(decoded.get())));
          if (!text.empty()) Out.ToList.push_back(std::move(text));
        }
        continue;
      }
      if (SameName(name, "From")) {
        // The first From field is the one kept. The flag, not an empty Out.From, records that it
        // was seen, so a later field cannot replace an empty first one.
        if (!have_from)
          Out.From = std::string(Trim(Unfold(Utf8Header(g_mime_header_get_value(header)))));
        have_from = true;
        continue;
      }
      if (SameName(name, "Subject") || SameName(name, "Date")) continue;
      bool priority_field = false;
      for (int f = 0; f < 3; ++f) {
        if (!SameName(name, kPriorityFields[f])) continue;
        priority_field = true;
        if (by_field[f] == TMimePriority::Unknown)
          by_field[f] = PriorityOf(name, Text(g_mime_header_get_value(header)));
      }
      if (priority_field) continue;
      Out.OtherHeaders.push_back({name, Unfold(Utf8Header(g_mime_header_get_value(header)))});
    }
    // With "Priority: normal" and "X-Priority: 1", by_field is {Normal, High, Unknown} and Normal
    // wins, whatever the order of the fields in the mail.
    for (TMimePriority p : by_field)
      if (p != TMimePriority::Unknown) {
        Out.Priority = p;
        break;
      }
  }

  // Fills Out from Object and recurses into what it contains. A multipart gets sub-parts but no
  // file name or content, an attached message gets its text and one sub-part, and a plain part
  // gets its decoded content. Depth counts the levels below the root and bounds the recursion on
  // deeply nested mail.
  void Part(GMimeObject* Object, TMimePart& Out, int Depth) {
    GMimeContentType* type = g_mime_object_get_content_type(Object);
    Out.PrimaryType =
        platform::LowerAscii(Text(type ? g_mime_content_type_get_media_type(type) : nullptr));
    Out.SecondaryType =
        platform::LowerAscii(Text(type ? g_mime_content_type_get_media_subtype(type) : nullptr));
    if (Out.PrimaryType.empty()) {
      Out.PrimaryType = "text";
      Out.SecondaryType = "plain";
    }
    Headers(Object, Out.Headers);

    if (GMIME_IS_MULTIPART(Object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(Object);
      const int count = g_mime_multipart_get_count(multipart);
      // At the limit a multipart keeps its type and headers but gets no children.
      if (Depth >= TMimeMessage::kMaxDepth) return;
      Out.SubParts.reserve(static_cast<size_t>(count > 0 ? count : 0));
      for (int i = 0; i < count; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        if (!child) continue;
        Out.SubParts.emplace_back();
        Part(child, Out.SubParts.back(), Depth + 1);
      }
      return;
    }

    // The name in Content-Disposition wins; the "name" of Content-Type fills in when that one is
    // missing or empty.
    Out.FileName = Utf8Header(g_mime_object_get_content_disposition_parameter(Object, "filename"));
    if (Out.FileName.empty())
      Out.FileName = Utf8Header(g_mime_object_get_content_type_parameter(Object, "name"));

    if (GMIME_IS_MESSAGE_PART(Object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(Object));
      if (!inner) return;
      // Decoded holds the whole attached message, headers included, so it can be saved as a file
      // even where the depth limit below stops its parts from being built.
      Out.Decoded = ObjectToString(GMIME_OBJECT(inner));
      if (lines_ == TMimeLines::MboxFromEscaped) UnescapeMboxFromLines(Out.Decoded);
      if (Depth >= TMimeMessage::kMaxDepth) return;
      Out.SubParts.emplace_back();
      TMimePart& body = Out.SubParts.back();
      // Message carries the attached message's own header, while the type, headers and content of
      // this same sub-part come from the inner body.
      body.Message = std::make_unique<TMimeHeader>();
      MessageHeader(inner, *body.Message);
      if (GMimeObject* inner_body = g_mime_message_get_mime_part(inner)) {
        Part(inner_body, body, Depth + 1);
      } else {
        body.PrimaryType = "text";
        body.SecondaryType = "plain";
      }
      return;
    }

    if (GMIME_IS_PART(Object)) {
      std::string bytes = DecodedBytes(g_mime_part_get_content(GMIME_PART(Object)), lines_);
      if (Out.IsText()) {
        // When no charset is declared or the conversion fails, the encoding is guessed from the
        // bytes. Parts that are not text skip this step, as a conversion would damage binary
        // content.
        Out.Charset = Text(g_mime_object_get_content_type_parameter(Object, "charset"));
        std::string utf8;
        if (!Out.Charset.empty() && platform::CharsetToUtf8(Out.Charset, bytes, utf8))
          Out.Decoded = std::move(utf8);
        else
          Out.Decoded = platform::ToUtf8Guess(bytes);
      } else {
        Out.Decoded = std::move(bytes);
      }
    }
  }

 private:
  GMimeParserOptions* options_;
  TMimeLines lines_;
};

}  // namespace

// Concurrent first calls wait here until GMime is initialized; both parse functions come through
// here before they use GMime.
void InitGMimeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Importance runs from 0 for low to 2 for high; an unknown priority counts as normal, 1.
int32_t MimePriorityToImportance(TMimePriority Priority) {
  switch (Priority) {
    case TMimePriority::Low:
      return 0;
    case TMimePriority::High:
      return 2;
    default:
      return 1;
  }
}

// A field name is one or more printable ASCII characters directly followed by a colon: "Subject:
// x" passes, while a mailbox separator such as "From x" stops at its blank and fails.
bool IsMimeHeaderLine(std::string_view Line) {
  size_t i = 0;
  while (i < Line.size() && Line[i] > ' ' && Line[i] < 0x7F && Line[i] != ':') ++i;
  return i > 0 && i < Line.size() && Line[i] == ':';
}

std::vector<std::string> SplitAtCommasOutsideQuotes(std::string_view Value) {
  std::vector<std::string> pieces;
  bool quoted = false;
  size_t start = 0;
  // The pass with i at the size acts as a closing comma and emits the last piece.
  for (size_t i = 0; i <= Value.size(); ++i) {
    if (i < Value.size()) {
      const char c = Value[i];
      if (quoted && c == '\\') {
        ++i;
        continue;
      }
      if (c == '"') quoted = !quoted;
      if (c != ',' || quoted) continue;
    }
    const std::string_view piece = Trim(Value.substr(start, i - start));
    if (!piece.empty()) pieces.emplace_back(piece);
    start = i + 1;
  }
  return pieces;
}

// Works in place, as the write position never passes the read position. An escaped line loses one
// ">": ">>From x" becomes ">From x" and ">From x" becomes "From x", while ">Hello" stays as it is.
void UnescapeMboxFromLines(std::string& Text) {
  static constexpr std::string_view kFrom = "From ";
  size_t out = 0;
  bool line_start = true;
  for (size_t in = 0; in < Text.size();) {
    if (line_start && Text[in] == '>') {
      size_t run = in;
      while (run < Text.size() && Text[run] == '>') ++run;
      // The first ">" of an escaped line is left out.
      if (Text.compare(run, kFrom.size(), kFrom) == 0) ++in;
    }
    const char c = Text[in++];
    Text[out++] = c;
    // In CR LF the line starts after the LF, not between the two; a lone CR starts one by itself.
    line_start = c == '\n' || (c == '\r' && (in >= Text.size() || Text[in] != '\n'));
  }
  Text.resize(out);
}

// The first field of that name wins, in any letter case. The pointer leads into Headers and holds
// only while that vector is unchanged; it is null when there is no such field.
const std::string* TMimePart::FindHeader(std::string_view Name) const {
  for (const TMimeHeaderLine& line : Headers)
    if (SameName(line.Name, Name)) return &line.Value;
  return nullptr;
}

void TMimeMessage::Clear() {
  Header = TMimeHeader();
  Root = TMimePart();
  Raw.clear();
  Error.clear();
}

// The lines are views into Raw and hold only until Raw changes; ParseRange leaves Raw empty, so
// there are none after it. "a\r\n\r\nb\r\n" gives "a", "" and "b": a final line end adds no empty
// line.
std::vector<std::string_view> TMimeMessage::RawLines() const {
  std::vector<std::string_view> lines;
  const std::string_view all = Raw;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != '\r' && all[i] != '\n') continue;
    lines.push_back(all.substr(start, i - start));
    if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < all.size()) lines.push_back(all.substr(start));
  return lines;
}

namespace {

// Builds Message's header and tree from what Parser reads; false, with
// Error set and the fields emptied, when it gives no message.
bool BuildFromParser(TMimeMessage& Message, GMimeParser* Parser, GMimeParserOptions* Options,
                     TMimeLines Lines) {
  // The message is freed when this function returns, so the builder has to copy and decode all it
  // needs now, while the stream behind the parser is still open.
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(Parser, Options));
  if (!message) {
    Message.Header = TMimeHeader();
    Message.Root = TMimePart();
    Message.Error = "no MIME message could be read";
    return false;
  }
  TreeBuilder builder(Options, Lines);
  builder.MessageHeader(message.get(), Message.Header);
  if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) {
    builder.Part(body, Message.Root, 0);
  } else {
    Message.Root.PrimaryType = "text";
    Message.Root.SecondaryType = "plain";
  }
  return true;
}

}  // namespace

bool TMimeMessage::ParseRange(int Fd, int64_t Offset, int64_t Length, TMimeLines Lines) {
  Clear();
  try {
    if (Fd < 0 || Offset < 0 || Length < 0) {
      Error = "no MIME message could be read";
      return false;
    }
    // A first line that is not a header line is no part of the message:
    // the range starts after it.
    char head[1024];
    const ssize_t got =
        ::pread(Fd, head, static_cast<size_t>(std::min<int64_t>(Length, sizeof head)), Offset);
    if (got < 0) {
      Error = "the message cannot be read";
      return false;
    }
    const std::string_view first_bytes(head, static_cast<size_t>(got));
    const size_t end = first_bytes.find_first_of("\r\n");
    const std::string_view first = first_bytes.substr(0, end);
    // An empty first line is kept: it is the blank line that ends an empty header block.
    if (!first.empty() && !IsMimeHeaderLine(first)) {
      if (end == std::string_view::npos) {
        // A first line longer than the probe (or the whole range) is
        // skipped up to its end.
        int64_t skip = static_cast<int64_t>(got);
        // c keeps the last byte read, so the steps after the loop can tell whether the line ended
        // in CR and a following LF belongs to it.
        char c = 0;
        while (skip < Length && ::pread(Fd, &c, 1, Offset + skip) == 1 && c != '\r' && c != '\n')
          ++skip;
        if (skip < Length) ++skip;
        if (skip < Length && c == '\r' && ::pread(Fd, &c, 1, Offset + skip) == 1 && c == '\n')
          ++skip;
        Offset += skip;
        Length -= skip;
      } else {
        size_t next = end + 1;
        if (first_bytes[end] == '\r' && next < first_bytes.size() && first_bytes[next] == '\n')
          ++next;
        Offset += static_cast<int64_t>(next);
        Length -= static_cast<int64_t>(next);
      }
    }

    InitGMimeOnce();
    // GMime's file stream closes its descriptor when it is freed, so it gets a duplicate and the
    // caller's Fd stays open. Both share one file position, which reading through the stream can
    // move.
    const int own = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      Error = "the message cannot be read";
      return false;
    }
    std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options(NewParserOptions());
    // The stream owns its copy of the descriptor; the parts' contents stay
    // ranges of it until they are decoded.
    GPtr<GMimeStream> stream(g_mime_stream_fs_new_with_bounds(own, Offset, Offset + Length));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return BuildFromParser(*this, parser.get(), options.get(), Lines);
  } catch (const std::bad_alloc&) {
    // Drops a half-built tree; it must run before Error is set, since it empties Error too.
    Clear();
    Error = "out of memory while parsing a MIME message";
  } catch (const std::exception& e) {
    Clear();
    Error = std::string("error while parsing a MIME message: ") + e.what();
  } catch (...) {
    Clear();
    Error = "error while parsing a MIME message";
  }
  return false;
}

// Bytes must not view this object's own Raw, because Clear empties that before Bytes is read.
bool TMimeMessage::Parse(std::string_view Bytes, TMimeLines Lines) {
  Clear();
  try {
    // A first line that is not a header line is no part of the message.
    const size_t end = Bytes.find_first_of("\r\n");
    const std::string_view first = Bytes.substr(0, end);
    if (!first.empty() && !IsMimeHeaderLine(first)) {
      if (end == std::string_view::npos) {
        // A lone line that is no header line leaves an empty message to parse.
        Bytes = {};
      } else {
        size_t next = end + 1;
        if (Bytes[end] == '\r' && next < Bytes.size() && Bytes[next] == '\n') ++next;
        Bytes.remove_prefix(next);
      }
    }
    // Kept for RawLines, which therefore does not show a dropped first line.
    Raw.assign(Bytes);

    InitGMimeOnce();
    std::unique_ptr<GMimeParserOptions, ParserOptionsFree> options(NewParserOptions());
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(Raw.data(), Raw.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // When no message can be built, Header and Root are emptied but Raw still holds the bytes.
    return BuildFromParser(*this, parser.get(), options.get(), Lines);
  } catch (const std::bad_alloc&) {
    Clear();
    Error = "out of memory while parsing a MIME message";
  } catch (const std::exception& e) {
    Clear();
    Error = std::string("error while parsing a MIME message: ") + e.what();
  } catch (...) {
    Clear();
    Error = "error while parsing a MIME message";
  }
  return false;
}
