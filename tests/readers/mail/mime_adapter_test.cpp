// The MIME adapter on small hand-written messages: decoded header fields
// (encoded words, the To list, the local date, the priority fields, the
// other header lines), a leading line that is no header, text parts in
// their charsets converted to UTF-8, nested multiparts with named
// attachments that keep their bytes, an embedded message, the ">From "
// escapes of an mbox taken out of each part, and broken or hostile
// messages that still give what can be read.
#include "readers/mail/mime_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A failed parse is reported with the message's Error but does not stop the test, so the caller
// still gets what was parsed and its own checks run.
TMimeMessage Parsed(const std::string& text) {
  TMimeMessage m;
  EXPECT_TRUE(m.Parse(text)) << m.Error;
  return m;
}

TEST(MimeAdapterTest, HeaderFieldsAreDecoded) {
  // The To field is folded: the leading space makes its second line a continuation. It ends in a
  // comma and a space, which must not add an empty fourth entry. Both forms of encoded word occur:
  // in iso-8859-1 the q word Gr=FC=DFe gives Grüße, and the b word UmVu6Q== gives the bytes 52 65
  // 6E E9, which are René.
  const TMimeMessage m = Parsed(
      "From: =?utf-8?q?J=C3=BCrgen_M=C3=BCller?= <juergen@example.org>\r\n"
      "To: \"Doe, Jane\" <jane@example.org>, bob@example.org,\r\n"
      " =?iso-8859-1?b?UmVu6Q==?= <rene@example.org>, \r\n"
      "Subject: =?iso-8859-1?q?Gr=FC=DFe?= aus =?utf-8?b?0JzQvtGB0LrQstGL?=\r\n"
      "Date: Tue, 02 Jan 2024 10:30:00 +0000\r\n"
      "X-Mailer: hand\r\n"
      "Message-ID: <1@example.org>\r\n"
      "X-Priority: 2\r\n"
      "\r\n"
      "Body\r\n");
  EXPECT_EQ(m.Header.Subject, "Grüße aus Москвы");
  EXPECT_EQ(m.Header.From, "Jürgen Müller <juergen@example.org>");
  EXPECT_EQ(m.Header.FromName, "Jürgen Müller");
  EXPECT_EQ(m.Header.FromAddress, "juergen@example.org");
  // Split at commas outside quotes: the quoted comma stays in its entry.
  EXPECT_EQ(m.Header.ToList,
            (std::vector<std::string>{"\"Doe, Jane\" <jane@example.org>", "bob@example.org",
                                      "René <rene@example.org>"}));
  // Midnight UTC of 2 January 2024 is 1704153600 in Unix seconds; 10:30 adds 37800, which makes
  // 1704191400.
  EXPECT_DOUBLE_EQ(m.Header.Date, platform::DateTimeFromUnix(1704191400));
  EXPECT_EQ(m.Header.Priority, TMimePriority::High);
  // The other lines in order, the parsed and the priority fields left out.
  std::vector<std::string> names;
  for (const TMimeHeaderLine& line : m.Header.OtherHeaders) names.push_back(line.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"X-Mailer", "Message-ID"}));
  EXPECT_EQ(m.Header.OtherHeaders[0].Value, "hand");
  EXPECT_FALSE(m.HasSubParts());
  // Outside a multipart the last line end belongs to the body, so it stays in Decoded.
  EXPECT_EQ(m.Root.Decoded, "Body\r\n");
}

