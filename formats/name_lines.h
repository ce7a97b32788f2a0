// Names kept one to a line in the program's small state files: "%", CR and LF, which a line
// cannot hold as they are, written as %25, %0D, %0A.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats {

// name as one line, its LF included, appended to out.
void AppendNameLine(std::string& out, std::string_view name);

// The name a line holds (without its line end), or nullopt for a "%" that begins none of the
// three codes.
std::optional<std::string> DecodeNameLine(std::string_view line);

// The most bytes a line of name can take: each byte written as three, and a CR LF end.
inline std::size_t MaxNameLineSize(std::string_view name) { return 3 * name.size() + 2; }

}  // namespace formats
