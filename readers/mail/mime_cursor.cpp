/*
 * Walks one parsed message by an index into the root's SubParts, starting on the message itself,
 * and copies fields into a mail record. Open takes ownership and resets the walk; NextAttachment
 * moves the index and the flag that Fill reads. Fill dereferences the message, so call it only
 * while HasMessage is true.
 */
#include "readers/mail/mime_cursor.h"

#include <vector>

#include "readers/mail/mail_common.h"
#include "readers/mail/mime_mail_item.h"

void TMimeCursor::Open(std::unique_ptr<TMimeMessage> Message) {
  message_ = std::move(Message);
  part_index_ = 0;
  parts_ = message_ && message_->HasSubParts();
  on_attachment_ = false;
  single_part_given_ = false;
}

void TMimeCursor::Close() {
  message_.reset();
  part_index_ = 0;
  parts_ = false;
  on_attachment_ = false;
  single_part_given_ = false;
}

TMimePart* TMimeCursor::CurrentPart() {
  if (!message_ || part_index_ < 0) return nullptr;
  std::vector<TMimePart>& parts = message_->Root.SubParts;
  const auto index = static_cast<size_t>(part_index_);
  return index < parts.size() ? &parts[index] : nullptr;
}

bool TMimeCursor::NextAttachment() {
  if (!parts_ || !message_) return false;
  const std::vector<TMimePart>& parts = message_->Root.SubParts;
  if (parts.size() == 1) {
    if (single_part_ == TSinglePart::AttachmentWhenNamed && !single_part_given_) {
      // Set before the name is tested, so a second call falls through to Close.
      single_part_given_ = true;
      if (!parts[0].FileName.empty()) {
        part_index_ = 0;
        on_attachment_ = true;
        return true;
      }
    }
  } else {
    // The index is 0 on the message itself, so part 0 of several is never given, even when named;
    // with only part 2 named, the first call goes straight to 2.
    for (size_t i = static_cast<size_t>(part_index_) + 1; i < parts.size(); ++i) {
      if (parts[i].FileName.empty()) continue;
      part_index_ = static_cast<int32_t>(i);
      on_attachment_ = true;
      return true;
    }
  }
  Close();
  return false;
}

void TMimeCursor::Fill(TMyMessage& Msg, const std::string& Key) const {
  FillMimeMailFields(message_->Header, Msg);
  Msg.IsAttachment = on_attachment_;
  Msg.MsgKey = Key;
  if (on_attachment_) {
    Msg.MsgKey = MakeAttachKey(Key, part_index_);
    Msg.AttachName = message_->Root.SubParts[static_cast<size_t>(part_index_)].FileName;
  }
}
