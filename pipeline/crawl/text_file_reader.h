// The charset step of plain-text files: the bytes of a text file (or of an
// in-memory image of one) turned into the system's UTF-8. A byte-order mark
// decides: UTF-8 (the mark is dropped), UTF-16 little- or big-endian
// (converted). Without one, text that is valid UTF-8 stays as it is and any
// other text is taken as Windows-1252, the usual 8-bit code page of
// undeclared Western text. Zero bytes are kept. Pure functions, safe from any
// thread.
//
// Also the bound of the text read from one document, and the cut of a text
// at that bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Out := Bytes decoded by their leading byte-order mark; false (Out
// untouched) when Bytes start with none.
bool DecodeByteOrderMark(std::string_view Bytes, std::string& Out);

// Out := the UTF-8 text of a plain-text file's bytes (rules above). Out may
// not be the storage of Bytes.
void PlainTextToUtf8(std::string_view Bytes, std::string& Out);

// Text := PlainTextToUtf8 of its own bytes; text that is valid UTF-8 (the
// usual case) is neither copied nor moved.
void PlainTextToUtf8InPlace(std::string& Text);

// The most bytes of one document's text file (plain text, HTML, a
// converter's output) that are read and indexed: a larger file is indexed by
// its first part, so that one huge file neither fills the memory nor holds
// the crawl up.
inline constexpr size_t kMaxDocumentTextBytes = 32u * 1024u * 1024u;

// Moves the end of the first part of a longer text back so that it does not
// split a character: UTF-16 text (by its mark) keeps whole code units and
// surrogate pairs, other text drops an unfinished UTF-8 sequence at its end.
void CutAtTextCharBoundary(std::string& Bytes);
// The length CutAtTextCharBoundary cuts Bytes to.
size_t TextCharBoundary(std::string_view Bytes);
