#include "platform/posix/posix.h"

namespace platform::posix {

std::unique_ptr<Search> PosixDirectorySearch::FindFirst(const std::string&, FindData&) {
  return nullptr;  // not yet searched
}

}  // namespace platform::posix
