#include <algorithm>
#include <vector>

#include "layout/layout.h"

namespace layout {

void SortMonitors(std::vector<Monitor>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  });
}

}  // namespace layout
