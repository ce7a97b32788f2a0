// A whole file read by its ANSI path, as the program's own A functions name it.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32::testing {

// The file's bytes, or "<missing>" when it cannot be opened (so that a test tells an absent
// file from an empty one).
inline std::string Slurp(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  CloseHandle(h);
  return out;
}

}  // namespace platform::win32::testing
