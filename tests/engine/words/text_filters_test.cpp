#include "engine/words/text_filters.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/common/indx_base_thread.h"

namespace {

// A driving thread that asks to stop during its n-th idle wait.
class StopAfterThread : public TIndxBaseThread {
 public:
  explicit StopAfterThread(int n) : left_(n) { SetIdleWaitWanted(true); }
  int waits = 0;

 protected:
  double IdleWaitSlow() override {
    ++waits;
    if (--left_ == 0) Terminate();
    return 0.0;
  }

 private:
  int left_;
};

std::string Html(const std::string& html) {
  std::string text = "unchanged";
  HtmlToText(nullptr, html, text);
  return text;
}

std::string Filter(const std::string& text, bool extended = false, bool skip = false) {
  std::string out = "unchanged";
  FilterText(text, extended, skip, out);
  return out;
}

}  // namespace

TEST(HtmlToText, TagsWhitespaceAndBlocks) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"", ""},
      {"a<b>c</b>d", "a c d"},
      {"<p>starts with a tag", "starts with a tag"},
      {"a <b> c", "a c"},  // no second blank after whitespace
      {"<style>x{y}</style>z", "z"},
      {"<style type=\"t\">x</style>z", "z"},
      {"<styles>x</styles>z", "x z"},  // "<styles" is no style tag
      {"<SCRIPT>var a;</SCRIPT>z", "z"},
      {"<script src=x>var a;</scripts>z", "z"},
      {"< script>x</script>z", "x z"},  // a blank after "<": no script tag
      {"x < y and z > w", "x w"},       // a lone "<" in text opens a tag
      {"a>b", "ab"},                    // ">" in text is dropped
      {"<a<b>c", "c"},                  // "<" in a tag is dropped
      {"a\r\n\r\n\r\nb", "a\r\nb"},     // CR LF pairs fold to one
      {"a \t \tb", "a b"},              // a whitespace run keeps its first byte
      {"a\t  b", "a\tb"},
      {"a\rb", "a\rb"},
      {"\r\n <br> x \r\n", "x"},
      {"<b>Grüße</b> «x»", "Grüße «x»"},  // bytes of UTF-8 characters pass untouched
  };
  for (const Case& c : cases) EXPECT_EQ(Html(c.html), c.text) << c.html;
}

TEST(HtmlToText, OnlyTheFiveEntitiesAreDecoded) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"x&nbsp;y", "x y"},
      {"&NBSP;x&nbsp;", "x"},  // decoded before the ends are trimmed
      {"a &AMP; b", "a & b"},
      {"&lt;&gt;&Quot;", "<>\""},
      {"&amp;lt;", "<"},  // "&amp;" goes first
      {"&amp;amp;", "&amp;"},
      {"&#65; &eacute; &copy", "&#65; &eacute; &copy"},
      // What "&amp;" leaves forms the entities replaced after it, never
      // "&nbsp;" (replaced before it) nor a second "&amp;".
      {"&amp;quot;", "\""},
      {"&AMP;GT;x", ">x"},
      {"&amp;nbsp;", "&nbsp;"},
      {"&amp;&amp;lt;", "&<"},
      {"&&lt;", "&<"},
      {"a&amp", "a&amp"},
      {"&nbsp;&nbsp;x&lt;", "x<"},
  };
  for (const Case& c : cases) EXPECT_EQ(Html(c.html), c.text) << c.html;
}

