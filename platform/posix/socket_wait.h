// Waits on a socket that never outlast a deadline: the X connection of the screen's depth and
// the desktop module's compositor sockets share them.
#pragma once

#include <sys/socket.h>

#include <chrono>

namespace platform::posix {

// Waits until fd is ready for events, or has hung up or failed (the next read or write tells
// which); false once the deadline has passed.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Connects the non-blocking socket fd to address, waiting for the connection until the
// deadline; whether it connected.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace platform::posix
