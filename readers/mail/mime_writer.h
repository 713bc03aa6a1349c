// A mail written as MIME text through GMime 3, for the item actions that
// rebuild a message of a store that does not keep MIME (Outlook's data
// files): From, To, Cc, Subject and Date headers, one UTF-8 plain-text body
// and the attachments as base64 parts with their file names (RFC 2231 for
// names that are not plain ASCII). Header values are taken as text, never
// as header lines: a CR or LF in them cannot start a header of its own.
// Lines end in CR LF. Safe from any thread; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TMimeOutAttachment {
  std::string FileName;
  std::string Content;
};

struct TMimeOutMessage {
  std::string FromName;
  std::string FromAddress;
  // Recipients as a store names them: a display name, an address, or
  // "Name <address>".
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::string Subject;
  // The Date header's instant (Unix seconds, written in local time with its
  // offset); none: no Date header.
  std::optional<int64_t> Date;
  std::string Body;
  std::vector<TMimeOutAttachment> Attachments;
};

// The message's text: a single text part without attachments, else a
// multipart/mixed of the text and one part per attachment, in order.
std::string WriteMimeMessage(const TMimeOutMessage& Message);
