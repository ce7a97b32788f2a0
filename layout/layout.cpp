#include <algorithm>
#include <vector>

#include "layout/layout.h"

namespace layout {

void SortMonitors(std::vector<Monitor>& monitors) {
  std::stable_sort(monitors.begin(), monitors.end(), [](const Monitor& a, const Monitor& b) {
    return a.rect.x != b.rect.x ? a.rect.x < b.rect.x : a.rect.y < b.rect.y;
  });
}

}  // namespace layout
