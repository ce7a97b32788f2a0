// KDE's configuration files (KConfig's INI dialect), for the settings Plasma keeps apart from its
// shell: nested groups as "[Greeter][Wallpaper][org.kde.image][General]", "key=value" lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktops {

struct KConfigEntry {
  std::vector<std::string> groups;  // outermost first: {"Greeter", "Wallpaper", ...}
  std::string key;
  std::string value;  // as read back, before KConfig's escapes
};

// text, a KConfig file, with each entry set as KConfig reads it: the last line of the key in
// its group (every block of it) replaced, else the key added after the group's last entry, else
// the group added at the end; every other line kept byte for byte. The value is written with
// KConfig's escapes (backslash, control characters, blanks at either end). nullopt where
// KConfig would not write: the file, the group or one around it, or the key marked immutable
// ("[$i]").
std::optional<std::string> WithKConfigEntries(std::string_view text,
                                              std::span<const KConfigEntry> entries);

// The entries set in the file name of the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config): by kwriteconfig6 or kwriteconfig5 where one is on PATH, as Plasma's own settings
// write them; else the file edited by WithKConfigEntries and replaced at once (created with the
// folder where missing). Whether the file holds them.
bool WriteKConfig(const std::string& name, std::span<const KConfigEntry> entries);

}  // namespace desktops
