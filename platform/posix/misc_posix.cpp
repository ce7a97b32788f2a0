// The small POSIX operations: program location, clock, error report, process exit, lower
// case.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "formats/ascii.h"
#include "platform/posix/paths.h"
#include "platform/posix/posix.h"

namespace platform {

namespace posix {

namespace {

class PosixProgramLocation : public ProgramLocation {
 public:
  std::string ExecutablePath() override {
    std::vector<char> buffer(4096);
    for (;;) {
      // readlink cuts a long path without an error and adds no closing zero. A result that fills
      // the buffer may have been cut, so it is read again with twice the room; a shorter one is
      // whole, and n is its length.
      ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
      if (n < 0) return {};
      if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
      buffer.resize(buffer.size() * 2);
    }
  }
  // The result ends in '/'; when the link cannot be read, the empty path gives an empty folder.
  std::string Folder() override { return FolderOf(ExecutablePath()); }
};

class PosixClock : public Clock {
 public:
  TimeOfDay Now() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds since midnight UTC, at most 86399999, which a 32-bit long can hold. 3723
    // seconds and 45 ms past midnight give 3723045, which splits into 1 hour, 2 minutes, 3 seconds
    // and 45 ms.
    long day_ms = static_cast<long>(now.tv_sec % 86400) * 1000 + now.tv_nsec / 1000000;
    return TimeOfDay{static_cast<int>(day_ms / 3600000), static_cast<int>(day_ms / 60000 % 60),
                     static_cast<int>(day_ms / 1000 % 60), static_cast<int>(day_ms % 1000)};
  }
};

class PosixErrorReport : public ErrorReport {
 public:
  // No desktop dialog: the report goes to standard error, and nothing waits for a reader.
  void Show(std::string_view caption, std::string_view text, std::string_view cause) override {
    // The whole report is put together first and handed over in one fwrite; an empty cause adds no
    // blank line.
    std::string report = std::string(caption) + ": " + std::string(text) + "\n";
    if (!cause.empty()) report += std::string(cause) + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
  }
  void Notice(std::string_view line) override {
    const std::string text = "solvane: " + std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
};

class PosixProcess : public Process {
 public:
  // std::exit runs the atexit functions and static destructors, but not the destructors of locals
  // still on the stack.
  [[noreturn]] void Exit(int code) override { std::exit(code); }
};

class PosixText : public Text {
 public:
  std::string LowerCase(std::string_view s) override { return formats::AsciiLower(s); }
};

}  // namespace

std::unique_ptr<ProgramLocation> NewProgramLocation() {
  return std::make_unique<PosixProgramLocation>();
}
std::unique_ptr<Clock> NewClock() { return std::make_unique<PosixClock>(); }
std::unique_ptr<ErrorReport> NewErrorReport() { return std::make_unique<PosixErrorReport>(); }
std::unique_ptr<Process> NewProcess() { return std::make_unique<PosixProcess>(); }
std::unique_ptr<Text> NewText() { return std::make_unique<PosixText>(); }

}  // namespace posix
}  // namespace platform
