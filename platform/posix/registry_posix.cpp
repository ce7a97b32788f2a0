#include "platform/posix/posix.h"

namespace platform::posix {

std::unique_ptr<RegistryKey> PosixRegistry::OpenCurrentUserKey(std::string_view, std::uint32_t) {
  return nullptr;  // no store yet
}

}  // namespace platform::posix
