#include <cstdlib>

#include "platform/linux/x_connect.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>

namespace platform::desktops {

_XDisplay* OpenDisplayWithin(std::chrono::milliseconds limit) {
  if (!XServerAnswers(std::getenv("DISPLAY"), limit)) return nullptr;
  return XOpenDisplay(nullptr);
}

}  // namespace platform::desktops
