// Another program run to its end from a way, for the desktops whose settings are best written by
// their own tools (kwriteconfig).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace desktops {

// Runs argv, its program looked for on PATH, in the module's environment, reading nothing and
// its output thrown away, for at most limit: its exit status; nullopt where it could not be
// started (not on PATH) or did not end in time (then it is killed).
std::optional<int> RunProgram(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit);

}  // namespace desktops
