// Reading a whole small file (settings, registry store) into memory.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform::posix {

// Code kNotFound when there is no such file; refused too when it cannot be read or is no
// regular file (EISDIR for a folder).
Status ReadWhole(const std::string& path, std::string& out);

}  // namespace platform::posix
