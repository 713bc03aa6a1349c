// The character references of HTML: decimal ("&#187;") and hexadecimal
// ("&#x2014;") numeric references and the named references of HTML 4 plus
// "&apos;". One decoder for every place that turns HTML into text: the body
// text of HtmlToText, the page title, the bookmarks file of Firefox.
//
// A numeric reference ends at its last digit (a ";" after it is taken too);
// one to no character (0, a surrogate, past U+10FFFF) stands for U+FFFD, one
// to 0x80-0x9F for the Windows-1252 character of that byte, as browsers read
// them. A named reference needs its ";" and is matched in its own letter
// case, then, for the five basic ones (amp, lt, gt, quot, nbsp), in any case.
// An unknown name, "&#" without digits and a lone "&" are no reference and
// stay as written. Pure functions over UTF-8 bytes, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True when A and B are the same name of HTML: equal but for the letter
// case of A to Z (tag names, the five basic reference names).
bool EqualsAsciiNoCase(std::string_view A, std::string_view B);

// The reference that begins at Text[At] (an "&"): its character in Code and
// its length in bytes in Len; false when no reference begins there. The
// UTF-8 form of Code is never longer than Len.
bool HtmlReferenceAt(std::string_view Text, size_t At, char32_t& Code, size_t& Len);

// Text with its character references decoded, in one pass: a decoded "&"
// never starts another reference ("&amp;lt;" gives "&lt;").
std::string DecodeHtmlEntities(std::string_view Text);
