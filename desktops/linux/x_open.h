// An Xlib connection to $DISPLAY that gives up on a server that does not answer in time.
#pragma once

#include <chrono>

#include "platform/posix/x_connect.h"

// Xlib's Display, without Xlib's macros (None, Status, Bool) in the files that include this.
struct _XDisplay;

namespace desktops {

// XOpenDisplay(nullptr) when $DISPLAY's server answers within limit, else nullptr
// (x_open.cpp: it alone of these needs Xlib).
_XDisplay* OpenDisplayWithin(std::chrono::milliseconds limit = platform::posix::kXAnswerLimit);

}  // namespace desktops
