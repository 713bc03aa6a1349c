// The MIME message cursor of the mail stores: the message first, then each
// named top-level part in order as an attachment, with the keys and names
// the readers hand out; the only top-level part of a message is an
// attachment only for the stores that count it as one; no attachment is
// given twice, and a message with parts is dropped after its last one.
#include "readers/mail/mime_cursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Single = TMimeCursor::TSinglePart;

std::unique_ptr<TMimeMessage> Parsed(const std::string& text) {
  auto m = std::make_unique<TMimeMessage>();
  EXPECT_TRUE(m->Parse(text)) << m->Error;
  return m;
}

std::string Part(const std::string& name, const std::string& body) {
  std::string head = "--b\r\nContent-Type: text/plain\r\n";
  if (!name.empty()) head += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
  return head + "\r\n" + body + "\r\n";
}

std::string Multipart(const std::vector<std::string>& parts) {
  std::string text =
      "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: parts\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (const std::string& p : parts) text += p;
  return text + "--b--\r\n";
}

// Every record the cursor gives for a message, as "key|name" (attachments)
// or "key" (the message), each after its Fill.
std::vector<std::string> Walk(Single single, const std::string& text) {
  TMimeCursor cursor(single);
  cursor.Open(Parsed(text));
  const bool parts = cursor.HasParts();
  std::vector<std::string> items;
  TMyMessage msg;
  msg.AttachName = "kept";
  cursor.Fill(msg, "40");
  EXPECT_FALSE(msg.IsAttachment);
  EXPECT_EQ(msg.AttachName, "kept");  // the message leaves the name alone
  EXPECT_FALSE(msg.Subject.empty());
  items.push_back(msg.MsgKey);
  while (cursor.NextAttachment()) {
    cursor.Fill(msg, "40");
    EXPECT_TRUE(msg.IsAttachment);
    EXPECT_EQ(cursor.CurrentPart()->FileName, msg.AttachName);
    items.push_back(msg.MsgKey + "|" + msg.AttachName);
  }
  // A message with parts is dropped after its last attachment; one
  // without stays until the next is opened.
  EXPECT_EQ(cursor.HasMessage(), !parts);
  EXPECT_FALSE(cursor.NextAttachment());
  return items;
}

TEST(MimeCursorTest, GivesTheMessageThenItsNamedPartsInOrder) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> not_single, single_named;
  };
  const std::vector<Case> cases = {
      {"no parts", "Subject: plain\r\n\r\nbody\r\n", {"40"}, {"40"}},
      {"body and two files",
       Multipart({Part("", "body"), Part("a.txt", "x"), Part("", "inline"), Part("b.txt", "y")}),
       {"40", "40 1|a.txt", "40 3|b.txt"},
       {"40", "40 1|a.txt", "40 3|b.txt"}},
      {"a named first part is the body",
       Multipart({Part("first.txt", "x"), Part("c.txt", "z")}),
       {"40", "40 1|c.txt"},
       {"40", "40 1|c.txt"}},
      {"one named part", Multipart({Part("only.txt", "x")}), {"40"}, {"40", "40 0|only.txt"}},
      {"one unnamed part", Multipart({Part("", "x")}), {"40"}, {"40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(Single::NotAnAttachment, c.text), c.not_single);
    EXPECT_EQ(Walk(Single::AttachmentWhenNamed, c.text), c.single_named);
  }
}

TEST(MimeCursorTest, OpeningAMessageStartsItsPartsAnew) {
  TMimeCursor cursor(Single::AttachmentWhenNamed);
  cursor.Open(Parsed(Multipart({Part("", "body"), Part("a.txt", "x"), Part("b.txt", "y")})));
  ASSERT_TRUE(cursor.NextAttachment());
  ASSERT_TRUE(cursor.NextAttachment());
  EXPECT_EQ(cursor.PartIndex(), 2);
  // The next message: back on the message itself, its single part to come.
  cursor.Open(Parsed(Multipart({Part("only.txt", "x")})));
  EXPECT_EQ(cursor.PartIndex(), 0);
  EXPECT_TRUE(cursor.HasParts());
  TMyMessage msg;
  cursor.Fill(msg, "7");
  EXPECT_FALSE(msg.IsAttachment);
  EXPECT_EQ(msg.MsgKey, "7");
  ASSERT_TRUE(cursor.NextAttachment());
  EXPECT_EQ(cursor.CurrentPart()->Decoded, "x");
  EXPECT_FALSE(cursor.NextAttachment());
  // Closed: no message, no part.
  EXPECT_FALSE(cursor.HasMessage());
  EXPECT_FALSE(cursor.HasParts());
  EXPECT_EQ(cursor.CurrentPart(), nullptr);
}

}  // namespace
