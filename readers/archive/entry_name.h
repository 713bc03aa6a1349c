// SafeEntryName: an entry name of an archive as the walker may use it inside
// the container's path. Backslashes become "/", leading "/", "./" and a drive
// ("C:") are dropped, and empty, "." and ".." components are dropped, so an
// entry can never name a place outside its container while its text is still
// indexed ("../../x.txt" is "x.txt").
#pragma once

#include <string>
#include <string_view>

// The cleaned relative name, or "" when nothing usable is left (an empty
// name, or one made only of "/", "." and "..").
std::string SafeEntryName(std::string_view Name);