TEST(HtmlToText, StopsWhenTheThreadIsTerminated) {
  StopAfterThread stopped(1);
  std::string text;
  HtmlToText(&stopped, "<b>abc</b>", text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(stopped.waits, 1);

  StopAfterThread later(4);
  HtmlToText(&later, "ab&amp;cdef", text);
  EXPECT_EQ(text, "ab&");  // the closing steps still run on the text so far
  EXPECT_EQ(later.waits, 4);

  StopAfterThread never(1000);
  HtmlToText(&never, "a<i>b</i>", text);
  EXPECT_EQ(text, "a b");
  EXPECT_EQ(never.waits, 9);  // one wait per byte
}

// A driving thread that never asks for waits.
class BusyFreeThread : public TIndxBaseThread {
 public:
  int waits = 0;

 protected:
  double IdleWaitSlow() override {
    ++waits;
    return 0.0;
  }
};

TEST(HtmlToText, LongPagesGiveTheSameTextWithOrWithoutAThread) {
  // Words longer than eight bytes with a control byte inside, tags longer
  // than seven characters, CR LF pairs and a style block, repeated past
  // several of the pieces in which a thread's flags are read; the opening
  // tag's length moves every byte of the pattern over a piece's end.
  const std::string unit = "<span class=\"k\">abcdefghij\x01klmnop</span>\r\n<style>p{}</style>";
  std::string repeated;
  std::string expected;
  for (int k = 0; k < 300; ++k) {
    repeated += unit;
    if (k > 0) expected += " \r\n";
    expected += "abcdefghij\x01klmnop";
  }
  for (size_t shift = 0; shift < unit.size(); ++shift) {
    SCOPED_TRACE(shift);
    const std::string html = "<!--" + std::string(shift, '-') + ">" + repeated;
    std::string text;
    HtmlToText(nullptr, html, text);
    EXPECT_EQ(text, expected);
    BusyFreeThread quiet;
    HtmlToText(&quiet, html, text);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(quiet.waits, 0);
    StopAfterThread waiting(1 << 30);
    HtmlToText(&waiting, html, text);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(waiting.waits, static_cast<int>(html.size()));
  }
  // A stop request is seen without waits too.
  BusyFreeThread stopped;
  stopped.Terminate();
  std::string text;
  HtmlToText(&stopped, repeated, text);
  EXPECT_EQ(text, "");
}

TEST(FilterText, AsciiSetsBlanksAndOptions) {
  struct Case {
    const char* in;
    bool extended, skip;
    const char* out;
  } cases[] = {
      {"a_b", false, false, "a b"},
      {"a\t\tb", false, false, "a b"},
      {"a  b", false, false, "a b"},
      {"a  b", true, false, "a  b"},
      {"\x01"
       "a",
       false, false, " a"},
      {"a\r\nb", false, false, "a b"},
      {"a\r\nb", true, false, "a\r\nb"},
      {"a \x02 b", false, false, "a b"},
      {"!~^`\x7F", false, false, "!~^`\x7F"},
      {"a\x13 code \x14"
       "b",
       false, true, "ab"},
      {"a\x13"
       "b\x14"
       "c",
       false, false, "a b c"},
      {"a \x13x", false, true, "a "},  // an open field code runs to the end
  };
  for (const Case& c : cases) EXPECT_EQ(Filter(c.in, c.extended, c.skip), c.out) << c.in;
}

TEST(FilterText, Utf8CharactersPassWholeOrBecomeOneBlank) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Grüße Ёж", "Grüße Ёж"},    // letters
      {"x²€5™©😀", "x²€5™©😀"},      // numbers and symbols
      {"café", "café"},            // a combining mark stays with its letter
      {"हिन्दी", "हिन्दी"},          // so do the vowel signs of Devanagari
      {"x y", "x y"},              // no-break space
      {"x\xC2\x85y", "x y"},       // a C1 control
      {"«x» — y…", " x y "},       // punctuation beyond ASCII
      {"x\xFFy", "x y"},           // an invalid byte
      {"x\xE2\x82", "x "},         // a truncated sequence
      {"x\xC3\xA9\xA9y", "xé y"},  // a stray continuation byte
      {"x\xE2\x80\x8By", "x y"},   // a zero-width space (format)
  };
  for (const Case& c : cases) EXPECT_EQ(Filter(c.in), c.out) << c.in;
}
