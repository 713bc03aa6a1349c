// The record text of one mail item.
#include <gtest/gtest.h>

#include "addin/mail_item_text.h"

namespace {

using addin::BuildMailItemText;

const std::string kSep("\x01\x02", 2);

TEST(MailItemText, FieldsInOrderAndEmptyFolderNameKeepsThreeFields) {
  EXPECT_EQ(BuildMailItemText("00AB", "Inbox", 3, 1024), "00AB" + kSep + "Inbox" + kSep + "3");
  EXPECT_EQ(BuildMailItemText("00AB", "", 0, 1024), "00AB" + kSep + kSep + "0");
}

TEST(MailItemText, ALongFolderNameIsCutAtACharacterBoundarySoTheCountFits) {
  struct Case {
    std::string folder;
    size_t max;
    std::string expected_folder;
  };
  const std::string e = "\xC3\xA9";         // two bytes
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const Case cases[] = {
      // fixed part: "ID" + 2 separators + "12" = 8 bytes
      {"abcdef", 12, "abcd"},  {e + e + e, 13, e + e},  // room for 5 bytes: two characters
      {euro + euro, 13, euro},                          // room for 5: one character
      {euro, 10, ""},                                   // room for 2: none
      {"abc", 11, "abc"},                               // fits exactly
  };
  for (const Case& c : cases) {
    const std::string text = BuildMailItemText("ID", c.folder, 12, c.max);
    EXPECT_EQ(text, "ID" + kSep + c.expected_folder + kSep + "12") << c.max;
    EXPECT_LE(text.size(), c.max);
  }
}

TEST(MailItemText, NothingWhenEvenTheEntryIdAndCountDoNotFit) {
  EXPECT_EQ(BuildMailItemText(std::string(1030, 'A'), "Inbox", 0, 1024), "");
}

}  // namespace
