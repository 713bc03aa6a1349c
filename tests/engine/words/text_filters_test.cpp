#include "engine/words/text_filters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/words/html_entities.h"
#include "platform/utf8.h"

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

// The filter written plainly, one byte per step, as a reference for the
// runs that HtmlToText takes many bytes at a time.
std::string PlainHtmlToText(std::string_view h) {
  auto is_space = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  std::string out;
  char tag[7] = {};
  size_t tag_len = 0;
  bool in_tag = false, collecting = true, in_style = false, in_script = false;
  auto last_is_space = [&] { return !out.empty() && is_space(out.back()); };
  auto put_tag_char = [&](char c) {
    tag[tag_len++] = c;
    if (tag_len < 7) return;
    const std::string_view name(tag, 7);
    if (!in_style && (name == "<style>" || name == "<style ")) {
      in_style = true;
    } else if (in_style && name == "</style") {
      in_style = false;
    } else if (!in_script && name == "<script") {
      in_script = true;
    } else if (in_script && name == "</scrip") {
      in_script = false;
    }
    tag_len = 0;
    collecting = false;
  };
  auto enter_tag = [&] {
    in_tag = true;
    collecting = true;
    tag_len = 0;
    put_tag_char('<');
  };
  size_t i = 0;
  while (i < h.size()) {
    const char c = h[i];
    if (in_tag) {
      ++i;
      if (c == '>') {
        in_tag = false;
        if (collecting) put_tag_char('>');
        collecting = true;
        if (!last_is_space()) out += ' ';
      } else if (collecting && c != '<') {
        put_tag_char((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
      }
    } else if (in_style || in_script) {
      ++i;
      if (c == '<') enter_tag();
    } else if (c == '<') {
      ++i;
      enter_tag();
    } else if (c == '&') {
      char32_t code;
      size_t len;
      if (HtmlReferenceAt(h, i, code, len)) {
        char utf8[4];
        out.append(utf8, platform::EncodeUtf8(code == 0xA0 ? U' ' : code, utf8));
        i += len;
      } else {
        out += '&';
        ++i;
      }
    } else if (c == '>') {
      ++i;
    } else if (c == '\r' && i + 1 < h.size() && h[i + 1] == '\n') {
      if (!out.ends_with("\r\n")) out += "\r\n";
      ++i;
    } else if (is_space(c)) {
      if (!last_is_space()) out += c;
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  size_t begin = 0;
  while (begin < out.size() && static_cast<unsigned char>(out[begin]) <= 0x20) ++begin;
  size_t end = out.size();
  while (end > begin && static_cast<unsigned char>(out[end - 1]) <= 0x20) --end;
  return out.substr(begin, end - begin);
}

void ExpectSameAsPlainFilter(const std::string& html) {
  std::string text;
  HtmlToText(nullptr, html, text);
  EXPECT_EQ(text, PlainHtmlToText(html)) << testing::PrintToString(html);
}

}  // namespace

// Plain text is copied many bytes at a time up to the bytes that need a
// step of their own; each of those, placed at every offset around the
// block sizes and with the input ending inside a run, gives the text the
// one-byte-per-step filter gives.
TEST(HtmlToText, RunsOfPlainTextMatchTheBytewiseFilter) {
  using namespace std::string_literals;
  std::vector<std::string> inserts = {
      "<",     ">",     "&",        "&amp;",    "&nbsp;",   "&#x2014;", " ",      "  ",
      "\t",    "\n"s,   "\r",       "\r\n"s,    " \r\n"s,   "\0"s,      "a\0 b"s, "\x01",
      "\x01 ", " \x01", "\x1f\x1f", "\xc3\xa9", "\xff\x80", "<b>",      "</p> "};
  // and the longer ones
  inserts.insert(inserts.end(), {"&lt;b&gt;", "\r\n\r\n"s, "<!-- c -->", "<script>x<y</script>",
                                 "<style>p{}</style>", "<STYLE >q</style>"});
  const std::string base = "plain words and more words in a row, past two blocks of text";
  for (const std::string& insert : inserts) {
    for (size_t at = 0; at <= 40; ++at) {
      const std::string html = base.substr(0, at) + insert + base.substr(at);
      ExpectSameAsPlainFilter(html);
      // The input ends inside the run, at every length.
      for (size_t len = at; len <= at + insert.size() + 18 && len <= html.size(); ++len)
        ExpectSameAsPlainFilter(html.substr(0, len));
      // A whitespace byte written last, just before a block begins.
      ExpectSameAsPlainFilter("x\n" + html.substr(at));
      ExpectSameAsPlainFilter("x&nbsp;" + html.substr(at));
    }
  }
}

// Random pages made of the bytes and pieces that need steps, with runs of
// plain text between them, seeded so that a failure repeats; appended to
// text already there, whose last blank the page's first byte does not see.
TEST(HtmlToText, RandomPagesMatchTheBytewiseFilter) {
  using namespace std::string_literals;
  std::vector<std::string> pieces = {
      "<",    ">",   "&",     "&amp;", "&nbsp;",   "&#187;",  "&am",      " ",    " ",
      " ",    "\t",  "\n"s,   "\r",    "\r\n"s,    "\0"s,     "\x01",     "\x7f", "\xc3\xa9",
      "\x80", "<p>", "</td>", "<br/>", "<script>", "<style>", "</style>", "word"};
  // and the longer ones
  pieces.insert(pieces.end(), {"\xe2\x80\x94", "<!-- x -->", "</script>", "<SCRIPT type=x>",
                               "longerword", "0123456789abcdef"});
  std::mt19937 random(20261218);
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    const int count = static_cast<int>(random() % 60);
    for (int k = 0; k < count; ++k) {
      if (random() % 3 == 0) {
        html += pieces[random() % pieces.size()];
      } else {
        html.append(random() % 40, static_cast<char>('a' + random() % 26));
      }
    }
    ExpectSameAsPlainFilter(html);
    std::string text = "before ";
    HtmlToTextAppend(nullptr, html, text);
    EXPECT_EQ(text, "before " + PlainHtmlToText(html)) << testing::PrintToString(html);
  }
}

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

// Character references are decoded in the text as it is read, in one pass
// (a decoded "&" starts no second reference, as a browser shows it), the
// no-break space as a blank; references to no character become U+FFFD, and
// what is no reference stays as written.
TEST(HtmlToText, CharacterReferencesAreDecodedInOnePass) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"x&nbsp;y", "x y"},
      {"&NBSP;x&nbsp;", "x"},  // decoded before the ends are trimmed
      {"x&#160;y&#xA0;z", "x y z"},
      {"a &AMP; b", "a & b"},
      {"&lt;&gt;&Quot;", "<>\""},
      {"&amp;lt;", "&lt;"},
      {"&amp;amp;", "&amp;"},
      {"&amp;quot;", "&quot;"},
      {"&AMP;GT;x", "&GT;x"},
      {"&amp;nbsp;", "&nbsp;"},
      {"&amp;&amp;lt;", "&&lt;"},
      {"&&lt;", "&<"},
      {"Next &#187; it&#39;s &#x2014; &#X2014;", "Next \u00bb it's \u2014 \u2014"},
      {"&#65; &eacute; &copy", "A \u00e9 &copy"},  // a name needs its ";"
      {"&#233t&#65", "\u00e9tA"},                  // a number ends at its last digit
      {"&#x1F600;&#128512;", "\U0001F600\U0001F600"},
      {"&laquo;&hellip;&raquo; &trade; &euro; &Omega;&thetasym;",
       "\u00ab\u2026\u00bb \u2122 \u20ac \u03a9\u03d1"},
      {"&#150; &#x80; &#x81;", "\u2013 \u20ac \u0081"},  // 0x80-0x9F as Windows-1252
      {"&#0;|&#x0;|&#xD800;|&#xDFFF;|&#55296;", "\ufffd|\ufffd|\ufffd|\ufffd|\ufffd"},
      {"&#x110000;|&#1114112;|&#99999999999;|&#x10FFFF;", "\ufffd|\ufffd|\ufffd|\U0010FFFF"},
      {"&#; &#x; &#xg; &unknown; & b &;", "&#; &#x; &#xg; &unknown; & b &;"},
      {"a&amp", "a&amp"},
      {"&nbsp;&nbsp;x&lt;", "x<"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},  // a decoded "<" is text, no tag
      {"&#60;script&#62;x", "<script>x"},
      {"&am<b>p;", "&am p;"},  // a tag inside is no reference
      {"<a title=\"&lt;\">x</a>", "x"},
      {"<style>&lt;</style>y", "y"},
      {"&", "&"},
      {"x&", "x&"},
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
  // than seven characters, CR LF pairs, character references and a style
  // block, repeated past several of the pieces in which a thread's flags
  // are read; the opening tag's length moves every byte of the pattern
  // over a piece's end.
  const std::string unit =
      "<span class=\"k\">abcdefghij\x01klmnop&#x2014;&amp;x&#187</span>\r\n<style>p{}</style>";
  // The bytes of the references after their "&", read with it.
  const int reference_tails = 7 + 4 + 4;
  std::string repeated;
  std::string expected;
  for (int k = 0; k < 300; ++k) {
    repeated += unit;
    if (k > 0) expected += " \r\n";
    expected += "abcdefghij\x01klmnop\u2014&x\u00bb";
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
    // One wait per byte, a reference's bytes taken with its "&".
    EXPECT_EQ(waiting.waits, static_cast<int>(html.size()) - 300 * reference_tails);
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
