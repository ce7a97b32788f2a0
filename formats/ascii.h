// ASCII-only text helpers for names that files and the system compare without regard to
// case: every other byte, UTF-8 and code-page bytes included, stands for itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool AsciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Space and tab: the blanks that settings and registry files allow around names and values.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view TrimBlanksLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}
constexpr std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}
constexpr std::string_view TrimBlanks(std::string_view s) {
  return TrimBlanksRight(TrimBlanksLeft(s));
}

}  // namespace formats
