// TMyMessage: the record of one mail item or attachment that every mail
// source fills and the crawler turns into a found-document record. Reused
// from item to item: a source overwrites the fields it fills and leaves the
// others as they were. Strings are UTF-8 and belong to the record.
#pragma once

#include <cstdint>
#include <string>

#include "platform/date_time.h"

struct TMyMessage {
  std::string Subject;
  std::string FromName;
  std::string ToList;
  std::string FromAddress;
  TDateTime MsgDate = 0;
  // 0 low, 1 normal, 2 high; -1 for an Outlook message without one.
  int32_t Importance = 1;
  // Body text; for an attachment whose content was decoded the single byte
  // 0x01 (the content is in the stream the source hands with it).
  std::string Body;
  bool IsAttachment = false;
  std::string AttachName;
  int32_t AttachSize = 0;
  std::string FolderName;
  // Message key; for an attachment its attachment key (key, blank, index).
  std::string MsgKey;
  bool HasAttachments = false;
  // The source's format code: 6 Outlook, 7 Outlook Express, 17 Thunderbird,
  // 18 The Bat!.
  int32_t Source = 0;
  // Attachment count of an add-in message (the live Outlook path only).
  int32_t AttachCount = 0;
};

// The body of an attachment whose content is in the stream.
inline constexpr char kMailBodyInStream = '\x01';
