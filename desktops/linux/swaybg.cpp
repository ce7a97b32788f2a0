// The wlroots compositors that keep no wallpaper of their own (Hyprland, river, labwc, niri,
// wayfire, and any other Wayland session without sway's IPC): swaybg draws it on the layer
// shell, one detached process for every output (or one for all outputs, each named with a
// picture of its own, names from wl_output), started anew by each run that applies. The
// process that the previous run started is remembered by its id under $XDG_RUNTIME_DIR (the
// user's own private folder, or none is started) and stopped first with its process group,
// once it is known to be still that swaybg of this user.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktops/linux/backends.h"
#include "desktops/linux/desktops.h"
#include "desktops/linux/wayland_outputs.h"
#include "platform/posix/unique_fd.h"

namespace desktops {

namespace {

using platform::posix::UniqueFd;

constexpr char kPidFileName[] = "solvane-swaybg.pid";

// The first executable "swaybg" on $PATH; "" when there is none.
std::string FindSwaybg() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty entry or a relative one would name the current folder: not looked in.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = std::string(folder) + "/swaybg";
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

// The whole of a small file of /proc; nullopt when it cannot be read.
std::optional<std::string> ReadProcFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > (1u << 16)) return std::nullopt;
  }
  return text;
}

// The start time of process pid (field 22 of /proc/<pid>/stat, in clock ticks since boot), its
// name (field 2) and its real user; nullopt when there is no such process.
struct ProcessInfo {
  std::string start_time;
  std::string name;
  uid_t uid = 0;
};

std::optional<ProcessInfo> InfoOf(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::optional<std::string> stat_text = ReadProcFile(dir + "/stat");
  if (!stat_text) return std::nullopt;
  // The name is in parentheses and may hold any byte: the fields after it follow its last ')'.
  const std::size_t open = stat_text->find('(');
  const std::size_t close = stat_text->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessInfo info;
  info.name = stat_text->substr(open + 1, close - open - 1);
  // Fields 3 onwards, blank-separated; the start time is the 20th of them.
  std::string_view rest = std::string_view(*stat_text).substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const std::size_t end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (value.empty()) return std::nullopt;
    if (field == 22) info.start_time = std::string(value);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  const std::optional<std::string> status = ReadProcFile(dir + "/status");
  if (!status) return std::nullopt;
  const std::size_t at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  info.uid = static_cast<uid_t>(std::strtoul(status->c_str() + at + 5, nullptr, 10));
  return info;
}

// The file that names the swaybg the last run started: "<pid> <start time>\n", in
// $XDG_RUNTIME_DIR; "" where that is not the user's own folder, private to the user (0700, as
// the session's runtime folder is): in a folder others may write, another user could keep the
// file from being written (and every swaybg started would be left running) or plant one.
std::string PidFilePath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return "";
  struct stat st;
  if (lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    return "";
  }
  return std::string(runtime) + "/" + kPidFileName;
}

// Stops the swaybg that the file names, provided it is still that process: the same start
// time, the name swaybg and this user's. Its whole process group goes, the session it was
// started in: a swaybg that is a wrapper running the real one as its child takes the real one
// with it. Anything else is left alone.
void StopPrevious(const std::string& pid_file) {
  UniqueFd fd(open(pid_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.ok()) return;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return;
  char buffer[64];
  const ssize_t n = read(fd.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return;
  buffer[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(buffer, &end, 10);
  if (errno != 0 || end == buffer || *end != ' ' || pid <= 1 || pid > 0x3fffffff) return;
  const std::string start_time(end + 1, std::strcspn(end + 1, "\n"));
  const std::optional<ProcessInfo> info = InfoOf(static_cast<pid_t>(pid));
  if (!info || info->name != "swaybg" || info->uid != getuid() || info->start_time != start_time) {
    return;
  }
  // A session leader's group is its own (StartDetached), and its id is not given to another
  // process while the leader lives.
  kill(-static_cast<pid_t>(pid), SIGTERM);
}

// Starts program with argv in a session of its own, its standard streams on /dev/null and no
// other descriptor of this process, not waited for; its id, or -1 when it could not be
// started.
pid_t StartDetached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child tells of a failed exec through this pipe; it closes at a successful one.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec.
    setsid();
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Every other descriptor is close-on-exec, or closed here.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != report[1]) close(fd);
    }
    execv(program.c_str(), argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(null_fd);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

// Records pid (and its start time, so that a later process given the same id is not taken for
// it) in the file, readable by this user only.
void Remember(const std::string& pid_file, pid_t pid) {
  const std::optional<ProcessInfo> info = InfoOf(pid);
  if (!info) return;
  const std::string text = std::to_string(pid) + " " + info->start_time + "\n";
  const std::string temporary = pid_file + ".new";
  unlink(temporary.c_str());
  UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.ok()) return;
  const bool written =
      write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd.Close() != 0 || !written || rename(temporary.c_str(), pid_file.c_str()) != 0) {
    unlink(temporary.c_str());
  }
}

