// ConfTextDamage: tells whether the text of conf.txt is damaged rather than
// merely sparse. The program writes the file whole (a new file renamed over
// the old one), every line ended by a line feed, with at least one section;
// a file that is empty, holds zero bytes, has no section at all or ends in
// the middle of a line was cut short or overwritten by something else. Such
// a file is kept as it is: its folders and formats are not trusted, so no
// run indexes with them and nothing replaces it silently.
#pragma once

#include <string>
#include <string_view>

// Why the text is damaged ("it is empty", ...), or empty when it is sound.
std::string ConfTextDamage(std::string_view Text);

// The text up to and including its last line feed: what a file that was cut
// short still holds whole.
std::string_view ConfCompleteLines(std::string_view Text);
