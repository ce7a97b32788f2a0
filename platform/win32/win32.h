// The Win32 implementations of the platform operations. <windows.h> stays out of this header:
// its macros (MessageBox, FormatMessage, ...) would rename the platform's own classes.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform::win32 {

class Win32ExecutablePath : public ExecutablePath {
 public:
  std::string Path() override;
  std::string Folder() override;
};

// The folder part of path: cut after its last "\" or ":" that is a character of its own, not
// the second byte of a double-byte character (is_lead_byte tells the code page's lead bytes).
std::string ExecutableFolder(std::string_view path, bool (*is_lead_byte)(unsigned char));

class Win32ProfileFiles : public ProfileFiles {
 public:
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override;
  bool Write(std::string_view section, std::string_view key, std::string_view value,
             const std::string& file) override;
  bool Flush(const std::string& file) override;
};

class Win32DirectorySearch : public DirectorySearch {
 public:
  std::unique_ptr<Search> FindFirst(const std::string& search_text, FindData& first) override;
};

class Win32Files : public Files {
 public:
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateReplacement(const std::string& path) override;
};

class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenCurrentUserKey(std::string_view sub_key,
                                                  std::uint32_t access) override;
};

class Win32SystemParameters : public SystemParameters {
 public:
  bool Info(unsigned action, unsigned param, const std::string& text, unsigned flags) override;
};

class Win32Clock : public Clock {
 public:
  SystemTime Now() override;
};

class Win32Display : public Display {
 public:
  int BitsPerPixel() override;
};

class Win32MessageBox : public MessageBox {
 public:
  void Show(const std::string& text, const std::string& caption) override;
};

class Win32Process : public Process {
 public:
  [[noreturn]] void Exit(int code) override;
};

class Win32Text : public Text {
 public:
  std::string LowerCase(std::string_view s) override;
};

}  // namespace platform::win32
