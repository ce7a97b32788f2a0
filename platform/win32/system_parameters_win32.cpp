#include <windows.h>

#include <vector>

#include "platform/win32/win32.h"

namespace platform::win32 {

bool Win32SystemParameters::Info(unsigned action, unsigned param, const std::string& text,
                                 unsigned flags) {
  // The call takes a writable buffer; the text is handed over as a copy of its own.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  return SystemParametersInfoA(action, param, buffer.data(), flags) != FALSE;
}

}  // namespace platform::win32
