// The small Win32 operations: clock, display depth, error box, process exit, lower case, the
// system's words for an error.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform {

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
  void Notice(std::string_view) override {}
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

// The codes the program tells apart, from the system's error numbers.
Status::Code CodeOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status::Code::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Status::Code::kPermission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Status::Code::kNoSpace;
    case ERROR_FILENAME_EXCED_RANGE:
      return Status::Code::kNameTooLong;
    default:
      return Status::Code::kOther;
  }
}

Status ErrorStatus(std::uint32_t error) { return Status::Error(CodeOf(error), ErrorReason(error)); }

Status LastError() { return ErrorStatus(GetLastError()); }

}  // namespace win32
}  // namespace platform
