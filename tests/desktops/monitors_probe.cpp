// Prints the running desktop's monitors as a run's desktop step sees them, for the tests to
// compare: "composed WIDTHxHEIGHT" (or "each", "none"), then one "NAME WxH+X+Y" line for each
// monitor in order.
#include <cstdio>
#include <memory>

#include "desktops/host/host.h"

int main() {
  std::unique_ptr<desktops::Desktop> desktop = desktops::NewHost();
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
