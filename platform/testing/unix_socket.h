// A Unix socket a test listens on, standing in for a server (an X server, a compositor) that
// accepts connections and answers as the test says, or never.
#pragma once

#include <filesystem>

namespace platform::testing {

// A close-on-exec stream socket bound to path and listening with backlog; -1 when it cannot
// be made (a path too long for a socket address included).
int ListenOnUnixSocket(const std::filesystem::path& path, int backlog);

}  // namespace platform::testing
