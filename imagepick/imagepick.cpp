#include "imagepick/imagepick.h"

namespace imagepick {

Random Random::FromTimeOfDay(platform::TimeOfDay t) {
  const auto seconds =
      (static_cast<std::uint32_t>(t.hour) * 60 + static_cast<std::uint32_t>(t.minute)) * 60 +
      static_cast<std::uint32_t>(t.second);
  return Random(seconds * 1000 + static_cast<std::uint32_t>(t.millisecond));
}

std::uint32_t Random::Below(std::uint32_t n) {
  seed_ = seed_ * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * seed_) >> 32);
}

std::vector<std::string> ListCandidates(const std::string& image_dir,
                                        platform::ImageFolder& images) {
  std::vector<std::string> names;
  for (const char* pattern : {"*.bmp", "*.jpg", "*.jpeg"}) {
    // A folder that cannot be listed adds nothing from this pattern, whatever the cause.
    for (std::string& name : images.List(image_dir, pattern)) names.push_back(std::move(name));
  }
  return names;
}

std::string ChooseImage(const std::string& image_dir, platform::ImageFolder& images,
                        platform::Clock& clock) {
  const std::vector<std::string> names = ListCandidates(image_dir, images);
  if (names.empty()) return {};
  Random random = Random::FromTimeOfDay(clock.Now());
  const std::uint32_t index = random.Below(static_cast<std::uint32_t>(names.size()));
  return image_dir + platform::kPathSeparator + names[index];
}

}  // namespace imagepick
