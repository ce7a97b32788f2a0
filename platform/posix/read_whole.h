// Reading a whole small file (settings, registry store) into memory.
#pragma once

#include <string>

namespace platform::posix {

struct Load {
  enum Outcome { kOk, kMissing, kFailed };
  Outcome outcome = kOk;
  int error = 0;  // kMissing, kFailed: the errno value of the cause
};

// kMissing when there is no such file; kFailed when it cannot be read or is no regular file
// (error EISDIR for a folder, kNotARegularFile for anything else that is no file).
Load ReadWhole(const std::string& path, std::string& out);

}  // namespace platform::posix
