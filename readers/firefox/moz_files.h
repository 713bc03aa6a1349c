// File and body helpers of the Firefox readers: bounded reads of a file's
// bytes (regular files only, never blocking), names found whatever their
// letter case, a plain copy of a profile file (opened read-only, so that the
// profile is never written or locked), and a gzip or zlib body inflated in
// memory up to a limit. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io_error.h"

namespace mozfiles {

// The size of a regular file, -1 when it is none or cannot be seen.
int64_t RegularFileSize(const std::string& Path);

// Up to Count bytes of the regular file Path from Offset into Bytes (fewer at
// its end); false when it cannot be opened or read, the failed call, the path
// and errno then noted in *Failure when given (EISDIR or EINVAL for a path
// that names no regular file).
bool ReadRange(const std::string& Path, int64_t Offset, int64_t Count, std::string& Bytes,
               platform::IoError* Failure = nullptr);

// The path of the entry of Dir whose name equals Name in any letter case
// (the exact name first); empty when there is none.
std::string FindAnyCase(const std::string& Dir, std::string_view Name);

// Copies the regular file From to To (replaced); false, with To removed,
// when either cannot be used.
bool CopyRegularFile(const std::string& From, const std::string& To);

// Inflates a gzip or zlib stream into Body, at most Limit bytes (a longer
// body is cut there). False, with Body empty, when the stream is damaged or
// ends before its end.
bool InflateBounded(std::string_view Packed, int64_t Limit, std::string& Body);

}  // namespace mozfiles
