// The two single-pass text filters of the engine.
//
// HtmlToText turns HTML into plain text for indexing (HTML files, history
// pages, the PDF converter's output, HTML mail bodies): tags are dropped and
// each tag end becomes one blank, the text of style and script blocks is
// dropped, whitespace runs are folded to their first byte (a CR LF pair is
// kept once), character references in the text are decoded as the text is
// read (html_entities.h; a no-break space becomes a blank, and a decoded
// character is text: "&amp;lt;" gives "&lt;", "&lt;b&gt;" no tag) and the
// ends are trimmed. Only the first 7 bytes of a tag (with its "<") are
// examined for style and script.
// Given a driving thread it waits for the user's idle time and checks for a
// stop request before every byte (a character reference is read whole with
// its "&") while the thread wants idle waits; while it wants none, its
// flags are read once per piece of 4,096 bytes (a wait or a stop asked for
// meanwhile is seen at the next piece). On a stop the text so
// far is finished and returned.
//
// FilterText reduces stored text to printable characters before it is shown
// as a snippet or a result cell: whole UTF-8 letters, digits, symbols (and
// their combining marks) pass, as do the ASCII bytes 0x21-0x5E and 0x60-0x7F;
// every run of other characters (controls, the underscore, U+0080 to U+00A0,
// punctuation beyond ASCII, spaces, invalid bytes) and blanks becomes one
// blank. Extended also passes LF, CR and every blank; SkipFieldCodes drops
// everything from a 0x13 byte to the next 0x14 byte.
//
// Both work on UTF-8 bytes, never split a character and allocate their
// output at most once, at the input's length. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

class TIndxBaseThread;

void HtmlToText(TIndxBaseThread* Thread, std::string_view Html, std::string& Text);
// The same text appended to what Text holds (which stays as it is).
void HtmlToTextAppend(TIndxBaseThread* Thread, std::string_view Html, std::string& Text);

void FilterText(std::string_view Text, bool Extended, bool SkipFieldCodes, std::string& Result);
