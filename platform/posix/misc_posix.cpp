// The small POSIX operations: executable path, clock, message box, process exit, lower case.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/posix/posix.h"

extern "C" char __executable_start;  // set by the linker at the image's first byte

namespace platform {

std::uint32_t ImageOffset(const void* code_address) {
  auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_address) - base);
}

void DiscardMemory(void* data, std::size_t size) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace posix {

std::string PosixExecutablePath::Path() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string PosixExecutablePath::Folder() {
  std::string path = Path();
  return path.substr(0, path.rfind('/') + 1);
}

SystemTime PosixClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  long day_ms = static_cast<long>(now.tv_sec % 86400) * 1000 + now.tv_nsec / 1000000;
  return SystemTime{static_cast<int>(day_ms / 3600000), static_cast<int>(day_ms / 60000 % 60),
                    static_cast<int>(day_ms / 1000 % 60), static_cast<int>(day_ms % 1000)};
}

void PosixMessageBox::Show(const std::string& text, const std::string& caption) {
  // No desktop dialog: the report goes to standard error, and nothing waits for a reader.
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

void PosixProcess::Exit(int code) { std::exit(code); }

std::string PosixText::LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace posix
}  // namespace platform
