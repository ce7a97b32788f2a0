// Prints the running desktop's monitors as a run's desktop step sees them, for the tests to
// compare: "composed WIDTHxHEIGHT" (or "each", "none"), then one "NAME WxH+X+Y" line for each
// monitor in order; with --screen the screen instead: "screen WxH+X+Y" (or "screen none").
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "desktops/host/host.h"

int main(int argc, char** argv) {
  std::unique_ptr<desktops::Desktop> desktop = desktops::NewHost();
  if (argc == 2 && std::strcmp(argv[1], "--screen") == 0) {
    if (const std::optional<layout::Rect> screen = desktop->Screen()) {
      std::printf("screen %dx%d+%d+%d\n", screen->width, screen->height, screen->x, screen->y);
    } else {
      std::printf("screen none\n");
    }
    return 0;
  }
  const layout::MonitorLayout layout = desktop->Monitors();
  switch (layout.mode) {
    case layout::MonitorLayout::Mode::kNone:
      std::printf("none\n");
      break;
    case layout::MonitorLayout::Mode::kEach:
      std::printf("each\n");
      break;
    case layout::MonitorLayout::Mode::kComposed:
      std::printf("composed %dx%d\n", layout.width, layout.height);
      break;
  }
  for (const layout::Monitor& m : layout.monitors) {
    std::printf("%s %dx%d+%d+%d\n", m.name.c_str(), m.rect.width, m.rect.height, m.rect.x,
                m.rect.y);
  }
  return 0;
}
