// The mail multiplexer over fake client stores: the sources in the order
// Outlook, Outlook Express, Thunderbird, The Bat! whatever order they were
// registered in, disabled and empty sources left out, every item of every
// source handed out with its source code, reads going to the current
// source, broken readers closed and passed over with what they raised in the
// log.
#include "readers/mail/mail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/fake_mail_reader.h"
#include "test_support/temp_dir.h"

namespace {

class TestReaderConf : public TReaderConf {
 public:
  void GetTempFileName(std::string& Name) const override { Name = "/nonexistent/tmp"; }
};

FakeMail Mail(const std::string& key, const std::string& subject,
              std::vector<FakeMailAttachment> attachments = {}) {
  FakeMail m;
  m.Header.MsgKey = key;
  m.Header.Subject = subject;
  m.Header.Body = "body of " + subject;
  m.Attachments = std::move(attachments);
  return m;
}

class MailTest : public ::testing::Test {
 protected:
  // Stores registered in the reverse of the walking order.
  void SetUp() override {
    for (int32_t source : {18, 17, 7, 6}) {
      FakeMailStore store;
      store.Source = source;
      store.Log = &log_;
      stores_.push_back(store);
    }
  }
  FakeMailStore& Store(int32_t source) {
    for (FakeMailStore& s : stores_)
      if (s.Source == source) return s;
    throw std::logic_error("no store");
  }
  // Every item of a walk as "source:key".
  std::vector<std::string> Walk(TMail& mail) {
    std::vector<std::string> items;
    TMyMessage msg;
    for (bool ok = mail.Start(msg); ok; ok = mail.GoNext(msg))
      items.push_back(std::to_string(msg.Source) + ":" + msg.MsgKey);
    return items;
  }

  TestReaderConf conf_;
  std::vector<std::string> log_;
  std::vector<FakeMailStore> stores_;
};

TEST_F(MailTest, SourcesAreWalkedInTheirFixedOrder) {
  Store(6).Mails = {Mail("6A", "outlook")};
  Store(7).Mails = {Mail("700", "express"), Mail("800", "express two")};
  Store(17).Mails = {Mail("1", "thunder", {{"a.txt", "x"}, {"b.txt", "y"}})};
  Store(18).Mails = {Mail("48", "bat")};
  FakeMailRegistration registration(stores_);
  TMail mail(conf_, true, true, true, true, "");
  EXPECT_EQ(mail.Sources(), (std::vector<int32_t>{6, 7, 17, 18}));
  EXPECT_EQ(Walk(mail), (std::vector<std::string>{"6:6A", "7:700", "7:800", "17:1", "17:1 1",
                                                  "17:1 2", "18:48"}));
  EXPECT_EQ(mail.CurrentSource(), 0);
  TMyMessage msg;
  EXPECT_FALSE(mail.GoNext(msg));
  // Each source is closed once it runs dry.
  std::vector<std::string> closes;
  for (const std::string& line : log_)
    if (line.ends_with(" close")) closes.push_back(line);
  EXPECT_EQ(closes, (std::vector<std::string>{"6 close", "7 close", "17 close", "18 close"}));
}

TEST_F(MailTest, DisabledEmptyAndMissingSourcesAreLeftOut) {
  Store(6).Mails = {Mail("6A", "outlook")};
  Store(18).Mails = {Mail("48", "bat")};
  FakeMailRegistration registration(stores_);
  {
    // Outlook off; Outlook Express and Thunderbird have nothing.
    TMail mail(conf_, false, true, true, true, "");
    EXPECT_EQ(mail.Sources(), (std::vector<int32_t>{7, 17, 18}));
    EXPECT_EQ(Walk(mail), std::vector<std::string>{"18:48"});
  }
  {
    TMail mail(conf_, false, false, false, false, "");
    TMyMessage msg;
    EXPECT_FALSE(mail.Start(msg));
    EXPECT_FALSE(mail.GoNext(msg));
    std::unique_ptr<TMemoryStream> stream;
    EXPECT_FALSE(mail.Read(msg, stream));
  }
  // A source with neither a registered reader nor one of the program's own
  // is not there.
  const TMailReaderFactory saved = TMail::RegisterReader(18, {});
  const TMailReaderFactory saved_default = TMail::SetDefaultReader(18, {});
  {
    TMail mail(conf_, true, false, false, true, "");
    EXPECT_EQ(mail.Sources(), std::vector<int32_t>{6});
  }
  TMail::SetDefaultReader(18, saved_default);
  TMail::RegisterReader(18, saved);
  // A factory that finds no store makes no reader.
  const TMailReaderFactory none =
      TMail::RegisterReader(7, [](TReaderConf&) { return std::unique_ptr<TMailSourceReader>(); });
  {
    TMail mail(conf_, false, true, false, false, "");
    EXPECT_TRUE(mail.Sources().empty());
  }
  TMail::RegisterReader(7, none);
}

TEST_F(MailTest, ARegisteredReaderStandsInForTheDefaultOneWhileItIsThere) {
  Store(17).Mails = {Mail("1", "registered")};
  FakeMailStore own;
  own.Source = 17;
  own.Mails = {Mail("2", "default")};
  const TMailReaderFactory before = TMail::SetDefaultReader(
      17, [&own](TReaderConf&) { return std::make_unique<FakeMailReader>(own); });
  {
    FakeMailRegistration registration(stores_);
    TMail mail(conf_, false, false, true, false, "");
    EXPECT_EQ(Walk(mail), std::vector<std::string>{"17:1"});
  }
  {
    TMail mail(conf_, false, false, true, false, "");
    EXPECT_EQ(Walk(mail), std::vector<std::string>{"17:2"});
  }
  TMail::SetDefaultReader(17, {});
  {
    TMail mail(conf_, false, false, true, false, "");
    EXPECT_TRUE(mail.Sources().empty());
  }
  TMail::SetDefaultReader(17, before);
}

TEST_F(MailTest, ReadGoesToTheCurrentSourceWithTheRefOnlyList) {
  Store(7).Mails = {Mail("700", "express", {{"song.mp3", "id3"}, {"doc.txt", "content"}})};
  Store(17).Mails = {Mail("1", "thunder")};
  FakeMailRegistration registration(stores_);
  TMail mail(conf_, false, true, true, false, ".mp3,");
  TMyMessage msg;
  std::unique_ptr<TMemoryStream> stream;

  ASSERT_TRUE(mail.Start(msg));
  ASSERT_TRUE(mail.Read(msg, stream));
  EXPECT_EQ(msg.Body, "body of express");
  EXPECT_EQ(stream, nullptr);

  ASSERT_TRUE(mail.GoNext(msg));  // song.mp3: listed only
  EXPECT_TRUE(msg.IsAttachment);
  ASSERT_TRUE(mail.Read(msg, stream));
  EXPECT_TRUE(msg.Body.empty());
  EXPECT_EQ(stream, nullptr);

  ASSERT_TRUE(mail.GoNext(msg));  // doc.txt: decoded into the stream
  ASSERT_TRUE(mail.Read(msg, stream));
  EXPECT_EQ(msg.Body, std::string(1, kMailBodyInStream));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->View(), "content");

