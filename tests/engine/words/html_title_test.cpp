#include "engine/words/html_title.h"

#include "engine/words/html_entities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/store/stored_names.h"
#include "engine/words/text_filters.h"

TEST(DecodeHtmlEntities, NumericAndNamedReferences) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Report &#8212; Q3", "Report \u2014 Q3"},
      {"&#x2014;&#X2014;&#x1F600;", "\u2014\u2014\U0001F600"},
      {"&#233t&#65", "\u00e9tA"},  // a numeric reference ends at its last digit
      {"Caf&eacute; &Eacute;t&eacute;", "Caf\u00e9 \u00c9t\u00e9"},
      {"&laquo;&hellip;&raquo; &trade; &euro;", "\u00ab\u2026\u00bb \u2122 \u20ac"},
      {"&amp; &AMP; &Lt; &quot;&apos;", "& & < \"'"},
      {"&nbsp;", "\u00a0"},
      {"&#0; &#xD800; &#1114112; &#99999999999;", "\ufffd \ufffd \ufffd \ufffd"},
      {"&#146;&#x9D;", "\u2019\u009d"},  // 0x80-0x9F as Windows-1252
      {"&amp;lt;", "&lt;"},
      {"a & b &unknown; &eacute &#; &#x;", "a & b &unknown; &eacute &#; &#x;"},
      {"&", "&"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.in), c.want) << c.in;
}

TEST(FindHtmlTitle, TakesTheFirstTitleElementDecodedAndFolded) {
  struct Case {
    std::string html;
    bool found;
    std::string title;
    std::string outside;  // the page without the element
  };
  const Case cases[] = {
      {"<html><head><TITLE>Quarterly report &#8212;\r\n  Q3</TITLE></head><body>x</body>", true,
       "Quarterly report \u2014 Q3", "<html><head></head><body>x</body>"},
      {"<title lang=en>  A&nbsp;&nbsp;B </title><title>second</title>", true, "A B",
       "<title>second</title>"},
      {"<titles>no</titles><title/>", true, "", "<titles>no</titles>"},
      {"<title>never closed", true, "never closed", ""},
      {"<html><body>no title</body></html>", false, "", ""},
  };
  for (const Case& c : cases) {
    size_t begin = 0, end = 0;
    std::string title = "stale";
    ASSERT_EQ(FindHtmlTitle(c.html, begin, end, title), c.found) << c.html;
    if (!c.found) continue;
    EXPECT_EQ(title, c.title) << c.html;
    EXPECT_EQ(c.html.substr(0, begin) + c.html.substr(end), c.outside) << c.html;
  }
}

TEST(HtmlPageToText, ThePageTitleIsTheFirstLineAndTheDocumentsTitleOnce) {
  const std::string page =
      "<html><head><title>Quarterly report &#8212; Q3 &amp; Co</title></head>"
      "<body><h1>Quarterly report</h1><p>The numbers &#8212; up.</p></body></html>";
  std::string text;
  HtmlPageToText(nullptr, page, text);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Quarterly report \u2014 Q3 & Co");
  EXPECT_EQ(FirstLineTitle(text), "Quarterly report \u2014 Q3 & Co");
  // The body keeps its own text, its references decoded as the title's.
  EXPECT_NE(text.find("Quarterly report The numbers \u2014 up."), std::string::npos) << text;

  // Without a title (or with an empty one) the page is HtmlToText's.
  for (const char* untitled : {"<p>Just text</p>", "<title> </title><p>Just text</p>"}) {
    HtmlPageToText(nullptr, untitled, text);
    EXPECT_EQ(text, "Just text") << untitled;
  }
}

// The page text is built in place from the parts around the title element:
// it must equal the title, CR LF, each part as HtmlToText gives it alone,
// and one blank between the parts only when both have text.
TEST(HtmlPageToText, EachPartIsConvertedAsHtmlToTextGivesItAlone) {
  struct Case {
    std::string before, after;
  };
  const std::vector<Case> cases = {
      {"<head>", "<body>Body &amp; more</body>"},  // nothing before
      {"<p>Lead</p>", "<body> </body>"},           // nothing after
      {"<p> Lead  &quot;x&quot; </p>",
       "<p>&amp;lt; after\r\n\r\nend</p>"},  // entities at the edges
      {"", ""},                              // neither
      {"  \t", "\n\n<p>x</p>  "},            // blanks only before
      {"<script>a<b</script>pre", "<style>p{}</style>post"},
  };
  std::string text = std::string(500, 'z');  // a longer text of an earlier page is replaced
  for (const Case& c : cases) {
    const std::string page = c.before + "<title>Head</title>" + c.after;
    std::string before, after;
    HtmlToText(nullptr, c.before, before);
    HtmlToText(nullptr, c.after, after);
    std::string want = "Head\r\n" + before;
    if (!before.empty() && !after.empty()) want += ' ';
    want += after;
    HtmlPageToText(nullptr, page, text);
    EXPECT_EQ(text, want) << page;
  }

  // Appending leaves what stands before untouched, blanks included.
  std::string kept = "prefix  ";
  HtmlToTextAppend(nullptr, "  <b>x &amp;amp; y</b>  ", kept);
  std::string alone;
  HtmlToText(nullptr, "  <b>x &amp;amp; y</b>  ", alone);
  EXPECT_EQ(kept, "prefix  " + alone);
}
