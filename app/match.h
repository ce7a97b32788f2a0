// Which picture suits which monitor, with MatchShape and MinSize: decided from the picture's
// header alone, so that the draw can pass over one that does not suit for the price of a few
// bytes read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/plan.h"
#include "base/files.h"
#include "imagepick/imagepick.h"
#include "layout/layout.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace app {

struct MatchRules {
  bool shape = false;    // MatchShape: a picture of its monitor's shape
  int min_size = 0;      // MinSize: each side at least this share of its monitor's, in percent
  bool upright = false;  // Upright: the picture's sides as it is shown, turned
  bool any() const { return shape || min_size > 0; }
};

MatchRules MatchRulesOf(const settings::Settings& s);

// Whether a picture shown at width x height suits the monitor: with rules.shape of the same
// shape, portrait (higher than wide) or landscape (wider than high, or square); with
// rules.min_size both sides at least that many percent of the monitor's. Any picture suits a
// monitor without a size.
bool Suits(std::uint32_t width, std::uint32_t height, const layout::Rect& monitor,
           const MatchRules& rules);

// What the draw prefers for monitors (its i-th picture for monitors[i]) under rules: the header
// of each candidate drawn, read once however many monitors look at it
// (wallpaper::ReadPictureHeader); a picture whose header cannot be read suits none.
imagepick::Suits SuitsMonitors(const MatchRules& rules, std::vector<layout::Rect> monitors,
                               base::FileSystem& files, platform::Text& text,
                               const std::string& image_dir);

// What the draw prefers for plan's pictures under rules: each the monitor it is for
// (DrawnMonitors), or, for the one picture of kOne, screen, the desktop's whole screen. Empty,
// every draw as it comes, without the rules or anything to measure against.
imagepick::Suits SuitsFor(const MatchRules& rules, const Plan& plan,
                          const std::optional<layout::Rect>& screen, base::FileSystem& files,
                          platform::Text& text, const std::string& image_dir);

}  // namespace app
