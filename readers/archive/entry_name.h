// Entry names of archives as the walker uses them. SafeEntryName makes a
// stored name usable inside the container's path: backslashes become "/",
// leading "/", "./" and a drive ("C:") are dropped, and empty, "." and ".."
// components are dropped, so an entry can never name a place outside its
// container while its text is still indexed ("../../x.txt" is "x.txt").
// Cp437ToUtf8 and ZipEntryNameToUtf8 decode the 8-bit names of ZIP entries
// that do not carry the UTF-8 flag.
#pragma once

#include <string>
#include <string_view>

// The cleaned relative name, or "" when nothing usable is left (an empty
// name, or one made only of "/", "." and "..").
std::string SafeEntryName(std::string_view Name);

// Name read as code page 437 (the DOS code page ZIP names are written in
// when they are not flagged as UTF-8).
std::string Cp437ToUtf8(std::string_view Name);

// The name of a ZIP entry without the UTF-8 flag: kept as it is when it is
// valid UTF-8 (as zip programs on Linux and macOS write it), otherwise read
// as code page 437.
std::string ZipEntryNameToUtf8(std::string_view Name);
