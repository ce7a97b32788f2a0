// A file of a test's own written by its ANSI path, as the program's own A functions name it.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace platform::win32::testing {

// Creates or replaces the file at path with bytes; a fatal failure when it cannot.
inline void Put(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(h);
  ASSERT_EQ(put, bytes.size());
}

}  // namespace platform::win32::testing
