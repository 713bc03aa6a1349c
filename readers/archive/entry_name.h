// SafeEntryName: an entry name of an archive as the walker may use it inside
// the container's path. Backslashes become "/", leading "/", "./" and a drive
// ("C:") are dropped, empty and "." components are dropped and a ".."
// component makes the name unusable, so an entry can never name a place
// outside its container.
#pragma once

#include <string>
#include <string_view>

// The cleaned relative name, or "" when nothing usable is left (an empty name,
// or one with a ".." component).
std::string SafeEntryName(std::string_view Name);
