// The title of an HTML page: the text of its first <title> element, with
// every character reference decoded (decimal "&#8212;", hexadecimal
// "&#x2014;" and the named references of HTML 4 plus "&apos;"), whitespace
// runs folded to one blank and the ends trimmed. The body text of a page
// (HtmlToText) decodes only the five basic entities; the title is what the
// result list and the preview show first, so it is decoded in full.
// HtmlPageToText gives the text of a page for indexing with that title as
// its first line, so the document's title (its first line) is the page's
// title, taken once: the title element's text is not repeated in the body.
// Pure functions over UTF-8 bytes, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TIndxBaseThread;

// Text with its character references decoded: a numeric reference ends at
// its last digit (the ";" after it is taken too), a named one needs its ";"
// and is matched in its own letter case, then, for the five basic ones
// (amp, lt, gt, quot, nbsp), in any case. A reference to no character
// (0, a surrogate, above U+10FFFF) becomes U+FFFD; an unknown name and a
// lone "&" stay as written.
std::string DecodeHtmlEntities(std::string_view Text);

// Finds the first <title> element of Html (the tag in any letter case):
// Begin is the offset of its "<title", End the offset after its closing
// tag (the page's end when it has none), Title its text as described above.
// False when the page has no title element.
bool FindHtmlTitle(std::string_view Html, size_t& Begin, size_t& End, std::string& Title);

// The text of an HTML page: its title (when it has a non-empty one) and CR
// LF, then HtmlToText of the page without its title element; HtmlToText of
// the whole page otherwise. Thread as for HtmlToText.
void HtmlPageToText(TIndxBaseThread* Thread, std::string_view Html, std::string& Text);
