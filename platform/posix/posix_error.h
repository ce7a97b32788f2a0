// The one place POSIX statuses are made: an errno value gives the code and the system's words
// for it. The reason does not name the file (see Status): its failure names it.
#pragma once

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace platform::posix {

inline Status::Code CodeOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Status::Code::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return Status::Code::kPermission;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::Code::kNoSpace;
    case ENAMETOOLONG:
      return Status::Code::kNameTooLong;
    default:
      return Status::Code::kOther;
  }
}

inline Status PosixError(int error) { return Status::Error(CodeOf(error), std::strerror(error)); }

// A file that is neither a folder nor a regular file (a fifo, a device, a socket), which
// CreateFile would not open either.
inline Status NotARegularFile() { return Status::Error("not a regular file"); }

}  // namespace platform::posix
