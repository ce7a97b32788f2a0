// The text of an initialization file: finding and setting key=value lines in [sections],
// leaving every other line as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats::ini {

// The value of the first key of that name in a section of that name, both compared without
// regard to ASCII case; blanks around names and values do not count.
std::optional<std::string> Find(std::string_view text, std::string_view section,
                                std::string_view key);

// The text with that key set: an existing line rewritten in place, a new key placed at the
// end of its section, a new section appended at the end of the text. New lines take the line
// ending the text already uses.
std::string Set(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value);

}  // namespace formats::ini
