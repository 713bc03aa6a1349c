// The content of a The Bat! attachment part: its decoded bytes, or, when
// they are empty, the file its "X-Content-File:" header line names (The
// Bat! keeps large attachments beside its bases). Such a file is accepted
// only when it is a regular file below the client's working folder (links
// resolved), so a message cannot make the reader or an item action read
// any other local file. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "readers/mail/mime_adapter.h"

// The trimmed text after "X-Content-File:" in the first of the part's
// header lines that holds it, or empty.
std::string BatContentFileName(const TMimePart& Part);

// The resolved path of Path when it names a regular file below WorkingDir
// (both resolved), else empty.
std::string BatWorkingFile(std::string_view WorkingDir, const std::string& Path);
inline bool IsBatWorkingFile(std::string_view WorkingDir, const std::string& Path) {
  return !BatWorkingFile(WorkingDir, Path).empty();
}

// Content := the part's decoded content when it is not empty (FromFile
// false); else the content of its X-Content-File when that is an accepted
// file of at most kMaxBatContentFile bytes (FromFile true). False when
// there is no content either way.
bool BatAttachmentContent(const TMimePart& Part, std::string_view WorkingDir, std::string& Content,
                          bool& FromFile);

inline constexpr int64_t kMaxBatContentFile = int64_t{256} << 20;
