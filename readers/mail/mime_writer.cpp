/*
 * Builds a GMime message tree from plain fields and serialises it to text. WriteMimeMessage sets
 * the headers, wraps the body with TextPart and, when there are attachments, puts it in a
 * multipart/mixed ahead of the parts from AttachmentPart. Header texts and file names pass through
 * OneLine before GMime sees them. GMime objects are reference counted: a container takes its own
 * reference, so the local holders can let go of theirs.
 */
#include "readers/mail/mime_writer.h"

#include <gmime/gmime.h>

#include <memory>

#include "readers/mail/gmime_ptr.h"
#include "readers/mail/mime_adapter.h"

namespace {

// A header value on one line: each run of CR and LF becomes one blank.
std::string OneLine(const std::string& Value) {
  std::string out;
  out.reserve(Value.size());
  // Stays set across a run of breaks, so "a", CR LF CR LF, "b" comes out as "a b" with a single
  // blank.
  bool in_break = false;
  for (char c : Value) {
    if (c == '\r' || c == '\n') {
      if (!in_break) out.push_back(' ');
      in_break = true;
      continue;
    }
    in_break = false;
    out.push_back(c);
  }
  return out;
}

// A recipient as a store names it: "Name <address>" is split there, a text
// with "@" and no blank is an address, anything else a name alone.
void AddRecipient(GMimeMessage* Message, GMimeAddressType Type, const std::string& Text) {
  const std::string value = OneLine(Text);
  if (value.empty()) return;
  const size_t open = value.find('<');
  const size_t close = value.find('>', open == std::string::npos ? 0 : open);
  std::string name, address;
  if (open != std::string::npos && close != std::string::npos) {
    name = value.substr(0, open);
    address = value.substr(open + 1, close - open - 1);
  } else if (value.find('@') != std::string::npos && value.find(' ') == std::string::npos) {
    address = value;
  } else {
    name = value;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '"')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '"')) name.erase(0, 1);
  g_mime_message_add_mailbox(Message, Type, name.c_str(), address.c_str());
}

GPtr<GMimeObject> TextPart(const std::string& Body) {
  GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
  g_mime_text_part_set_charset(part, "utf-8");
  g_mime_text_part_set_text(part, Body.c_str());
  // GMime chooses the transfer encoding by looking at the content, so this must come after the
  // text is set.
  g_mime_object_encode(GMIME_OBJECT(part), GMIME_ENCODING_CONSTRAINT_7BIT);
  return GPtr<GMimeObject>(GMIME_OBJECT(part));
}

GPtr<GMimeObject> AttachmentPart(const TMimeOutAttachment& Attachment) {
  GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
  // GMime gives a part with a file name an attachment disposition by itself; a nameless part has
  // to be given one.
  if (!Attachment.FileName.empty())
    g_mime_part_set_filename(part, OneLine(Attachment.FileName).c_str());
  else
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
  GPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(Attachment.Content.data(), Attachment.Content.size()));
  // The wrapper's encoding says that the stream holds raw bytes, while the base64 set on the part
  // below applies to the output. Declaring base64 here would make GMime decode the raw content.
  GPtr<GMimeDataWrapper> content(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, content.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
  return GPtr<GMimeObject>(GMIME_OBJECT(part));
}

}  // namespace

std::string WriteMimeMessage(const TMimeOutMessage& Message) {
  InitGMimeOnce();
  GPtr<GMimeMessage> message(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM,
                             OneLine(Message.FromName).c_str(),
                             OneLine(Message.FromAddress).c_str());
  for (const std::string& to : Message.To) AddRecipient(message.get(), GMIME_ADDRESS_TYPE_TO, to);
  for (const std::string& cc : Message.Cc) AddRecipient(message.get(), GMIME_ADDRESS_TYPE_CC, cc);
  g_mime_message_set_subject(message.get(), OneLine(Message.Subject).c_str(), "utf-8");
  if (Message.Date) {
    // GLib returns null for an instant it cannot represent; the message is then written without a
    // Date header.
    if (GDateTime* date = g_date_time_new_from_unix_local(*Message.Date)) {
      g_mime_message_set_date(message.get(), date);
      g_date_time_unref(date);
    }
  }
  GPtr<GMimeObject> body = TextPart(Message.Body);
  if (Message.Attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), body.get());
  } else {
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    // The text goes in first because a reader such as MimeBodyText takes part 0 as the body.
    g_mime_multipart_add(mixed.get(), body.get());
    for (const TMimeOutAttachment& a : Message.Attachments)
      g_mime_multipart_add(mixed.get(), AttachmentPart(a).get());
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  char* text = g_mime_object_to_string(GMIME_OBJECT(message.get()), options);
  g_mime_format_options_free(options);
  // The text is GLib's allocation, so it is copied before g_free; a null result gives an empty
  // string.
  std::string out = text ? text : "";
  g_free(text);
  return out;
}
