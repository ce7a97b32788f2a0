// The running desktop of Windows (desktop_windows.cpp), for its own tests; the program takes it
// from Default().
#pragma once

#include <memory>

#include "desktops/desktop.h"

namespace desktops {

std::unique_ptr<Desktop> NewWindowsDesktop();

}  // namespace desktops
