#include "app/match.h"

#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "wallpaper/wallpaper.h"

namespace app {

MatchRules MatchRulesOf(const settings::Settings& s) {
  return MatchRules{s.match_shape, s.min_size, s.upright};
}

bool Suits(std::uint32_t width, std::uint32_t height, const layout::Rect& monitor,
           const MatchRules& rules) {
  if (monitor.width < 1 || monitor.height < 1) return true;
  const auto monitor_width = static_cast<std::uint64_t>(monitor.width);
  const auto monitor_height = static_cast<std::uint64_t>(monitor.height);
  if (rules.shape && (height > width) != (monitor_height > monitor_width)) return false;
  if (rules.min_size > 0) {
    const auto percent = static_cast<std::uint64_t>(rules.min_size);
    if (std::uint64_t{width} * 100 < percent * monitor_width ||
        std::uint64_t{height} * 100 < percent * monitor_height) {
      return false;
    }
  }
  return true;
}

imagepick::Suits SuitsMonitors(const MatchRules& rules, std::vector<layout::Rect> monitors,
                               base::FileSystem& files, platform::Text& text,
                               const std::string& image_dir) {
  // The sizes shown, by name; nullopt for a header that cannot be read.
  using Sizes = std::map<std::string, std::optional<wallpaper::ShownSize>>;
  auto sizes = std::make_shared<Sizes>();
  return [rules, monitors = std::move(monitors), &files, &text, image_dir, sizes](
             std::size_t draw, const std::string& name) {
    if (draw >= monitors.size()) return true;
    const layout::Rect& monitor = monitors[draw];
    if (monitor.width < 1 || monitor.height < 1) return true;
    auto found = sizes->find(name);
    if (found == sizes->end()) {
      std::optional<wallpaper::ShownSize> size;
      if (const std::optional<wallpaper::PictureHeader> header = wallpaper::ReadPictureHeader(
              files, text, image_dir + platform::kPathSeparator + name)) {
        size = wallpaper::ShownSizeOf(*header, rules.upright);
      }
      found = sizes->emplace(name, size).first;
    }
    return found->second && Suits(found->second->width, found->second->height, monitor, rules);
  };
}

imagepick::Suits SuitsFor(const MatchRules& rules, const Plan& plan,
                          const std::optional<layout::Rect>& screen, base::FileSystem& files,
                          platform::Text& text, const std::string& image_dir) {
  if (!rules.any()) return {};
  std::vector<layout::Rect> monitors;
  if (plan.kind != Plan::Kind::kOne) {
    monitors = DrawnMonitors(plan);
  } else if (screen) {
    monitors = {*screen};
  }
  if (monitors.empty()) return {};
  return SuitsMonitors(rules, std::move(monitors), files, text, image_dir);
}

}  // namespace app
