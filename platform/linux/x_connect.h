// A connection to the X server that $DISPLAY names, given up when the server does not answer
// in time: Xlib waits without limit for a server that accepts the connection and never
// replies (one stopped with SIGSTOP, or a port that some other program listens on).
#pragma once

#include <chrono>

// Xlib's Display, without Xlib's macros (None, Status, Bool) in the files that include this.
struct _XDisplay;

namespace platform::desktops {

// How long a server may take to answer a new connection.
inline constexpr std::chrono::milliseconds kXAnswerLimit{2000};

// Whether the server that display (a DISPLAY value) names answers a connection within limit:
// a connection of its own that sends the X11 set-up request and waits for any reply.
bool XServerAnswers(const char* display, std::chrono::milliseconds limit);

// XOpenDisplay(nullptr) when $DISPLAY's server answers within limit, else nullptr.
_XDisplay* OpenDisplayWithin(std::chrono::milliseconds limit = kXAnswerLimit);

}  // namespace platform::desktops
