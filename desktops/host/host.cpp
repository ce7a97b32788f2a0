// The running desktop on Linux: the wallpaper in the desktop's own settings and on its screen,
// reached in the way that desktop answers, through the desktop module loaded in a child process
// of the desktop step that is killed at the step's deadline.
#include "desktops/host/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktops/host/codec.h"
#include "desktops/host/module.h"
#include "desktops/linux/desktops.h"
#include "platform/posix/unique_fd.h"

namespace desktops {

namespace {

using Clock = std::chrono::steady_clock;
// What the desktop's deadlines are reckoned by: the steady clock, or a test's own.
using Now = std::function<Clock::time_point()>;

// No reply is larger (codec.h).
constexpr std::size_t kMaxAnswer = kMaxMessage;

// The whole desktop step of a run, recording and showing together, from its first record or
// show: a desktop service that answers slowly, a stalled X server or compositor cannot hold a
// run longer. The pictures are chosen and decoded before it, however long that takes.
constexpr std::chrono::milliseconds kDesktopStepLimit{5000};
// The questions of the monitors and of the screen, asked before any picture is chosen: a limit
// of their own, each.
constexpr std::chrono::milliseconds kMonitorsLimit{2000};

// The exit status of a desktop step's child that could not load the desktop module.
constexpr int kNoModule = 2;

// call() in a child process that is killed when it has not ended by the deadline (by now()):
// its waits (D-Bus, X, sway's socket) are the libraries', some without any limit. The answer
// call() gives (a string), or nullopt when it was killed, could not say or gave none;
// no_module is set when call() gave none (the module did not load), late when the deadline
// had passed or came first, no_child (with the system's reason) when no child could be made:
// call() is never made here, where nothing could stop its waits.
template <typename Call>
std::optional<std::string> AnswerBefore(const Now& now, Clock::time_point deadline, Call call,
                                        bool* no_module, bool* late, std::string* no_child) {
  // Rounded up: a wait cut short of the deadline would only be waited again.
  const auto left = [&] { return std::chrono::ceil<std::chrono::milliseconds>(deadline - now()); };
  if (left().count() <= 0) {
    *late = true;
    return std::nullopt;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *no_child = std::strerror(errno);
    return std::nullopt;
  }
  platform::posix::UniqueFd reading(ends[0]), writing(ends[1]);
  const pid_t child = fork();
  if (child < 0) {
    *no_child = std::strerror(errno);
    return std::nullopt;
  }
  if (child == 0) {
    reading.reset();
    const std::optional<std::string> answer = call();
    if (!answer) _exit(kNoModule);
    std::size_t sent = 0;
    while (sent < answer->size()) {
      const ssize_t n = write(writing.get(), answer->data() + sent, answer->size() - sent);
      if (n <= 0) _exit(1);
      sent += static_cast<std::size_t>(n);
    }
    _exit(0);  // nothing of the parent's to clean up or flush
  }
  writing.reset();
  std::string answer;
  bool ended = false;
  for (;;) {
    const auto wait = left();
    if (wait.count() <= 0) {
      *late = true;
      break;
    }
    pollfd p{reading.get(), POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(wait.count(), 1 << 30)));
    if ((n < 0 && errno == EINTR) || n == 0) continue;  // the clock says when it is over
    if (n < 0) break;
    char buffer[4096];
    const ssize_t got = read(reading.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = got == 0;  // the child closed its end: the whole answer is here
      break;
    }
    if (answer.size() > kMaxAnswer) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == kNoModule) *no_module = true;
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

// One line on standard error: the run goes on without the desktop.
void Notice(const std::string& why) {
  const std::string line = "solvane: the desktop is left as it is: " + why + "\n";
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

// A request for the module.
Request Of(Operation operation, std::vector<std::string> paths, Placement placement,
           MonitorLayout layout = MonitorLayout()) {
  Request request;
  request.operation = operation;
  request.paths = std::move(paths);
  request.placement = placement;
  request.layout = std::move(layout);
  return request;
}

// Whether the environment names a desktop or a display the backends look at.
bool SessionMayHaveDesktop() {
  for (const char* name :
       {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "WAYLAND_DISPLAY", "DISPLAY"}) {
    if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

class Host : public Desktop {
 public:
  explicit Host(Now now) : now_(std::move(now)) {}

  bool RecordWallpaper(const std::string& path, Placement placement) override {
    if (path.empty()) return false;
    return Answered(Of(Operation::kRecord, {path}, placement));
  }

  bool ShowWallpaper(const std::string& path, Placement placement) override {
    if (path.empty()) return false;
    return Answered(Of(Operation::kShow, {path}, placement));
  }

  // Too late, the run goes on with one picture, as where the desktop has no monitors to tell.
  MonitorLayout Monitors() override {
    bool late = false;
    std::optional<Reply> reply =
        Ask(Of(Operation::kMonitors, {}, Placement()), now_() + kMonitorsLimit, &late);
    MonitorLayout layout = reply && reply->answered ? std::move(reply->layout) : MonitorLayout();
    SortMonitors(layout.monitors);
    return layout;
  }

  // Too late, or a screen without a size: the desktop cannot say.
  std::optional<Rect> Screen() override {
    bool late = false;
    const std::optional<Reply> reply =
        Ask(Of(Operation::kScreen, {}, Placement()), now_() + kMonitorsLimit, &late);
    if (!reply || !reply->answered || reply->screen.width < 1 || reply->screen.height < 1) {
      return std::nullopt;
    }
    return reply->screen;
  }

  bool RecordEach(const MonitorLayout& layout, std::span<const std::string> paths,
                  Placement placement) override {
    return Answered(Of(Operation::kRecordEach, {paths.begin(), paths.end()}, placement, layout));
  }

  bool ShowEach(const MonitorLayout& layout, std::span<const std::string> paths,
                Placement placement) override {
    return Answered(Of(Operation::kShowEach, {paths.begin(), paths.end()}, placement, layout));
  }

  // Within the desktop step's deadline, as the wallpaper's own calls are.
  LockScreenResult RecordLockScreen(const std::string& path) override {
    if (path.empty()) return LockScreenResult::kNotSet;
    const std::optional<Reply> reply = Step(Of(Operation::kLockScreen, {path}, Placement()));
    if (reply && reply->greeter_cannot_read) return LockScreenResult::kGreeterCannotRead;
    return reply && reply->answered ? LockScreenResult::kSet : LockScreenResult::kNotSet;
  }

 private:
  // The step starts with its first record or show.
  Clock::time_point StepDeadline() {
    if (!step_deadline_) step_deadline_ = now_() + kDesktopStepLimit;
    return *step_deadline_;
  }

  // Whether the session may have a desktop and the desktop module is there to reach it, found
  // out once without loading the module (the child does, and finds the session's desktops in
  // the table of its backends): a session that names no desktop and no display opens nothing,
  // and a missing module is told once.
  bool ModuleReady() {
    if (!ready_) {
      ready_ = false;
      if (SessionMayHaveDesktop()) {
        std::string why;
        module_ = OpenModule(&why);
        if (module_.ok()) {
          ready_ = true;
        } else {
          Notice(why);
        }
      }
    }
    return *ready_;
  }

  // request, for the session's ways, done by the module in a child that has until deadline
  // and passes the bytes both ways: the module's reply, or nullopt when there is none (late:
  // the deadline came first) or it does not read as the reply to request, as when the child
  // dies. A module that does not load or is of another version is told (by the child) and not
  // tried again.
  std::optional<Reply> Ask(Request request, Clock::time_point deadline, bool* late) {
    if (!ModuleReady()) return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = EncodeRequest(request);
    if (!bytes) return std::nullopt;  // a path too long to open
    bool no_module = false;
    std::string no_child;
    const std::optional<std::string> answer = AnswerBefore(
        now_, deadline,
        [&]() -> std::optional<std::string> {
          std::string why;
          const ModuleCall call = LoadModule(module_.get(), &why);
          std::optional<std::string> reply;
          if (call != nullptr) reply = CallModule(call, *bytes, &why);
          if (!reply) Notice(why);
          return reply;
        },
        &no_module, late, &no_child);
    if (!no_child.empty()) {
      // Without a child of its own the step cannot be bounded: the desktop is left for the run.
      Notice("no process could be started for it: " + no_child);
      ready_ = false;
    }
    if (no_module) ready_ = false;
    if (!answer) return std::nullopt;
    std::optional<Reply> reply = DecodeReply(
        std::span(reinterpret_cast<const std::uint8_t*>(answer->data()), answer->size()));
    if (!reply || reply->operation != request.operation) return std::nullopt;
    return reply;
  }

  // The module's reply to request within the step. A step out of time is told once: the calls
  // after it are given up as well.
  std::optional<Reply> Step(Request request) {
    bool late = false;
    std::optional<Reply> reply = Ask(std::move(request), StepDeadline(), &late);
    if (late && !told_late_) {
      told_late_ = true;
      Notice("it did not answer within " + std::to_string(kDesktopStepLimit.count() / 1000) +
             " seconds");
    }
    return reply;
  }

  // Whether one of the session's ways did request within the step.
  bool Answered(Request request) {
    const std::optional<Reply> reply = Step(std::move(request));
    return reply && reply->answered;
  }

  Now now_;
  std::optional<Clock::time_point> step_deadline_;
  bool told_late_ = false;
  std::optional<bool> ready_;
  platform::posix::UniqueFd module_;
};

}  // namespace

std::unique_ptr<Desktop> NewHost() { return NewHost(Clock::now); }

std::unique_ptr<Desktop> NewHost(std::function<std::chrono::steady_clock::time_point()> now) {
  return std::make_unique<Host>(std::move(now));
}

Desktop& Default() {
  static Desktop* desktop = NewHost().release();
  return *desktop;
}

}  // namespace desktops
