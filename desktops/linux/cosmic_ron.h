// The little of RON (Rust Object Notation) that COSMIC's background files need: a struct's
// fields read and set in place, the rest of its text kept as it is, and lists of strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktops::ron {

// The text of a field's value in the struct that text holds ("(output: "all", ...)", or with the
// struct's name before the parenthesis), as written (blanks around it left out); nullopt when
// the struct has no such field or text holds no struct.
std::optional<std::string> Field(std::string_view text, std::string_view name);

// text with the field's value set to value: the value replaced in place, or, for a field the
// struct lacks, the field added after its last one; nullopt when text holds no struct (with
// nothing but blanks and comments around it).
std::optional<std::string> SetField(std::string_view text, std::string_view name,
                                    std::string_view value);

// A RON string of text (UTF-8): in double quotes, the backslash and the double quote escaped;
// nullopt for text with a control character, which no desktop's path holds.
std::optional<std::string> String(std::string_view text);

// The strings of a list of strings (["DP-1", "HDMI-A-1"]); nullopt for any other text.
std::optional<std::vector<std::string>> Strings(std::string_view text);

}  // namespace desktops::ron
