#include "base/failure.h"

namespace base {

std::string Substitute(std::string_view tmpl, std::string_view arg) {
  std::string out(tmpl);
  for (std::string_view placeholder : {"%s", "%d"}) {
    if (auto at = out.find(placeholder); at != std::string::npos) {
      out.replace(at, placeholder.size(), arg);
      break;
    }
  }
  return out;
}

std::string Failure::Cause() const {
  std::string cause = message_;
  if (!file_.empty()) cause += ": " + file_;
  if (!reason_.empty()) cause += ": " + reason_;
  return cause;
}

const void* Failure::Here() { return __builtin_extract_return_addr(__builtin_return_address(0)); }

}  // namespace base
