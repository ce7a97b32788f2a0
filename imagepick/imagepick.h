// The image choice: the candidate images of the image folder and the draw among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace imagepick {

// The draw's generator: each draw advances the seed by seed * 134775813 + 1 and takes the
// upper 32 bits of n times the new seed.
class Random {
 public:
  explicit Random(std::uint32_t seed) : seed_(seed) {}
  // Seeded from the UTC time of day in milliseconds.
  static Random FromTimeOfDay(platform::TimeOfDay time);

  // An index below n (n >= 1).
  std::uint32_t Below(std::uint32_t n);
  std::uint32_t seed() const { return seed_; }

 private:
  std::uint32_t seed_;
};

// The names of the plain files directly inside image_dir matching "*.bmp", then "*.jpg", then
// "*.jpeg", each group in the order the folder delivers it. image_dir is taken as it is.
std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        platform::ImageFolder& images);

// The full path of one candidate drawn at random (image_dir, separator, name), or "" when
// there is none. The clock is read only when there is something to draw from.
std::string ChooseImage(const std::string& image_dir, platform::ImageFolder& images,
                        platform::Clock& clock);

}  // namespace imagepick
