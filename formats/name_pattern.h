// Matching a bare file name against a search pattern, the way the directory search does it.
#pragma once

#include <string_view>

namespace formats {

// "*" stands for any run of characters (the empty run included), "?" for exactly one; every
// other character stands for itself, ASCII letters compared without regard to case. So
// "*.jpg" takes "x.JPG" and "a.b.jpg" but not "x.jpeg".
bool MatchesPattern(std::string_view name, std::string_view pattern);

}  // namespace formats
