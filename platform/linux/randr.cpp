/*
 * Checks for RandR 1.5, then copies the server's monitor list into plain values and frees each
 * Xlib allocation before returning.
 */
#include "platform/linux/randr.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::desktops {

std::vector<Monitor> RandrMonitors(::Display* display, bool output_names) {
  std::vector<Monitor> result;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // The monitor requests came with 1.5, so 1.4 stops here while 1.5 and 2.0 pass.
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || !(major > 1 || (major == 1 && minor >= 5))) {
    return result;
  }
  const Window root = DefaultRootWindow(display);
  int count = 0;
  // True leaves out inactive monitors.
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (monitors == nullptr) return result;
  // The Current variant returns what the server already knows, without a slow probe of the
  // hardware. On null the geometry is still returned, with empty names.
  XRRScreenResources* resources =
      output_names ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    Monitor monitor{m.x, m.y, m.width, m.height, ""};
    if (resources != nullptr && m.noutput >= 1) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, m.outputs[0]);
          output != nullptr) {
        // The length comes from nameLen, not from a terminator.
        monitor.output.assign(output->name, static_cast<std::size_t>(output->nameLen));
        XRRFreeOutputInfo(output);
      }
    }
    result.push_back(std::move(monitor));
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XRRFreeMonitors(monitors);
  return result;
}

}  // namespace platform::desktops