  ASSERT_TRUE(mail.GoNext(msg));
  EXPECT_EQ(mail.CurrentSource(), 17);
  ASSERT_TRUE(mail.Read(msg, stream));
  EXPECT_EQ(msg.Body, "body of thunder");
  EXPECT_EQ(stream, nullptr);  // the old stream is not handed again
  EXPECT_EQ(log_.back(), "17 read");
}

TEST_F(MailTest, ReaderThatThrowsIsClosedAndPassedOver) {
  Store(6).ThrowOnStart = true;
  Store(6).Mails = {Mail("6A", "never")};
  Store(17).Mails = {Mail("1", "thunder")};
  FakeMailRegistration registration(stores_);
  TMail mail(conf_, true, false, true, false, "");
  EXPECT_EQ(Walk(mail), std::vector<std::string>{"17:1"});
  EXPECT_EQ(log_.front(), "6 start");
  EXPECT_EQ(log_[1], "6 close");
}

TEST_F(MailTest, WhatAFailingReaderRaisedIsLogged) {
  TempDir log_dir;
  conf_.Log.SetFolder(log_dir.str());
  conf_.Log.SetEnabled(true);
  Store(6).ThrowOnStart = true;
  Store(17).ThrowOnClose = true;
  Store(17).Mails = {Mail("1", "thunder")};
  Store(18).Mails = {Mail("48", "bat")};
  FakeMailRegistration registration(stores_);
  {
    TMail mail(conf_, true, false, true, true, "");
    // A reader whose close fails still hands over to the next one.
    EXPECT_EQ(Walk(mail), (std::vector<std::string>{"17:1", "18:48"}));
  }
  std::ifstream in(conf_.Log.FileName());
  std::ostringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Exception TMail.Start Outlook store cannot be opened"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("Exception TMail close Thunderbird store cannot be closed"),
            std::string::npos)
      << log.str();
}

}  // namespace
