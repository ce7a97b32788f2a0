// Profile files through the system's own profile functions.
#include <windows.h>

#include "platform/win32/win32.h"

namespace platform::win32 {

std::string Win32ProfileFiles::Read(std::string_view section, std::string_view key,
                                    std::string_view fallback, const std::string& file) {
  char buffer[kMaxValue + 1];
  DWORD n =
      GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                               std::string(fallback).c_str(), buffer, sizeof buffer, file.c_str());
  if (n > kMaxValue) n = kMaxValue;
  return std::string(buffer, n);
}

bool Win32ProfileFiles::Write(std::string_view section, std::string_view key,
                              std::string_view value, const std::string& file) {
  // An empty value goes as "": a null pointer would delete the key.
  return WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                    std::string(value).c_str(), file.c_str()) != FALSE;
}

bool Win32ProfileFiles::Flush(const std::string& file) {
  return WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()) != FALSE;
}

}  // namespace platform::win32
