// Settings files through the system's own profile functions.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform::win32 {

namespace {

class Win32ProfileFiles : public ProfileFiles {
 public:
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override {
    char buffer[kMaxValue + 1];
    DWORD n = GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                       std::string(fallback).c_str(), buffer, sizeof buffer,
                                       file.c_str());
    if (n > kMaxValue) n = kMaxValue;
    return std::string(buffer, n);
  }

  Status Write(std::string_view section, std::string_view key, std::string_view value,
               const std::string& file) override {
    // An empty value goes as "": a null pointer would delete the key.
    if (!WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                    std::string(value).c_str(), file.c_str())) {
      return LastError();
    }
    return Status();
  }

  void Flush(const std::string& file) override {
    // Wine answers FALSE to this form; nothing depends on the answer.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  }
};

}  // namespace

std::unique_ptr<ProfileFiles> MakeProfileFiles() { return std::make_unique<Win32ProfileFiles>(); }

}  // namespace platform::win32
