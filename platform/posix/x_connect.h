// A connection to the X server that $DISPLAY names, given up when the server does not answer
// in time: Xlib waits without limit for a server that accepts the connection and never
// replies (one stopped with SIGSTOP, or a port that some other program listens on), and the
// C library's look-up of a host name as long as the name server lets it. The limit covers the
// whole connection: a host name is looked up in a child process killed when it is over.
#pragma once

#include <chrono>
#include <optional>

#include "platform/posix/unique_fd.h"

namespace platform::posix {

// How long a server may take to answer a new connection.
inline constexpr std::chrono::milliseconds kXAnswerLimit{2000};

// Whether the server that display (a DISPLAY value) names answers a connection within limit:
// a connection of its own that sends the X11 set-up request and waits for any reply.
bool XServerAnswers(const char* display, std::chrono::milliseconds limit);

// The root depth of the screen that display names (its ".screen", else 0), from the server's
// reply to the set-up request, which carries the user's MIT-MAGIC-COOKIE-1 from the
// Xauthority file where one is there for the display; nullopt when the server does not accept
// the connection within limit or its reply is not a well-formed one. No Xlib: the main
// program asks this once at start-up. With kept, a connection the server accepted is left
// open there, an idle client of the server's for as long as the caller holds it.
std::optional<int> XRootDepth(const char* display, std::chrono::milliseconds limit,
                              UniqueFd* kept = nullptr);

}  // namespace platform::posix
