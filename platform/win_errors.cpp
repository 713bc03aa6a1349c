/*
 * Folds errno values into a smaller set of Windows codes with one switch, so several causes share
 * a code and the original errno cannot be recovered from the result.
 */
#include "platform/win_errors.h"

#include <cerrno>

namespace platform {

uint32_t WinErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidHandle;
    case ETXTBSY:
    case EBUSY:
      return kErrorSharingViolation;
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorFilenameExcedRange;
    case EINVAL:
      return kErrorInvalidParameter;
    default:
      return kErrorAccessDenied;
  }
}

}  // namespace platform
