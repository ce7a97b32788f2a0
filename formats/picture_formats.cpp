#include "formats/picture_formats.h"

#include <algorithm>

#include "formats/ascii.h"

namespace formats {

const PictureFormat* FindPictureFormat(std::string_view lower_extension) {
  for (const PictureFormat& format : kPictureFormats) {
    if (format.extension == lower_extension) return &format;
  }
  return nullptr;
}

std::vector<std::string> SplitExtensions(std::string_view text) {
  std::vector<std::string> words;
  const auto is_separator = [](char c) {
    return IsBlank(c) || c == ',' || c == ';' || c == '\r' || c == '\n';
  };
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_separator(text[at])) ++at;
    std::size_t end = at;
    while (end < text.size() && !is_separator(text[end])) ++end;
    std::string_view word = text.substr(at, end - at);
    at = end;
    // "*.png" as a file pattern names the extension too.
    if (!word.empty() && word.front() == '*') word.remove_prefix(1);
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    if (word.empty()) continue;
    // A word given twice would only double its pictures' odds.
    std::string lower = AsciiLower(word);
    if (std::find(words.begin(), words.end(), lower) == words.end()) {
      words.push_back(std::move(lower));
    }
  }
  return words;
}

}  // namespace formats
