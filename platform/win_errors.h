// The Windows error codes that the system's callers test for (the folder
// walker, the file helpers), and the mapping from errno to them. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorFilenameExcedRange = 206;

// The Windows code for an errno value: ENOENT 2, ENOTDIR 3, EACCES/EPERM/EROFS
// 5, EBADF 6, ETXTBSY/EBUSY 32, ENAMETOOLONG/ELOOP 206, EINVAL 87; anything
// else 5 (the operation was refused). ENOENT gives 2; a caller that knows
// the missing part is a folder of the path reports 3 itself.
uint32_t WinErrorFromErrno(int err);

}  // namespace platform