TEST(MimeAdapterTest, PriorityComesFromTheFirstFieldThatKnowsIt) {
  struct Case {
    // Whole header lines with their CRLF, because they are pasted between the From line and the
    // blank line that ends the header.
    const char* headers;
    TMimePriority priority;
    // The number MimePriorityToImportance must give: 0 for low, 2 for high, and 1 for normal as
    // well as for unknown.
    int32_t importance;
  };
  const Case cases[] = {
      {"", TMimePriority::Unknown, 1},
      {"Priority: urgent\r\n", TMimePriority::High, 2},
      {"Priority: non-urgent\r\n", TMimePriority::Low, 0},
      {"X-Priority: 1 (Highest)\r\n", TMimePriority::High, 2},
      {"X-Priority: 3\r\n", TMimePriority::Normal, 1},
      {"X-Priority: 5 (Lowest)\r\n", TMimePriority::Low, 0},
      {"X-MSMAIL-Priority: High\r\n", TMimePriority::High, 2},
      {"x-msmail-priority: low\r\n", TMimePriority::Low, 0},
      // Priority goes before X-Priority, which goes before X-MSMAIL-Priority,
      // whatever their order in the message.
      {"X-Priority: 5\r\nPriority: urgent\r\n", TMimePriority::High, 2},
      {"X-MSMAIL-Priority: High\r\nX-Priority: 4\r\n", TMimePriority::Low, 0},
      // A value nobody knows gives way to the next field.
      {"Priority: whenever\r\nX-MSMAIL-Priority: Low\r\n", TMimePriority::Low, 0},
      {"X-Priority: x\r\n", TMimePriority::Unknown, 1},
  };
  for (const Case& c : cases) {
    // With no extra headers the CRLF after them directly follows the From line, so it is still the
    // blank line before the body.
    const TMimeMessage m = Parsed(std::string("From: a@b\r\n") + c.headers + "\r\nx\r\n");
    EXPECT_EQ(m.Header.Priority, c.priority) << c.headers;
    EXPECT_EQ(MimePriorityToImportance(m.Header.Priority), c.importance) << c.headers;
    // A priority field is left out of the other headers even when its value is not understood, as
    // the cases with whenever and x show.
    EXPECT_TRUE(m.Header.OtherHeaders.empty()) << c.headers;
  }
}

TEST(MimeAdapterTest, LeadingLineThatIsNoHeaderIsDropped) {
  // The separator line of an mbox comes once with CRLF and once with a bare LF, then a line of
  // four 0x01 bytes. The first one has colons in its time of day, so a colon somewhere in the line
  // is not enough to make it a header field.
  for (const char* first : {"From - Mon Jan  1 00:00:00 2024\r\n", "From sender@x Mon Jan 1\n",
                            "\x01\x01\x01\x01\r\n"}) {
    const TMimeMessage m =
        Parsed(std::string(first) + "Subject: after the marker\r\nFrom: a@b\r\n\r\nbody text\r\n");
    EXPECT_EQ(m.Header.Subject, "after the marker") << first;
    EXPECT_EQ(m.Header.FromAddress, "a@b") << first;
    EXPECT_EQ(m.Root.Decoded, "body text\r\n") << first;
    // The dropped line must be gone from the raw lines too, not just from the parsed fields.
    EXPECT_EQ(m.RawLines().front(), "Subject: after the marker") << first;
  }
  // A header line in first place stays.
  EXPECT_EQ(Parsed("Subject: s\r\n\r\nb").Header.Subject, "s");
}

TEST(MimeAdapterTest, TextPartsAreConvertedToUtf8) {
  struct Case {
    const char* type_and_encoding;
    std::string body;
    const char* text;
  };
  // The two encoded cases go through two steps, transfer encoding first and charset second:
  // z/Do4uXy decodes to the bytes CF F0 E8 E2 E5 F2, which windows-1251 reads as Привет. In the
  // cases without a usable charset, C3 A9 is valid UTF-8 and stays é, while a lone 80 or E9 is not
  // valid and is read as Windows-1252, giving € and é.
  const Case cases[] = {
      {"text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: quoted-printable",
       "=F0=D2=C9=D7=C5=D4", "Привет"},
      {"text/plain; charset=\"windows-1251\"\r\nContent-Transfer-Encoding: base64", "z/Do4uXy",
       "Привет"},
      {"text/html; charset=iso-8859-1", "<p>caf\xe9</p>", "<p>café</p>"},
      {"text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit", "caf\xc3\xa9", "café"},
      // No charset, or one nobody knows: UTF-8 when valid, else Windows-1252.
      {"text/plain", "caf\xc3\xa9", "café"},
      {"text/plain", "price \x80 5", "price € 5"},
      {"text/plain; charset=x-no-such-charset", "caf\xe9", "café"},
  };
  for (const Case& c : cases) {
    const TMimeMessage m = Parsed(std::string("From: a@b\r\nMIME-Version: 1.0\r\nContent-Type: ") +
                                  c.type_and_encoding + "\r\n\r\n" + c.body);
    EXPECT_TRUE(m.Root.IsText());
    // Just the start is compared, over as many UTF-8 bytes as the expected text has, so a line end
    // after the body would not matter. A result that is too short still fails.
    EXPECT_EQ(m.Root.Decoded.substr(0, std::string(c.text).size()), c.text) << c.type_and_encoding;
  }
}

