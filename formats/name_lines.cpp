#include "formats/name_lines.h"

#include <algorithm>

namespace formats {

void AppendNameLine(std::string& out, std::string_view name) {
  // Most names go as they are.
  if (std::none_of(name.begin(), name.end(),
                   [](char c) { return c == '%' || c == '\r' || c == '\n'; })) {
    out.append(name);
    out += '\n';
    return;
  }
  for (char c : name) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  out += '\n';
}

std::optional<std::string> DecodeNameLine(std::string_view line) {
  std::string name;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      name += line[i];
      continue;
    }
    const std::string_view code = line.substr(i + 1, 2);
    if (code == "25") {
      name += '%';
    } else if (code == "0D") {
      name += '\r';
    } else if (code == "0A") {
      name += '\n';
    } else {
      return std::nullopt;
    }
    i += 2;
  }
  return name;
}

}  // namespace formats
