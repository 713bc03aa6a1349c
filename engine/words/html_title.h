// The title of an HTML page: the text of its first <title> element, with
// every character reference decoded (DecodeHtmlEntities, as HtmlToText
// decodes the body), whitespace runs folded to one blank and the ends
// trimmed.
// HtmlPageToText gives the text of a page for indexing with that title as
// its first line, so the document's title (its first line) is the page's
// title, taken once: the title element's text is not repeated in the body.
// Pure functions over UTF-8 bytes, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TIndxBaseThread;

// Finds the first <title> element of Html (the tag in any letter case):
// Begin is the offset of its "<title", End the offset after its closing
// tag (the page's end when it has none), Title its text as described above.
// False when the page has no title element.
bool FindHtmlTitle(std::string_view Html, size_t& Begin, size_t& End, std::string& Title);

// The text of an HTML page: its title (when it has a non-empty one) and CR
// LF, then HtmlToText of the page without its title element; HtmlToText of
// the whole page otherwise. Thread as for HtmlToText.
void HtmlPageToText(TIndxBaseThread* Thread, std::string_view Html, std::string& Text);
