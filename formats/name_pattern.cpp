#include "formats/name_pattern.h"

#include <cstddef>

#include "formats/ascii.h"

namespace formats {

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // "*" and a literal tail, every picture pattern: a comparison of the name's end.
  if (!pattern.empty() && pattern.front() == '*' &&
      pattern.find_first_of("*?", 1) == std::string_view::npos) {
    const std::string_view tail = pattern.substr(1);
    return name.size() >= tail.size() &&
           AsciiEqualsIgnoringCase(name.substr(name.size() - tail.size()), tail);
  }
  // Greedy match that falls back only to the last "*" seen: at most the name's length times
  // the pattern's steps, and no recursion whatever the pattern holds.
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace formats
