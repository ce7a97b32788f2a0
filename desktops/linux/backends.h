// The table of the desktops the module reaches. Each backend file declares its own entries
// (a BackendRegistration at namespace scope): the desktop's name, the XDG_CURRENT_DESKTOP and
// DESKTOP_SESSION words it answers to, the variable that alone makes it apply, and the way it
// is reached. Detect reads the table, so a new desktop is one file and its CMake line.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "desktops/linux/desktops.h"

namespace desktops {

struct Backend {
  std::string_view name;  // in tests and logs: "gnome", "xfce", "x-root", ...
  // The order DESKTOP_SESSION's words and the variables below are looked at in: lowest first.
  int rank = 0;
  // XDG_CURRENT_DESKTOP names (case ignored) and DESKTOP_SESSION words (lower case) of it.
  std::span<const std::string_view> current_desktops;
  std::span<const std::string_view> session_words;
  // A variable that makes it apply after every desktop the session names: always where it is
  // set (kWhereSet), or only where nothing before applies (kAlone).
  enum class Fallback { kNone, kWhereSet, kAlone };
  Fallback fallback = Fallback::kNone;
  const char* variable = nullptr;
  std::unique_ptr<Way> (*make)() = nullptr;
};

class BackendRegistration {
 public:
  // backend must outlive the program (a constant of its file).
  explicit BackendRegistration(const Backend& backend);
};

// Every registered backend, by rank.
std::vector<const Backend*> Backends();

using Getenv = std::function<const char*(const char*)>;

// The backends that apply to an environment, in the order they are tried: the desktops that
// XDG_CURRENT_DESKTOP names (split on ':', case ignored), then the first backend by rank one of
// whose words DESKTOP_SESSION holds (its words: runs of ASCII letters and digits, lower-cased;
// "Lubuntu" holds no "ubuntu"), then by rank those whose variable is set (kWhereSet) or is set
// where nothing applies yet (kAlone). Each at most once.
std::vector<const Backend*> Detect(const Getenv& getenv);

}  // namespace desktops
