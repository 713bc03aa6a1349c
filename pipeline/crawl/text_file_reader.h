// The charset step of plain-text files: the bytes of a text file (or of an
// in-memory image of one) turned into the system's UTF-8. A byte-order mark
// decides: UTF-8 (the mark is dropped), UTF-16 little- or big-endian
// (converted). Without one, text that is valid UTF-8 stays as it is and any
// other text is taken as Windows-1252, the usual 8-bit code page of
// undeclared Western text. Zero bytes are kept. Pure functions, safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

// Out := Bytes decoded by their leading byte-order mark; false (Out
// untouched) when Bytes start with none.
bool DecodeByteOrderMark(std::string_view Bytes, std::string& Out);

// Out := the UTF-8 text of a plain-text file's bytes (rules above). Out may
// not be the storage of Bytes.
void PlainTextToUtf8(std::string_view Bytes, std::string& Out);
