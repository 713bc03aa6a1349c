// FakeMailReader: a mail client's store held in memory, for the tests of the
// mail multiplexer and the crawler's mail source. It hands out each message,
// then each of its attachments (keys MakeAttachKey(message key, 1, 2, ...),
// as the MIME stores number them), and reads bodies and attachment content
// by the rules every reader keeps. What was called is written to a shared
// log ("<source> start", "next", "read", "close"); a store can be told to
// throw from Start to stand for a broken reader.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "readers/mail/mail.h"
#include "readers/mail/mail_common.h"
#include "readers/mail/mail_source_reader.h"

struct FakeMailAttachment {
  std::string Name;
  std::string Content;
};

struct FakeMail {
  TMyMessage Header;  // the message fields; Body is the message's text
  std::vector<FakeMailAttachment> Attachments;
};

struct FakeMailStore {
  int32_t Source = 0;
  std::vector<FakeMail> Mails;
  bool ThrowOnStart = false;
  bool ThrowOnClose = false;
  std::vector<std::string>* Log = nullptr;
};

class FakeMailReader : public TMailSourceReader {
 public:
  explicit FakeMailReader(const FakeMailStore& Store) : store_(Store) {}

  bool Start(TMyMessage& Msg) override {
    Note("start");
    if (store_.ThrowOnStart) throw std::runtime_error("store cannot be opened");
    mail_ = 0;
    attach_ = -1;
    return Fill(Msg);
  }
  bool GoNext(TMyMessage& Msg) override {
    Note("next");
    if (mail_ >= store_.Mails.size()) return false;
    if (++attach_ >= static_cast<int>(store_.Mails[mail_].Attachments.size())) {
      ++mail_;
      attach_ = -1;
    }
    return Fill(Msg);
  }
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
            std::string_view RefOnlyExtList) override {
    Note("read");
    if (mail_ >= store_.Mails.size()) return false;
    const FakeMail& mail = store_.Mails[mail_];
    Msg.Body.clear();
    if (attach_ < 0) {
      Msg.Body = mail.Header.Body;
      return true;
    }
    const FakeMailAttachment& a = mail.Attachments[static_cast<size_t>(attach_)];
    Msg.AttachSize = 0;
    if (AttachmentIsRefOnly(a.Name, RefOnlyExtList)) return true;
    Stream = std::make_unique<TMemoryStream>(a.Content);
    Msg.AttachSize = static_cast<int32_t>(a.Content.size());
    Msg.Body.assign(1, kMailBodyInStream);
    return true;
  }
  void Close() override {
    Note("close");
    if (store_.ThrowOnClose) throw std::runtime_error("store cannot be closed");
  }

 private:
  void Note(const std::string& what) {
    if (store_.Log) store_.Log->push_back(std::to_string(store_.Source) + " " + what);
  }
  bool Fill(TMyMessage& Msg) {
    if (mail_ >= store_.Mails.size()) return false;
    const FakeMail& mail = store_.Mails[mail_];
    const std::string body = Msg.Body;
    Msg = mail.Header;
    Msg.Body = body;
    Msg.IsAttachment = attach_ >= 0;
    if (Msg.IsAttachment) {
      Msg.AttachName = mail.Attachments[static_cast<size_t>(attach_)].Name;
      Msg.MsgKey = MakeAttachKey(mail.Header.MsgKey, attach_ + 1);
    }
    return true;
  }

  const FakeMailStore& store_;
  size_t mail_ = 0;
  int attach_ = -1;
};

// Registers fake stores for their sources while it lives; the factories
// registered before come back at its end.
class FakeMailRegistration {
 public:
  explicit FakeMailRegistration(std::vector<FakeMailStore>& Stores) {
    for (const FakeMailStore& store : Stores) {
      const FakeMailStore* s = &store;
      saved_.emplace_back(store.Source, TMail::RegisterReader(store.Source, [s](TReaderConf&) {
                            return std::make_unique<FakeMailReader>(*s);
                          }));
    }
  }
  ~FakeMailRegistration() {
    for (auto& [source, factory] : saved_) TMail::RegisterReader(source, std::move(factory));
  }
  FakeMailRegistration(const FakeMailRegistration&) = delete;
  FakeMailRegistration& operator=(const FakeMailRegistration&) = delete;

 private:
  std::vector<std::pair<int32_t, TMailReaderFactory>> saved_;
};
