// MozWholeLink: the whole address of a stored Firefox history page or
// bookmark whose address was longer than the record's name (255 bytes) and
// was stored cut. The item action "Open Link" calls it. The profile's history
// (history.dat, places.sqlite) or bookmarks (places.sqlite, else
// bookmarks.html) are read again, from copies in a folder of the look-up's
// own inside the temporary folder (a crawl may read the same profile at the
// same time), and the items whose stored name would be the record's are the
// candidates. Of those, the one whose date and title are both the record's
// is taken, else the only one whose date is (a bookmark's date added, a
// page's last visit), else the only one whose title is (a page visited again
// since it was indexed); several alike, or none, give no address. Safe from
// any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/store/indx_doc_rec.h"

// True when Name, a stored favourite or history name, may have been cut: it
// fills the name's room but for the at most 3 bytes a cut at a character
// boundary leaves.
bool MozLinkMayBeCut(std::string_view Name);

// Rec: the stored record of a history page (category 7) or bookmark
// (category 6). TempDir: the temporary folder (with or without a trailing
// "/"). ProfileDir: the Firefox profile folder, empty for the default
// profile of $HOME. The whole address, or empty when Rec's name cannot have
// been cut, no single item of the profile matches it, or the profile cannot
// be read; Problem (when given) then says why, for the log.
std::string MozWholeLink(const TIndxDocRec& Rec, const std::string& TempDir,
                         const std::string& ProfileDir = {}, std::string* Problem = nullptr);
