/*
 * Feeds literal mails to ParseMailTextMinimal and checks the tree of parts it fills in, then the
 * two cases where a multipart stays a leaf: no boundary, and nesting beyond the limit.
 */
#include "readers/oe/mail_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(MailTextMinimal, ReadsHeadersPartsAndTheirContent) {
  TMailText mail;
  ASSERT_TRUE(ParseMailTextMinimal(
      "Subject: one\n two\nContent-Type: Multipart/Mixed;\n boundary=zz\n\n"
      "--zz\nContent-Type: text/plain\n\nbody\n"
      "--zz\nContent-Type: application/pdf; name=\"n.pdf\"\nContent-Disposition: attachment; filename=\"d.pdf\"\n"
      "Content-Transfer-Encoding: BASE64\n\nJVBE\nRg==\n"
      "--zz--\nepilogue\n",
      mail));
  EXPECT_EQ(mail.Subject, "one two");
  EXPECT_EQ(mail.Whole.PrimaryType, "multipart");
  EXPECT_EQ(mail.Whole.SecondaryType, "mixed");
  ASSERT_EQ(mail.Whole.SubParts.size(), 2u);
  // The line break before a delimiter belongs to the delimiter, so the content is "body" without a
  // trailing \n.
  EXPECT_EQ(mail.Whole.SubParts[0].Decoded, "body");
  EXPECT_EQ(mail.Whole.SubParts[1].FileName, "d.pdf");
  // JVBE decodes to "%PD" and Rg== to "F"; the line break between them does not count.
  EXPECT_EQ(mail.Whole.SubParts[1].Decoded, "%PDF");
  EXPECT_EQ(mail.Whole.SubParts[1].Raw.substr(0, 13), "Content-Type:");
}

TEST(MailTextMinimal, WithoutABoundaryOrTooDeepAMultipartIsOneLeaf) {
  TMailText mail;
  ASSERT_TRUE(ParseMailTextMinimal("Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\na\r\n--x--\r\n", mail));
  EXPECT_TRUE(mail.Whole.SubParts.empty());

  std::string deep;
  for (int i = 0; i < 1000; ++i)
    deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(ParseMailTextMinimal(deep, mail));
  int depth = 0;
  // Each level holds one part, so following the first child measures the depth.
  for (const TMailTextPart* p = &mail.Whole; !p->SubParts.empty(); p = &p->SubParts[0]) ++depth;
  EXPECT_EQ(depth, kMailTextMaxDepth);
}
