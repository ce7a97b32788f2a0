#include "tests/e2e.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw std::runtime_error("cannot read " + path.string());
  return platform::testing::ReadFile(path);
}

namespace {

// The anchors of a guide's headings, outside code blocks: lower case, blanks as '-', every
// other character but letters, digits, '-' and '_' left out.
std::set<std::string> HeadingAnchors(const std::string& text) {
  std::set<std::string> anchors;
  bool code = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("```")) code = !code;
    const std::size_t marks = line.find_first_not_of('#');
    if (code || marks == 0 || marks == std::string_view::npos || line[marks] != ' ') continue;
    line.remove_prefix(marks + 1);
    std::string anchor;
    for (char c : line) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
        anchor += static_cast<char>(std::tolower(u));
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    anchors.insert(anchor);
  }
  return anchors;
}

}  // namespace

std::vector<std::string> BrokenLinks(const fs::path& guide) {
  const std::string text = ReadFile(guide);
  std::vector<std::string> broken;
  for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
    const std::size_t end = text.find(')', at + 2);
    if (end == std::string::npos) break;
    const std::string link = text.substr(at + 2, end - at - 2);
    if (link.find("://") != std::string::npos || link.starts_with("mailto:")) continue;
    const std::size_t hash = link.find('#');
    const std::string file = link.substr(0, hash);
    const fs::path target = file.empty() ? guide : guide.parent_path() / file;
    if (!fs::is_regular_file(target)) {
      broken.push_back(guide.filename().string() + ": " + link + " (no such file)");
    } else if (hash != std::string::npos &&
               !HeadingAnchors(ReadFile(target)).contains(link.substr(hash + 1))) {
      broken.push_back(guide.filename().string() + ": " + link + " (no such heading)");
    }
  }
  return broken;
}

void CopyProgram(const fs::path& folder) {
  fs::copy_file(SOLVANE_EXE, folder / "solvane");
  fs::copy_file(SOLVANE_MODULE, folder / fs::path(SOLVANE_MODULE).filename());
}

std::uintmax_t ProgramSize() { return fs::file_size(SOLVANE_EXE) + fs::file_size(SOLVANE_MODULE); }

Sandbox::Sandbox() {
  CopyProgram(dir());
  fs::create_directory(home());
}

std::map<std::string, std::string> Environment(const std::vector<std::string>& unset,
                                               const std::map<std::string, std::string>& set) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const std::string& name : unset) vars.erase(name);
  for (const auto& [k, v] : set) vars[k] = v;
  return vars;
}

std::map<std::string, std::string> SessionFreeEnvironment(
    const std::map<std::string, std::string>& set, std::vector<std::string> unset_too) {
  unset_too.insert(unset_too.end(),
                   {"DISPLAY", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                    "SWAYSOCK", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
  return Environment(unset_too, set);
}

pid_t StartProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const fs::path& cwd,
                   const fs::path& out, const fs::path& err) {
  std::map<std::string, std::string> with = env;
  // LeakSanitizer cannot run under a tracer: a traced run of the sanitizer build goes without.
  if (!argv.empty() && fs::path(argv[0]).filename() == "strace") {
    std::string& asan = with["ASAN_OPTIONS"];
    asan += std::string(asan.empty() ? "" : ":") + "detect_leaks=0";
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : with) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = argv;
  std::vector<char*> argp;
  for (auto& s : argv_strings) argp.push_back(s.data());
  argp.push_back(nullptr);

  constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), kAppend, 0600);
  if (err == out) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), kAppend, 0600);
  }
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

Result Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& cwd, const fs::path& scratch) {
  const fs::path out_path = scratch / ".stdout", err_path = scratch / ".stderr";
  // Appended to, so they must start empty.
  fs::remove(out_path);
  fs::remove(err_path);
  const pid_t pid = StartProcess(argv, env, cwd, out_path, err_path);
  int status = 0;
  waitpid(pid, &status, 0);
  Result result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return result;
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path dir(std::string(rest.substr(0, colon)));
    if (access((dir / program).c_str(), X_OK) == 0) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

std::vector<std::string> AsOther(std::vector<std::string> argv) {
  std::vector<std::string> command = {"setpriv", "--reuid=" + std::to_string(kOther),
                                      "--regid=" + std::to_string(kOther), "--clear-groups", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string WithFolder(std::string text, const std::string& folder) {
  for (auto at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    text.replace(at, 1, folder);
    at += folder.size();
  }
  return text;
}

Result Sandbox::Run(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{exe().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv);
}

Result Sandbox::RunUnder(std::vector<std::string> command) const {
  command.push_back(exe().string());
  return RunCommand(command);
}

Result Sandbox::RunCommand(const std::vector<std::string>& argv) const {
  std::map<std::string, std::string> set = env;
  set.emplace("HOME", home().string());
  // Run from elsewhere than the executable's folder: it must find its files by itself.
  // Nothing of the desktop this test runs in reaches the run unless the test sets it.
  return Spawn(argv, SessionFreeEnvironment(set), home(), dir());
}

::testing::AssertionResult IsFailureReport(const std::string& err, const std::string& message,
                                           bool with_reason) {
  const std::string start = "Error: Runtime error 217 at ";
  const std::size_t first_end = err.find('\n');
  if (first_end != start.size() + 8 || !err.starts_with(start) ||
      err.find_first_not_of("0123456789ABCDEF", start.size()) != first_end) {
    return ::testing::AssertionFailure() << "no runtime error line in:\n" << err;
  }
  const std::string cause = err.substr(first_end + 1);
  if (cause.empty() || cause.back() != '\n' || cause.find('\n') != cause.size() - 1) {
    return ::testing::AssertionFailure() << "no single cause line after it:\n" << err;
  }
  if (!cause.starts_with(message)) {
    return ::testing::AssertionFailure() << "the cause does not start with \"" << message << "\":\n"
                                         << cause;
  }
  if (with_reason &&
      (cause.compare(message.size(), 2, ": ") != 0 || cause.size() <= message.size() + 3)) {
    return ::testing::AssertionFailure() << "no reason after the message:\n" << cause;
  }
  return ::testing::AssertionSuccess();
}

std::map<std::string, std::string> FrozenClockEnvironment(const std::string& when) {
  const std::string library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!std::filesystem::exists(library)) {
    throw std::runtime_error(library + " is missing: scripts/deps installs faketime");
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", library},
          {"FAKETIME", when},
          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
          {"TZ", "UTC"},
          {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                               (asan != nullptr && *asan != '\0' ? ":" : "") +
                               "verify_asan_link_order=0"}};
}

std::string IniText(const std::string& save_file, const std::string& img_dir,
                    const std::string& tile_wall, const std::string& apply) {
  return "[Images]\nSaveFile=" + save_file + "\nImgDir=" + img_dir + "\nTileWall=" + tile_wall +
         "\nApply=" + apply + "\n";
}

}  // namespace e2e
