// Reading a whole small file (settings, registry store) into memory.
#pragma once

#include <string>

namespace platform::posix {

enum class Load { kOk, kMissing, kFailed };

// kMissing when there is no such file; kFailed when it cannot be read or is no regular file.
Load ReadWhole(const std::string& path, std::string& out);

}  // namespace platform::posix