// swaybg's options for the picture at path on output ("*" for all), added to args; false when
// the file cannot be read. swaybg starts in a folder of its own choosing: the path is made
// whole here.
bool AddOutput(std::vector<std::string>& args, const std::string& output, const std::string& path,
               Placement placement) {
  const std::optional<std::string> absolute = AbsolutePath(path);
  if (!absolute || access(absolute->c_str(), R_OK) != 0) return false;
  args.insert(args.end(),
              {"-o", output, "-i", *absolute, "-m", WlrootsMode(placement), "-c", "#000000"});
  return true;
}

// Stops the swaybg of the previous run and starts one with args in its place.
bool Replace(const std::vector<std::string>& args) {
  const std::string program = FindSwaybg();
  if (program.empty()) return false;
  const std::string pid_file = PidFilePath();
  if (pid_file.empty()) return false;
  StopPrevious(pid_file);
  const pid_t pid = StartDetached(program, args);
  if (pid < 0) return false;
  Remember(pid_file, pid);
  return true;
}

class Swaybg : public Way {
 public:
  bool Record(const std::string&, Placement) override { return false; }

  bool Show(const std::string& path, Placement placement) override {
    std::vector<std::string> args = {"swaybg"};
    return AddOutput(args, "*", path, placement) && Replace(args);
  }

  // A picture each for two outputs or more, when the compositor names every one.
  std::optional<MonitorLayout> Monitors() override {
    std::optional<std::vector<Monitor>> outputs = WaylandOutputs();
    if (!outputs) return std::nullopt;
    // "*" would be every output.
    return EachOutputLayout(std::move(*outputs),
                            [](const std::string& name) { return !name.empty() && name != "*"; });
  }

  // The box around the outputs the compositor announces.
  std::optional<Rect> Screen() override {
    const std::optional<std::vector<Monitor>> outputs = WaylandOutputs();
    return outputs ? ScreenAround(*outputs) : std::nullopt;
  }

  // One swaybg for all outputs, each with its own options.
  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    if (layout.mode != MonitorLayout::Mode::kEach || layout.monitors.empty() ||
        paths.size() != layout.monitors.size()) {
      return false;
    }
    std::vector<std::string> args = {"swaybg"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& name = layout.monitors[i].name;
      if (name.empty() || name == "*" || !AddOutput(args, name, paths[i], placement)) return false;
    }
    return Replace(args);
  }
};

}  // namespace

namespace {

std::unique_ptr<Way> NewSwaybg() { return std::make_unique<Swaybg>(); }

// The wlroots compositors without a wallpaper of their own, and any other Wayland compositor
// that names no desktop: the layer shell is the likely way.
constexpr std::string_view kSwaybgDesktops[] = {"hyprland", "river", "labwc", "niri", "wayfire"};
constexpr Backend kSwaybg{.name = "swaybg",
                          .rank = 70,
                          .current_desktops = kSwaybgDesktops,
                          .session_words = {},
                          .fallback = Backend::Fallback::kAlone,
                          .variable = "WAYLAND_DISPLAY",
                          .make = NewSwaybg};
const BackendRegistration kSwaybgRegistration(kSwaybg);

}  // namespace

}  // namespace desktops
