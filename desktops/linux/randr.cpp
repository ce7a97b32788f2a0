#include "desktops/linux/randr.h"

#include <algorithm>
#include <utility>

#include "desktops/linux/x_open.h"

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace desktops {

namespace {

int IgnoreXError(::Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<layout::Monitor> RandrMonitors(::Display* display, bool output_names) {
  std::vector<layout::Monitor> result;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || !(major > 1 || (major == 1 && minor >= 5))) {
    return result;
  }
  const Window root = DefaultRootWindow(display);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (monitors == nullptr) return result;
  XRRScreenResources* resources =
      output_names ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    layout::Monitor monitor{"", {m.x, m.y, m.width, m.height}};
    if (resources != nullptr && m.noutput >= 1) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, m.outputs[0]);
          output != nullptr) {
        monitor.name.assign(output->name, static_cast<std::size_t>(output->nameLen));
        XRRFreeOutputInfo(output);
      }
    }
    result.push_back(std::move(monitor));
  }
  if (resources != nullptr) XRRFreeScreenResources(resources);
  XRRFreeMonitors(monitors);
  return result;
}

std::vector<layout::Monitor> RandrMonitorsOnRoot(::Display* display, int width, int height,
                                                 bool output_names) {
  std::vector<layout::Monitor> cut;
  for (layout::Monitor& m : RandrMonitors(display, output_names)) {
    const layout::Rect& r = m.rect;
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width, r.x + r.width), y1 = std::min(height, r.y + r.height);
    if (x1 > x0 && y1 > y0) cut.push_back({std::move(m.name), {x0, y0, x1 - x0, y1 - y0}});
  }
  return cut;
}

std::optional<MonitorLayout> ComposedLayout(SpanExtent extent) {
  ::Display* display = OpenDisplayWithin();
  if (display == nullptr) return std::nullopt;
  // A server without RandR answers with errors, which must not end the run.
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes root{};
  std::vector<layout::Monitor> monitors;
  if (XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0) {
    monitors = RandrMonitorsOnRoot(display, root.width, root.height, /*output_names=*/true);
  }
  XSync(display, False);
  XCloseDisplay(display);
  XSetErrorHandler(previous);

  MonitorLayout layout;
  if (monitors.size() < 2) return layout;
  int x0 = 0, y0 = 0, x1 = root.width, y1 = root.height;
  if (extent == SpanExtent::kMonitors) {
    const layout::Rect box = layout::BoundingBox(monitors);
    x0 = box.x;
    y0 = box.y;
    x1 = box.x + box.width;
    y1 = box.y + box.height;
  }
  layout.mode = MonitorLayout::Mode::kComposed;
  layout.width = x1 - x0;
  layout.height = y1 - y0;
  for (layout::Monitor& m : monitors) {
    m.rect.x -= x0;
    m.rect.y -= y0;
    layout.monitors.push_back(std::move(m));
  }
  return layout;
}

std::optional<Rect> RootScreen() {
  ::Display* display = OpenDisplayWithin();
  if (display == nullptr) return std::nullopt;
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  XWindowAttributes root{};
  const bool read = XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  XSetErrorHandler(previous);
  if (!read || root.width < 1 || root.height < 1) return std::nullopt;
  return Rect{0, 0, root.width, root.height};
}

}  // namespace desktops
