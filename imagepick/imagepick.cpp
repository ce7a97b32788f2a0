#include "imagepick/imagepick.h"

#include <memory>

namespace imagepick {

namespace {

std::uint32_t seed = 0;

}  // namespace

std::vector<std::string> ListCandidates(const std::string& img_dir,
                                        platform::DirectorySearch& directories) {
  std::vector<std::string> names;
  for (const char* extension : {"bmp", "jpg", "jpeg"}) {
    const std::string text = img_dir + platform::kPathSeparator + "*." + extension;
    platform::FindData entry;
    std::unique_ptr<platform::Search> search = directories.FindFirst(text, entry);
    if (!search) continue;  // nothing to add from this pattern, whatever the cause
    do {
      names.push_back(std::move(entry.name));
    } while (search->Next(entry));
  }
  return names;
}

std::string ChooseImage(const std::string& img_dir, platform::DirectorySearch& directories,
                        platform::Clock& clock) {
  const std::vector<std::string> names = ListCandidates(img_dir, directories);
  if (names.empty()) return {};
  Randomize(clock);
  const std::uint32_t index = RandomIndex(static_cast<std::uint32_t>(names.size()));
  return img_dir + platform::kPathSeparator + names[index];
}

void Randomize(platform::Clock& clock) {
  const platform::SystemTime t = clock.Now();
  seed = ((static_cast<std::uint32_t>(t.hour) * 60 + static_cast<std::uint32_t>(t.minute)) * 60 +
          static_cast<std::uint32_t>(t.second)) *
             1000 +
         static_cast<std::uint32_t>(t.millisecond);
}

std::uint32_t RandomIndex(std::uint32_t n) {
  seed = seed * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * seed) >> 32);
}

std::uint32_t RandSeed() { return seed; }

}  // namespace imagepick
