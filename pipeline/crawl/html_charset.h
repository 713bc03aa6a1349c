// The charset step of HTML text (HTML files, cached pages, the PDF
// converter's output) before its tags are removed: the text is brought to the
// system's UTF-8.
//
// FindMetaCharset applies the meta-charset pattern
//     content="text/html; charset=([^ ]*)"
// case-insensitively, as a regular expression would (leftmost match, the
// group as long as it can be: up to the last '"' before the next blank), and
// gives group 1. It is matched by hand so that a long run of text without
// blanks costs one pass and no recursion; the prefix is found by a
// case-blind skip search, which reads about one byte in ten of a page that
// declares nothing.
//
// HtmlToSystemCodePage: a leading byte-order mark decides (UTF-8, UTF-16 LE
// or BE). Otherwise text with no byte of 0x80 or above and no zero byte is
// left as it is. Else, when the pattern gives a non-empty charset name other
// than UTF-8 that ICU knows, the text is converted from it; UTF-8 is left as
// it is; an undeclared or unknown charset is taken as UTF-8 when the text is
// valid UTF-8 and as Windows-1252 otherwise. Pure functions, safe from any
// thread.
//
// HtmlTextAsUtf8 gives the same text without copying a page that needs no
// conversion (7-bit, UTF-8 declared or valid, a UTF-8 mark dropped).
#pragma once

#include <string>
#include <string_view>

// Name := group 1 of the first match; false (Name empty) when nothing
// matches.
bool FindMetaCharset(std::string_view Html, std::string& Name);

// Result := Html in UTF-8 (rules above). Result may not be the storage of
// Html.
void HtmlToSystemCodePage(std::string_view Html, std::string& Result);

// Html in UTF-8 (rules above): a view of Html itself when no byte changes but
// a dropped mark, else of Storage, which then holds the converted text. The
// view lives as long as both.
std::string_view HtmlTextAsUtf8(std::string_view Html, std::string& Storage);
