// Attachment keys made and split again (a key with more than one blank is
// no key), the reply quoting of a stored body, and the test whether an
// attachment's content is decoded.
#include "readers/mail/mail_common.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MailCommonTest, AttachKeysRoundTrip) {
  EXPECT_EQ(MakeAttachKey("1234", 2), "1234 2");
  EXPECT_EQ(MakeAttachKey("00AF", -1), "00AF -1");
  std::string key;
  int32_t index = 7;
  EXPECT_TRUE(SplitAttachKey(MakeAttachKey("1234", 2), key, index));
  EXPECT_EQ(key, "1234");
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(SplitAttachKey("00AF -1", key, index));
  EXPECT_EQ(key, "00AF");
  EXPECT_EQ(index, -1);
}

TEST(MailCommonTest, TextThatIsNoAttachKeyGivesTheWholeValueAndNoIndex) {
  // No blank, more than one blank, or no decimal number after the blank:
  // false, Key the whole value, Index -1, and nothing raised.
  for (const char* value :
       {"1234", "1234 5 6", "1234  5", "1234 ", "1234 x", "1234 5x", "1234 99999999999", "", " "}) {
    std::string key = "old";
    int32_t index = 9;
    EXPECT_FALSE(SplitAttachKey(value, key, index)) << value;
    EXPECT_EQ(key, value);
    EXPECT_EQ(index, -1) << value;
  }
}

TEST(MailCommonTest, QuoteReplyText) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", "\r\n"},
      {"one", "\r\n> one\r\n"},
      {"one\r\ntwo", "\r\n> one\r\n> two\r\n"},
      // A lone CR and a lone LF end lines too; an empty line is quoted.
      {"a\rb\nc\r\n\r\nd\r\n", "\r\n> a\r\n> b\r\n> c\r\n> \r\n> d\r\n"},
      // A NUL byte ends the text.
      {std::string("kept\0dropped", 12), "\r\n> kept\r\n"},
  };
  for (const Case& c : cases) {
    std::string quoted = "stale";
    QuoteReplyText(c.text, quoted);
    EXPECT_EQ(quoted, c.quoted) << c.text;
  }
}

TEST(MailCommonTest, RefOnlyAttachmentsAreFoundBySubstringOfTheList) {
  const std::string list = ".mp3,.avi,.JPG,.tar.gz,";
  struct Case {
    const char* name;
    bool ref_only;
  };
  const Case cases[] = {
      {"song.mp3", true},    {"SONG.MP3", true},  // the name's extension is lower-cased
      {"backup.gz", true},                        // ".gz," lies inside ".tar.gz,"
      {"clip.p3", false},                         // ".p3," is no part of ".mp3,"
      {"noextension", true},                      // "," alone
      {"photo.jpg", false},                       // the list is not lower-cased
      {"report.pdf", false}, {"dir.mp3/inside.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachmentIsRefOnly(c.name, list), c.ref_only) << c.name;
  EXPECT_FALSE(AttachmentIsRefOnly("noextension", ""));
}

TEST(MailCommonTest, CopyMailText) {
  std::string dest = "old";
  CopyMailText("new text", dest);
  EXPECT_EQ(dest, "new text");
}

}  // namespace
