// The text of an initialization file: finding and setting key=value lines in [sections],
// leaving every other line as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace formats::ini {

// The value of the first key of that name in the first section of that name, both compared
// without regard to ASCII case; blanks around names and values do not count, and a value
// enclosed in a pair of double or of single quotes is given without them. A UTF-8 byte-order
// mark at the start of the text is not part of its first line.
std::optional<std::string> Find(std::string_view text, std::string_view section,
                                std::string_view key);

// The text with that key set: an existing line rewritten in place, a new key placed at the
// end of its section (the first of that name), a new section appended at the end of the text.
// The value is written as given, so one enclosed in quotes reads back without them. New lines
// take the line ending the text already uses; a byte-order mark stays where it is.
std::string Set(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value);

}  // namespace formats::ini
