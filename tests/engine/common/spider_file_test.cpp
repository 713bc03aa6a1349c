/*
 * Checks that the size given for a mail is the summed length of its title and other header fields,
 * 52 here, and that the body text adds nothing.
 */
#include "engine/common/spider_file.h"

#include <gtest/gtest.h>

#include "engine/store/stored_names.h"

namespace {

TEST(SpiderFile, MailSizeBeforeTheBodyIsTheSumOfTheHeaderFields) {
  TSpiderFile doc;
  doc.Title = MakeMailTitle(false, 17, "Minutes");  // 3 + 7
  doc.MailFolder = "Inbox";                         // 5
  doc.Recipients = "bob@example.org";               // 15
  doc.Key = "1234";                                 // 4
  doc.SenderName = "Ann";                           // 3
  doc.SenderAddress = "ann@example.org";            // 15
  doc.Text = "the body is not counted";
  EXPECT_EQ(MailHeaderSize(doc), 10 + 5 + 15 + 4 + 3 + 15);
}

}  // namespace
