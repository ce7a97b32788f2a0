// The image choice: the candidate images of the image folder and the draw among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace imagepick {

// The names of the plain files directly inside img_dir matching "*.bmp", then "*.jpg", then
// "*.jpeg", each group in the order the search delivers it. img_dir is taken as it is: each
// search text is img_dir followed directly by the separator and the pattern.
std::vector<std::string> ListCandidates(const std::string& img_dir,
                                        platform::DirectorySearch& directories);

// The full path of one candidate drawn at random (img_dir, separator, name), or "" when there
// is none. The clock is read only when there is something to draw from.
std::string ChooseImage(const std::string& img_dir, platform::DirectorySearch& directories,
                        platform::Clock& clock);

// The process-wide generator: seeded from the UTC time of day in milliseconds, advanced by
// seed * 134775813 + 1 on each draw.
void Randomize(platform::Clock& clock);
// An index below n (n >= 1): the upper half of n times the advanced seed.
std::uint32_t RandomIndex(std::uint32_t n);
std::uint32_t RandSeed();

}  // namespace imagepick
