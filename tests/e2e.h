// Runs the real solvane executable in a temporary folder: its settings file lives beside it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace e2e {

// A whole file; throws when it cannot be read, so that a missing file never reads as empty.
std::string ReadFile(const std::filesystem::path& path);
using platform::testing::WriteFile;

struct Result {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// This process's environment with unset removed and set applied.
std::map<std::string, std::string> Environment(const std::vector<std::string>& unset,
                                               const std::map<std::string, std::string>& set);

// Environment() without anything of the session this test runs in (its display, desktop,
// session bus and settings folder), nor the variables in unset_too, with set applied: what a
// run of the test's own gets, so that it never reaches the user's desktop.
std::map<std::string, std::string> SessionFreeEnvironment(
    const std::map<std::string, std::string>& set, std::vector<std::string> unset_too = {});

// Starts argv (argv[0] looked up on PATH) in cwd with that environment and no input, its
// standard output appended to out and its standard error to err (one file when they are the
// same path); returns its pid. Throws when it cannot start.
pid_t StartProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& cwd,
                   const std::filesystem::path& out, const std::filesystem::path& err);

// Runs argv as StartProcess does, to its end; its output passes through files in scratch.
Result Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::filesystem::path& cwd, const std::filesystem::path& scratch);

// Whether a program is on PATH.
bool OnPath(const std::string& program);

// The second user of the tests that run as root: nobody.
inline constexpr uid_t kOther = 65534;
// The command that runs argv as the second user, without root's groups.
std::vector<std::string> AsOther(std::vector<std::string> argv);

// Polls until ready() holds or the time is up; returns whether it held.
bool WaitUntil(const std::function<bool()>& ready,
               std::chrono::milliseconds timeout = std::chrono::seconds(20),
               std::chrono::milliseconds step = std::chrono::milliseconds(50));

// The environment that freezes a run's clock at when ("2026-03-04 12:34:56", UTC) through
// libfaketime (installed by scripts/deps); throws when it is missing. Sanitizer builds are
// told to accept the preloaded library.
std::map<std::string, std::string> FrozenClockEnvironment(const std::string& when);

// text with every "%" replaced by folder.
std::string WithFolder(std::string text, const std::string& folder);

// The program as it is built: build/solvane and the desktop module beside it, copied into
// folder; their size together.
void CopyProgram(const std::filesystem::path& folder);
std::uintmax_t ProgramSize();

// A fresh folder holding a copy of the program (CopyProgram), a private HOME and no DISPLAY.
class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path exe() const { return dir_ / "solvane"; }
  std::filesystem::path home() const { return dir_ / "home"; }
  // The folder with its separator, as the program names it.
  std::string folder() const { return dir_.folder(); }
  std::filesystem::path ini() const { return dir_ / "Solvane.ini"; }

  // Extra environment for the run (DISPLAY, XDG_CONFIG_HOME, ...).
  std::map<std::string, std::string> env;

  Result Run(const std::vector<std::string>& args = {}) const;
  // Runs command with the executable's path as its last argument (a tracer, a shell that sets
  // limits first), as Run does.
  Result RunUnder(std::vector<std::string> command) const;

 private:
  Result RunCommand(const std::vector<std::string>& argv) const;

  platform::testing::TempDir dir_{"solvane-e2e"};
};

// Whether err is the report of a failed run: "Error: Runtime error 217 at XXXXXXXX" (eight
// upper-case hex digits), then a line that starts with message, followed by ": " and the
// system's reason when with_reason.
::testing::AssertionResult IsFailureReport(const std::string& err, const std::string& message,
                                           bool with_reason = true);

// The links of a Markdown guide (README, docs/) that lead nowhere: a relative file that does
// not exist beside it, or an anchor that no heading of its target gives, as GitHub makes them
// ("What Apply=0 shows" is #what-apply0-shows). Web addresses are not followed.
std::vector<std::string> BrokenLinks(const std::filesystem::path& guide);

// The settings file a run writes for these values, LF line endings.
std::string IniText(const std::string& save_file, const std::string& img_dir,
                    const std::string& tile_wall, const std::string& apply);

}  // namespace e2e
