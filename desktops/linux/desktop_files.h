// What the desktops that keep their wallpaper in files of their own share: the XDG folders,
// small files read and replaced whole, a running process's command line.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktops {

// $XDG_CONFIG_HOME where it is absolute, else $HOME/.config; "" without either.
std::string ConfigHome();
// The folders of $XDG_CONFIG_DIRS that are absolute, in its order; /etc/xdg where it names none.
std::vector<std::string> ConfigDirs();

// The whole of a regular file of at most 1 MiB; nullopt when there is none or it cannot be
// read.
std::optional<std::string> ReadSmallFile(const std::string& path);
// Replaces the file at path with text atomically (synced, as the settings file is), making
// its folders first; false when it could not.
bool ReplaceSmallFile(const std::string& path, std::string_view text);

// Whether text is UTF-8 throughout (the desktops' settings hold no other text).
bool IsUtf8(std::string_view text);
// A picture's path as these desktops keep it: made absolute (AbsolutePath), UTF-8 and a file
// that can be read; nullopt otherwise.
std::optional<std::string> DesktopPath(const std::string& path);

// The arguments process pid was started with; empty when it cannot be read.
std::vector<std::string> CommandLineOf(pid_t pid);
// The value of an option of args, given as "--name=VALUE", "--name VALUE", "-s VALUE" or
// "-sVALUE" (short: its one-letter name, or '\0' for none); the last one counts.
std::optional<std::string> OptionOf(const std::vector<std::string>& args, std::string_view name,
                                    char short_name);

}  // namespace desktops
