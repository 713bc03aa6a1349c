// TMimeCursor: the walk of the readers of MIME mail stores (Thunderbird,
// The Bat!) over one parsed message: the message itself first, then each
// top-level part that has a file name, in order, as an attachment. Whether
// the only top-level part of a message counts as an attachment (index 0)
// is the store's choice, made when the cursor is built. The cursor fills
// the mail record's fields that come from the message (the header fields,
// the attachment flag, key and name); the reader adds its folder, its
// importance and its source. Used by one reader's thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "readers/mail/mime_adapter.h"
#include "readers/my_message.h"

class TMimeCursor {
 public:
  enum class TSinglePart {
    NotAnAttachment,      // a message with one top-level part gives no attachment
    AttachmentWhenNamed,  // that part is attachment 0 when it has a file name
  };

  explicit TMimeCursor(TSinglePart SinglePart) : single_part_(SinglePart) {}

  // Holds Message as the current one, on the message itself (part index 0);
  // its attachments come next.
  void Open(std::unique_ptr<TMimeMessage> Message);
  // Drops the current message.
  void Close();

  bool HasMessage() const { return message_ != nullptr; }
  // The current message; only while HasMessage.
  const TMimeMessage& Message() const { return *message_; }
  // The current message has top-level parts (the attachments come from
  // them).
  bool HasParts() const { return parts_; }
  // The index of the current top-level part: 0 on the message itself.
  int32_t PartIndex() const { return part_index_; }
  // The top-level part of PartIndex, or null when the message has no such
  // part.
  TMimePart* CurrentPart();

  // Moves to the next attachment; false, with the message dropped, when
  // there is none.
  bool NextAttachment();

  // The fields of Msg that come from the message: Subject, sender, To list
  // and date; IsAttachment; MsgKey := Key, for an attachment Key, a blank
  // and its part index; AttachName for an attachment.
  void Fill(TMyMessage& Msg, const std::string& Key) const;

 private:
  const TSinglePart single_part_;
  std::unique_ptr<TMimeMessage> message_;
  int32_t part_index_ = 0;
  bool parts_ = false;
  bool on_attachment_ = false;
  bool single_part_given_ = false;
};
