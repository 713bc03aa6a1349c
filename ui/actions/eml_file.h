// A stored mail rebuilt from the index as a MIME message (an .eml file a
// mail viewer opens): From, To, Subject and Date from the stored fields, one
// UTF-8 text part with the stored text. Header values come from mail, so
// every CR and LF in them is removed before they are written: a value can
// never start a header line of its own. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/readback/doc_view.h"
#include "engine/results/cell_rec.h"

// Value without CR and LF bytes (a break and the blanks after it become one
// blank, as an unfolded header line reads).
std::string StripHeaderBreaks(std::string_view Value);

// The message text (CR LF line ends): From := the sender cell (column 7), To
// := the recipients cell (column 8), Subject := the title cell (column 1),
// Date := the stored document date (local time with its offset from UTC), then the stored text in
// base64. Values that are not plain ASCII are written as RFC 2047 encoded words.
std::string ComposeEmlMessage(const TDocView& View, const CellRecStrArr& Cells);
