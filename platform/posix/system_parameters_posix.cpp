#include "platform/posix/posix.h"

namespace platform::posix {

bool PosixSystemParameters::Info(unsigned, unsigned, const std::string&, unsigned) {
  return false;  // no desktop to tell yet
}

}  // namespace platform::posix
