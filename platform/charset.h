// Charset conversion to UTF-8, the system's 8-bit text, through ICU's
// converters. Used by the readers for text whose charset is declared (an HTML
// meta charset) or marked by a byte-order mark. Charset labels are the names
// pages and mail give (case and punctuation do not matter: "Windows-1251",
// "koi8-r", "utf8"). Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// ICU's canonical name of a charset label ("UTF-8" for "utf8"), empty when
// ICU knows no such charset.
std::string CanonicalCharsetName(std::string_view label);

// True when the label names UTF-8 (the system's own code page).
bool IsUtf8CharsetName(std::string_view label);

// out := bytes converted from the named charset to UTF-8 (bytes that are not
// valid in that charset become U+FFFD or the charset's substitute). False,
// with out untouched, when the charset is unknown.
bool CharsetToUtf8(std::string_view label, std::string_view bytes, std::string& out);

}  // namespace platform
