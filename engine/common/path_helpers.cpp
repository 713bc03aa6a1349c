/*
 * Cuts and joins path strings purely by the position of the last "/" or ".", without normalising
 * anything, so doubled or trailing slashes count as they stand.
 */
#include "engine/common/path_helpers.h"

#include "platform/utf8.h"

std::string AddTrailingBackslash(std::string_view Path) {
  std::string out(Path);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

std::string LowerFileExt(std::string_view FileName) {
  const size_t dot = FileName.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  const size_t slash = FileName.rfind('/');
  // A dot inside a folder name is no extension: in "/a.b/c" the last dot is at 2 and the last
  // slash at 4, so the result is empty.
  if (slash != std::string_view::npos && slash > dot) return std::string();
  return platform::LowerAscii(FileName.substr(dot));
}

std::string MyExtractFileName(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  // A path ending in "/" gives an empty name.
  return std::string(slash == std::string_view::npos ? Path : Path.substr(slash + 1));
}

std::string MyExtractFileDir(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return std::string("/");
  return std::string(Path.substr(0, slash));
}

std::string ExpandLongPathName(std::string_view Path) {
  return std::string(Path);
}

void StrToShortStr32(std::string_view Text, std::string& Dest) {
  Dest = platform::CutAtCharBoundary(Text, kShortStr32Length);
}

std::string StrToShortStr32(std::string_view Text) {
  return platform::CutAtCharBoundary(Text, kShortStr32Length);
}
