#include "desktops/linux/x_open.h"

#include <cstdlib>

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>

namespace desktops {

_XDisplay* OpenDisplayWithin(std::chrono::milliseconds limit) {
  if (!platform::posix::XServerAnswers(std::getenv("DISPLAY"), limit)) return nullptr;
  return XOpenDisplay(nullptr);
}

}  // namespace desktops
