// The running desktop on Linux (host.cpp): the desktops of desktops/linux/ that the session
// names, reached through the desktop module in the desktop step's child process. The program
// takes one from Default(); tests and benchmarks make their own, one for each desktop step.
#pragma once

#include <memory>

#include "desktops/desktop.h"

namespace desktops {

std::unique_ptr<Desktop> NewHost();

}  // namespace desktops
