/*
 * Fills one placeholder in a message template and captures the address an exception is raised at.
 */
#include "platform/errors.h"

namespace platform {

std::string FormatMessage(std::string_view tmpl, std::string_view arg) {
  std::string out(tmpl);
  for (std::string_view placeholder : {"%s", "%d"}) {
    if (auto at = out.find(placeholder); at != std::string::npos) {
      out.replace(at, placeholder.size(), arg);
      // Stopping here keeps a placeholder inside arg from being expanded in turn.
      break;
    }
  }
  return out;
}

Exception::Site Exception::Here() {
  return Site{__builtin_extract_return_addr(__builtin_return_address(0))};
}

}  // namespace platform
