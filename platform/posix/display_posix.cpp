#include <X11/Xlib.h>

#include "platform/posix/posix.h"

namespace platform::posix {

int PosixDisplay::BitsPerPixel() {
  // Without a display to ask, a true-colour screen is assumed.
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 24;
  int depth = DefaultDepth(display, DefaultScreen(display));
  XCloseDisplay(display);
  return depth;
}

}  // namespace platform::posix
