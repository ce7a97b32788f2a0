// The functions of libjxl that the JPEG XL reader calls, and highway's choice of code, which
// libjxl runs on. The Linux program loads the system's libjxl and libhwy by their SONAMEs
// (wallpaper/CMakeLists.txt takes them from the libraries the build finds) at its first JPEG XL
// picture, so that every other run starts without them, brotli and lcms2, and without highway's
// timer calibration; the Windows program links its own static libjxl. The declarations of the
// libraries' headers give each field its type, so a function of another signature does not
// compile.
#pragma once

#include <hwy/targets.h>
#include <jxl/decode.h>

#include <string>

namespace wallpaper {

struct JxlLibrary {
  decltype(&JxlDecoderCreate) create;
  decltype(&JxlDecoderDestroy) destroy;
  decltype(&JxlDecoderSubscribeEvents) subscribe_events;
  decltype(&JxlDecoderSetInput) set_input;
  decltype(&JxlDecoderCloseInput) close_input;
  decltype(&JxlDecoderProcessInput) process_input;
  decltype(&JxlDecoderGetBasicInfo) get_basic_info;
  decltype(&JxlDecoderImageOutBufferSize) image_out_buffer_size;
  decltype(&JxlDecoderSetImageOutBuffer) set_image_out_buffer;
  decltype(&hwy::DisableTargets) disable_targets;
};

// The library, or nullptr with why in *reason (a system without libjxl or libhwy, or one whose
// libraries lack a function). Tried once a run.
const JxlLibrary* GetJxlLibrary(std::string* reason);

}  // namespace wallpaper
