/*
 * Rebuilds a stored name from its usable components, joined by single slashes with none at either
 * end.
 */
#include "readers/archive/entry_name.h"

std::string SafeEntryName(std::string_view Name) {
  std::string name(Name);
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string_view rest(name);
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);

  std::string out;
  out.reserve(rest.size());
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // A ".." is dropped without removing the component before it: "C:\a\..\b" becomes "a/b".
    if (part.empty() || part == "." || part == "..") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}
