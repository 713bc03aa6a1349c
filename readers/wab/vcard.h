// vCard text, read and written. Reading takes the vCard 3.0 and 4.0 that
// Thunderbird keeps in an address book card ("_vCard"): lines unfolded (a
// line break followed by a blank or a tab continues the line; CR LF or LF
// alone end a line), each content line split into its name (a group prefix
// "item1." dropped, lower-cased), its parameters and its value (after the
// first colon outside double quotes). Writing gives a vCard 4.0 of a
// contact's fields with CR LF line ends, text escaped as RFC 6350 asks
// ("\\", "\,", "\;", "\n") and lines folded after 75 bytes (never inside a
// UTF-8 character). Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TMyContact;

struct TVCardProperty {
  std::string Name;                // "email", "tel", ...
  std::vector<std::string> Types;  // the TYPE values, lower-cased ("work", "cell")
  int Pref = 101;                  // PREF (1 most preferred); 101 when absent
  std::string Value;               // still escaped
};

// The content lines between BEGIN:VCARD and END:VCARD (the first card only).
std::vector<TVCardProperty> ParseVCard(std::string_view Text);

// A text value with its escapes undone ("\n" and "\N" a line feed, "\x" x).
std::string VCardUnescape(std::string_view Value);
// The components of a structured value (N, ADR, ORG), split at the
// semicolons that are not escaped, each unescaped; always at least one (a
// backslash that ends the value stays in the last).
std::vector<std::string> VCardComponents(std::string_view Value);

// Text escaped for a vCard value: "\" "," ";" get a backslash before them, a
// line break (CR LF, LF or CR alone) becomes "\n", other control characters
// are dropped.
std::string VCardEscape(std::string_view Text);

// The vCard 4.0 of a contact: FN (always), EMAIL, ORG, one URL per home page,
// TEL of work, cell and home, ADR of work and home (the address text in the
// street component), each only when its field is not empty.
std::string ComposeVCard(const TMyContact& Contact);
