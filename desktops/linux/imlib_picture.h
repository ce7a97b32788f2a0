// A picture loaded whole by Imlib2, for the ways that draw or compose it themselves (the bare X
// root, Plasma's tiles).
#pragma once

#include <string>

// X11 defines macros such as None, Status and Bool: include this after every other header.
#include <Imlib2.h>

namespace desktops {

// The picture file at path loaded by Imlib2 into an image of the current context, its rows the
// right way up (Imlib2 1.10 takes every BMP for bottom-up); nullptr where Imlib2 cannot load
// it. The caller frees it.
Imlib_Image LoadImlibPicture(const std::string& path);

}  // namespace desktops
