// The crawler's reader table: which reader ReadSource runs for a document of
// a (category, format) pair. One row per pair that has a reader of its own,
// and one per category for its other formats (format ifNone in the row);
// a pair that meets no row, or has category or format 0, is not read here:
// mail, history, contacts and archives come through readers of their own.
// The table is constant and safe to read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/common/indx_types.h"

// What ReadSource does with a document.
enum class TSourceReader : uint8_t {
  NotRead,    // read elsewhere, or no category or format: not indexed here (false)
  NameOnly,   // indexed by name and properties alone: no text (true)
  Word,       // docplain
  Excel,      // the cells of every sheet
  PlainText,  // the bytes, to UTF-8 by their mark or as Windows-1252
  Html,       // the page's text through its charset
  Rtf,        // rtfplain
  Pdf,        // addplain, then the HTML steps
  Audio,      // the tags and the playing time
  NoDocText,  // video and pictures: the document's text is emptied (true)
  Favorite,   // the URL of an Internet shortcut file (an image: name only)
};

struct TSourceReaderRow {
  TIndxCategory Category;
  TIndxFormat Format;  // ifNone: every format of Category without a row of its own
  TSourceReader Reader;
};

// The rows, each category's own formats before its row for the others.
std::span<const TSourceReaderRow> SourceReaderRows();

// The reader of a (category, format) pair.
TSourceReader SourceReaderFor(int32_t Category, int32_t Format);

// The format a browser's cached copy of a page is read by, from the page's
// content type (any case, parameters after ";" ignored): Word, PDF, Excel
// and RTF documents by their own readers, everything else (HTML, XML,
// plain text, an unknown or missing type) as an HTML page.
TIndxFormat CachedPageFormat(std::string_view ContentType);