// Shared by three tests, which rely on its order: outer part 0 is an alternative of plain text and
// HTML, 1 a base64 file, 2 a text attachment and 3 an embedded message. The preamble before the
// first boundary is no part. The two file names are written in different ways, one as an encoded
// word in the name of Content-Type, the other as a percent-encoded filename* in
// Content-Disposition.
const char* const kNested =
    "From: a@b\r\n"
    "Subject: nested\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "\r\n"
    "plain caf\xe9\r\n"
    "--inner\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<b>html</b>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"=?utf-8?q?r=C3=A9sum=C3=A9.bin?=\"\r\n"
    "Content-Disposition: attachment\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "X-Content-File: stored.bin\r\n"
    "\r\n"
    "AAEC/wAK\r\n"
    "--outer\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Disposition: attachment; filename*=utf-8''%C3%BCber.txt\r\n"
    "\r\n"
    "notes\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "Content-Disposition: attachment; filename=fwd.eml\r\n"
    "\r\n"
    "Subject: =?utf-8?q?inner_subj=C3=A9ct?=\r\n"
    "From: Inner <inner@example.org>\r\n"
    "Date: Wed, 03 Jan 2024 08:00:00 +0000\r\n"
    "\r\n"
    "embedded words\r\n"
    "--outer--\r\n";

TEST(MimeAdapterTest, NestedMultipartGivesTheTreeWithNamesAndBytes) {
  const TMimeMessage m = Parsed(kNested);
  ASSERT_TRUE(m.HasSubParts());
  EXPECT_EQ(m.Root.SecondaryType, "mixed");
  // A multipart holds its content in its sub-parts and has no decoded bytes of its own.
  EXPECT_TRUE(m.Root.Decoded.empty());
  // Fatal on a wrong count, because the lines below index the parts.
  ASSERT_EQ(m.Root.SubParts.size(), 4u);

  const TMimePart& body = m.Root.SubParts[0];
  EXPECT_EQ(body.SecondaryType, "alternative");
  ASSERT_EQ(body.SubParts.size(), 2u);
  // Inside a multipart the line end before a boundary belongs to the boundary, so the text ends
  // without one.
  EXPECT_EQ(body.SubParts[0].Decoded, "plain café");
  EXPECT_EQ(body.SubParts[0].Charset, "iso-8859-1");
  EXPECT_EQ(body.SubParts[1].SecondaryType, "html");

  const TMimePart& bin = m.Root.SubParts[1];
  EXPECT_EQ(bin.PrimaryType, "application");
  EXPECT_EQ(bin.FileName, "résumé.bin");
  // The length is passed because the data holds zero bytes, at which a plain literal would end.
  // AAEC/wAK decodes to 00 01 02 FF 00 0A; neither a charset conversion nor a line end change may
  // touch them.
  EXPECT_EQ(bin.Decoded, std::string("\x00\x01\x02\xff\x00\x0a", 6));  // bytes as they were
  // Header names are found whatever their case, and a name that is not there gives null, hence the
  // fatal check before the pointer is used.
  ASSERT_NE(bin.FindHeader("x-content-file"), nullptr);
  EXPECT_EQ(*bin.FindHeader("x-content-file"), "stored.bin");
  EXPECT_EQ(bin.FindHeader("X-Nothing"), nullptr);

  EXPECT_EQ(m.Root.SubParts[2].FileName, "über.txt");
  EXPECT_EQ(m.Root.SubParts[2].Decoded, "notes");
}

TEST(MimeAdapterTest, EmbeddedMessageHoldsOneSubPartWithItsOwnFields) {
  const TMimeMessage m = Parsed(kNested);
  ASSERT_EQ(m.Root.SubParts.size(), 4u);
  const TMimePart& fwd = m.Root.SubParts[3];
  EXPECT_EQ(fwd.PrimaryType, "message");
  EXPECT_EQ(fwd.SecondaryType, "rfc822");
  EXPECT_EQ(fwd.FileName, "fwd.eml");
  // The embedded message can be had in two ways: as the content of the part itself, here, and
  // parsed, as its single sub-part below.
  EXPECT_NE(fwd.Decoded.find("embedded words"), std::string::npos);
  ASSERT_EQ(fwd.SubParts.size(), 1u);
  const TMimePart& inner = fwd.SubParts[0];
  // Message carries the header fields of the embedded message, so it must be set on the sub-part
  // that stands for it.
  ASSERT_NE(inner.Message, nullptr);
  EXPECT_EQ(inner.Message->Subject, "inner subjéct");
  EXPECT_EQ(inner.Message->FromName, "Inner");
  // Midnight UTC of 3 January 2024 is 1704240000; eight hours add 28800.
  EXPECT_DOUBLE_EQ(inner.Message->Date, platform::DateTimeFromUnix(1704268800));
  EXPECT_EQ(inner.Decoded, "embedded words");
  // The outer header does not take the inner one's fields.
  EXPECT_EQ(m.Header.Subject, "nested");
}

