// The running desktop on Linux (host.cpp): the desktops of desktops/linux/ that the session
// names, reached through the desktop module in the desktop step's child process. The program
// takes one from Default(); tests and benchmarks make their own, one for each desktop step.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "desktops/desktop.h"

namespace desktops {

std::unique_ptr<Desktop> NewHost();
// The same, its deadlines reckoned by now() (a test's own clock).
std::unique_ptr<Desktop> NewHost(std::function<std::chrono::steady_clock::time_point()> now);

}  // namespace desktops
