// The desktop on POSIX: its settings in the user's registry store, and the wallpaper in the
// running desktop's own settings and on its screen, reached in the way that desktop answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/desktops.h"
#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

// Open settings: every write goes to the store file at once (there is nothing to flush or
// close), so another process sees each value as soon as it is set.
class StoreSettings : public DesktopSettings {
 public:
  explicit StoreSettings(std::string path) : store_(std::move(path)) {}
  Status SetText(std::string_view name, std::string_view value) override {
    const NamedText text{name, value};
    std::size_t refused = 0;
    return SetTexts(std::span(&text, 1), &refused);
  }

  // All the values in one replacement of the store, which reaches the disk once; a refusal
  // sets none of them and names the first.
  Status SetTexts(std::span<const NamedText> values, std::size_t* refused) override {
    // C strings: the text's bytes and the NUL after them.
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<RegistryStore::Item> items;
    data.reserve(values.size());
    for (const NamedText& v : values) {
      data.emplace_back(v.value.begin(), v.value.end());
      data.back().push_back(0);
      items.push_back({v.name, formats::regtext::kTypeText, data.back()});
    }
    *refused = 0;
    return store_.Write(kDesktopKey, items);
  }

 private:
  RegistryStore store_;
};

using Clock = std::chrono::steady_clock;

// The whole desktop step of a run, recording and showing together: a desktop service that
// answers slowly, a stalled X server or compositor cannot hold a run longer.
constexpr std::chrono::milliseconds kDesktopStepLimit{5000};

// call() in a child process that is killed when it has not ended by the deadline: its waits
// (D-Bus, X, sway's socket) are the libraries', some without any limit. Its result, or false
// when it was killed or could not say. Where no child can be made, call() runs here.
template <typename Call>
bool CallBefore(Clock::time_point deadline, Call call) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return call();
  UniqueFd reading(ends[0]), writing(ends[1]);
  const pid_t child = fork();
  if (child < 0) return call();
  if (child == 0) {
    reading.reset();
    const char answer = call() ? '1' : '0';
    ssize_t written = write(writing.get(), &answer, 1);
    _exit(written == 1 ? 0 : 1);  // nothing of the parent's to clean up or flush
  }
  writing.reset();
  char answer = '0';
  bool ended = false;
  for (;;) {
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{reading.get(), POLLIN, 0};
    const int n = poll(&p, 1, wait.count() > 0 ? static_cast<int>(wait.count()) : 0);
    if (n < 0 && errno == EINTR) continue;
    ended = n > 0 && read(reading.get(), &answer, 1) == 1;
    break;
  }
  if (!ended) kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return ended && answer == '1';
}

class PosixDesktop : public Desktop {
 public:
  // Whether the settings can be written shows when a value is written, from the permission
  // bits of the store file and its folder.
  Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) override {
    std::string path = RegistryStorePath();
    if (path.empty()) return Status::Error("no home folder to keep the registry store in");
    if (Status found = RegistryStore(path).FindKey(kDesktopKey); !found.ok()) return found;
    *settings = std::make_unique<StoreSettings>(std::move(path));
    return Status();
  }

  bool RecordWallpaper(const std::string& path, Placement placement) override {
    if (path.empty()) return false;
    return CallBefore(StepDeadline(), [&] {
      return FirstThatAnswers([&](desktops::Way& way) { return way.Record(path, placement); });
    });
  }

  bool ShowWallpaper(const std::string& path, Placement placement) override {
    if (path.empty()) return false;
    return CallBefore(StepDeadline(), [&] {
      return FirstThatAnswers([&](desktops::Way& way) { return way.Show(path, placement); });
    });
  }

 private:
  // The step starts with its first call.
  Clock::time_point StepDeadline() {
    if (!step_deadline_) step_deadline_ = Clock::now() + kDesktopStepLimit;
    return *step_deadline_;
  }

  // The ways that apply to this session, in order, until one of them answers.
  template <typename Call>
  static bool FirstThatAnswers(Call call) {
    for (desktops::Kind kind : desktops::Detect(std::getenv)) {
      if (std::unique_ptr<desktops::Way> way = desktops::Make(kind); way && call(*way)) return true;
    }
    return false;
  }

  std::optional<Clock::time_point> step_deadline_;
};

}  // namespace

std::unique_ptr<Desktop> NewDesktop() { return std::make_unique<PosixDesktop>(); }

}  // namespace platform::posix