TEST(MimeAdapterTest, ThreadsParseAtOnceFromTheFirstUse) {
  // The first parses of the process may come from several threads together.
  std::vector<std::string> subjects(4);
  std::vector<std::thread> threads;
  // The vector has its full size before a thread starts, and each thread writes just its own
  // element, so no lock is needed. The index is captured by value because the loop goes on
  // changing it.
  for (size_t i = 0; i < subjects.size(); ++i)
    threads.emplace_back([&subjects, i] {
      for (int n = 0; n < 20; ++n) {
        TMimeMessage m;
        if (m.Parse(kNested) && m.Root.SubParts.size() == 4) subjects[i] = m.Header.Subject;
      }
    });
  // The strings may be read once all threads are joined; a thread with no successful parse leaves
  // its string empty and fails the check.
  for (std::thread& t : threads) t.join();
  for (const std::string& s : subjects) EXPECT_EQ(s, "nested");
}

TEST(MimeAdapterTest, BrokenMessagesGiveWhatCanBeRead) {
  // An unterminated multipart, a part with damaged base64, no blank line
  // after the header, a header with no colon, a missing date.
  const TMimeMessage m = Parsed(
      "From: a@b\r\nSubject: broken\r\nDate: not a date\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=zz\r\n\r\n"
      "--zz\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n"
      "--zz\r\nContent-Type: image/png; name=x.png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "!!!not*base64@@@\r\n");
  EXPECT_EQ(m.Header.Subject, "broken");
  // A date that cannot be parsed gives 0 and does not fail the message.
  EXPECT_EQ(m.Header.Date, 0);
  ASSERT_GE(m.Root.SubParts.size(), 1u);
  EXPECT_EQ(m.Root.SubParts[0].Decoded.substr(0, 10), "first part");

  // Both outcomes are allowed for these inputs, but neither may be silent: a parse that succeeds
  // must give the root a type, and one that fails must say why. The last input passes its length,
  // since the literal would otherwise end at its first zero byte.
  for (const std::string& text :
       {std::string(), std::string("no header at all"), std::string("\r\n\r\n"),
        std::string("Content-Type: multipart/mixed\r\n\r\n--\r\n--\r\n"),
        std::string("Content-Type: message/rfc822\r\n\r\n"), std::string("\0\0\0\0", 4)}) {
    TMimeMessage any;
    if (any.Parse(text)) {
      EXPECT_FALSE(any.Root.PrimaryType.empty());
    } else {
      EXPECT_FALSE(any.Error.empty());
    }
  }
}

TEST(MimeAdapterTest, DeepNestingIsCutAtTheDepthBound) {
  std::string text = "From: a@b\r\nMIME-Version: 1.0\r\n";
  // Three times the bound, so the parser has to stop well before the text does.
  const int levels = TMimeMessage::kMaxDepth * 3;
  // Each round writes the header of one multipart and opens its first part, whose header is then
  // written by the next round. No boundary is ever closed, so level i lies inside all levels
  // before it.
  for (int i = 0; i < levels; ++i)
    text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  text += "Content-Type: text/plain\r\n\r\ndeepest\r\n";
  TMimeMessage m;
  ASSERT_TRUE(m.Parse(text));
  int depth = 0;
  // Follows the first child down and counts the steps from the root, so a message without
  // sub-parts would give 0.
  for (const TMimePart* p = &m.Root; !p->SubParts.empty(); p = &p->SubParts[0]) ++depth;
  EXPECT_LE(depth, TMimeMessage::kMaxDepth);
  EXPECT_GT(depth, 0);
}

TEST(MimeAdapterTest, SplitAtCommasOutsideQuotes) {
  // Entries are trimmed and empty ones dropped, so the doubled comma and the one at the end add
  // nothing.
  EXPECT_EQ(SplitAtCommasOutsideQuotes("a, \"b, c\" <d>,,  e ,"),
            (std::vector<std::string>{"a", "\"b, c\" <d>", "e"}));
  // A backslash keeps the quote after it from closing the quoted text, so the comma before y is
  // still inside.
  EXPECT_EQ(SplitAtCommasOutsideQuotes("\"x \\\", y\" <z>, w"),
            (std::vector<std::string>{"\"x \\\", y\" <z>", "w"}));
  EXPECT_TRUE(SplitAtCommasOutsideQuotes(" , ").empty());
}

TEST(MimeAdapterTest, OneGreaterThanSignIsTakenFromEveryEscapedFromLine) {
  // An escape is one or more greater-than signs at the start of a line, then From with a capital F
  // and a space. A line starts after LF, CRLF or a lone CR, and exactly one sign is removed.
  const struct {
    std::string stored, shown;
  } cases[] = {
      {">From the archive", "From the archive"},
      {">>From here", ">From here"},
      {">>>From deep\n", ">>From deep\n"},
      {"a\n>From b\r\n>From c\r>From d", "a\nFrom b\r\nFrom c\rFrom d"},
      // Lines that are no escape stay.
      {">Fromage", ">Fromage"},
      {">From", ">From"},
      {"> From x", "> From x"},
      {" >From x", " >From x"},
      {"x>From y", "x>From y"},
      {">from x", ">from x"},
      {"From x", "From x"},
      {">>", ">>"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The function changes its argument in place, so it works on a copy and the stored form
    // remains for the failure message.
    std::string text = c.stored;
    UnescapeMboxFromLines(text);
    EXPECT_EQ(text, c.shown) << c.stored;
  }
}

// The escapes come out of each part's content as it is stored, before its
// transfer encoding is removed: plain and quoted-printable text, a text
// attachment and an embedded message alike; base64 content is left as it
// decodes, and a message parsed as stored keeps its lines.
TEST(MimeAdapterTest, AnMboxMessageParsedWithItsFromEscapesShowsItsLinesUnescaped) {
  // In the quoted-printable part the order of the steps shows: the plain sign is removed while the
  // content is still encoded, but =3E becomes a sign only afterwards and stays. The soft line
  // break joins the first two lines. The base64 text decodes to a line that looks escaped, >From
  // x, and must keep its sign.
  const std::string text =
      "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"B\"\n\n"
      "--B\nContent-Type: text/plain\n\n>From the archive\n>>From here\n\n"
      "--B\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
      ">From a quoted=\n line\n=3EFrom encoded\n\n"
      "--B\nContent-Type: text/plain; name=\"n.txt\"\n\n>From a file\n\n"
      "--B\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n"
      "PkZyb20geAo=\n\n"
      "--B\nContent-Type: message/rfc822\n\nSubject: inner\n\n>From inside\n\n"
      "--B--\n";
  TMimeMessage escaped;
  ASSERT_TRUE(escaped.Parse(text, TMimeLines::MboxFromEscaped)) << escaped.Error;
  const std::vector<TMimePart>& parts = escaped.Root.SubParts;
  ASSERT_EQ(parts.size(), 5u);
  // The blank line before each boundary leaves one line end on the content; the other belongs to
  // the boundary.
  EXPECT_EQ(parts[0].Decoded, "From the archive\n>From here\n");
  EXPECT_EQ(parts[1].Decoded, "From a quoted line\n>From encoded\n");
  EXPECT_EQ(parts[2].Decoded, "From a file\n");
  EXPECT_EQ(parts[3].Decoded, ">From x\n");
  // The escape is gone from the content of the embedded message as well as from the body of its
  // sub-part.
  EXPECT_NE(parts[4].Decoded.find("\nFrom inside"), std::string::npos) << parts[4].Decoded;
  ASSERT_EQ(parts[4].SubParts.size(), 1u);
  EXPECT_EQ(parts[4].SubParts[0].Decoded, "From inside\n");

  // Without the second argument the same text keeps its signs, so unescaping happens only when
  // asked for.
  const TMimeMessage stored = Parsed(text);
  ASSERT_EQ(stored.Root.SubParts.size(), 5u);
  EXPECT_EQ(stored.Root.SubParts[0].Decoded, ">From the archive\n>>From here\n");
  EXPECT_EQ(stored.Root.SubParts[2].Decoded, ">From a file\n");
}

TEST(MimeAdapterTest, RawLinesSplitAtEveryLineEnd) {
  TMimeMessage m;
  // CRLF counts as one line end, but LF followed by CR counts as two, which gives the empty line
  // between them.
  ASSERT_TRUE(m.Parse("Subject: s\r\nFrom: a@b\n\rlast"));
  EXPECT_EQ(m.RawLines(), (std::vector<std::string_view>{"Subject: s", "From: a@b", "", "last"}));
}

}  // namespace
