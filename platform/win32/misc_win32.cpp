// The small Win32 operations: clock, display depth, error box, process exit, lower case, the
// system's words for an error, memory given back, and the image offset of a code address.
#include <windows.h>

#include "platform/win32/win32.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the linker's symbol for the image's first byte

namespace platform {

std::uint32_t ImageOffset(const void* code_address) {
  auto base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code_address) - base);
}

void DiscardMemory(void* data, std::size_t size) {
  static const std::uintptr_t page = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::uintptr_t>(info.dwPageSize);
  }();
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (first >= last) return;
  // Decommitted pages lose their frames; committed again at once, they read as zeros when next
  // touched, and the range stays usable by whoever owns it.
  void* pages = reinterpret_cast<void*>(first);
  if (VirtualFree(pages, last - first, MEM_DECOMMIT)) {
    VirtualAlloc(pages, last - first, MEM_COMMIT, PAGE_READWRITE);
  }
}

namespace win32 {

namespace {

class Win32Clock : public Clock {
 public:
  TimeOfDay Now() override {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
  }
};

class Win32Display : public Display {
 public:
  int BitsPerPixel() override {
    HDC screen = GetDC(nullptr);
    int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return bits;
  }
};

class Win32ErrorReport : public ErrorReport {
 public:
  // The box shows what it always showed: the cause stays out of it.
  void Show(std::string_view caption, std::string_view text, std::string_view) override {
    MessageBoxA(nullptr, std::string(text).c_str(), std::string(caption).c_str(), MB_OK);
  }
};

class Win32Process : public Process {
 public:
  [[noreturn]] void Exit(int code) override { ExitProcess(static_cast<UINT>(code)); }
};

class Win32Text : public Text {
 public:
  std::string LowerCase(std::string_view s) override {
    std::string out(s);
    if (!out.empty()) CharLowerBuffA(out.data(), static_cast<DWORD>(out.size()));
    return out;
  }
};

}  // namespace

std::unique_ptr<Clock> MakeClock() { return std::make_unique<Win32Clock>(); }
std::unique_ptr<Display> MakeDisplay() { return std::make_unique<Win32Display>(); }
std::unique_ptr<ErrorReport> MakeErrorReport() { return std::make_unique<Win32ErrorReport>(); }
std::unique_ptr<Process> MakeProcess() { return std::make_unique<Win32Process>(); }
std::unique_ptr<Text> MakeText() { return std::make_unique<Win32Text>(); }

std::string ErrorReason(std::uint32_t error) {
  char buffer[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, buffer, sizeof buffer, nullptr);
  std::string reason(buffer, n);
  // The system's messages end in a line break.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "error " + std::to_string(error);
  return reason;
}

Status ErrorStatus(std::uint32_t error) { return Status::Error(ErrorReason(error)); }

Status LastError() { return ErrorStatus(GetLastError()); }

}  // namespace win32
}  // namespace platform
