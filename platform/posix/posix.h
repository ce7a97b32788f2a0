// The POSIX implementations of the platform operations.
#pragma once

#include "platform/platform.h"

namespace platform::posix {

class PosixExecutablePath : public ExecutablePath {
 public:
  std::string Path() override;
  std::string Folder() override;
};

class PosixProfileFiles : public ProfileFiles {
 public:
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override;
  bool Write(std::string_view section, std::string_view key, std::string_view value,
             const std::string& file) override;
  bool Flush(const std::string& file) override;
};

class PosixDirectorySearch : public DirectorySearch {
 public:
  std::unique_ptr<Search> FindFirst(const std::string& search_text, FindData& first) override;
};

class PosixFiles : public Files {
 public:
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateReplacement(const std::string& path) override;
};

class PosixRegistry : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenCurrentUserKey(std::string_view sub_key,
                                                  std::uint32_t access) override;
};

class PosixSystemParameters : public SystemParameters {
 public:
  bool Info(unsigned action, unsigned param, const std::string& text, unsigned flags) override;
};

class PosixClock : public Clock {
 public:
  SystemTime Now() override;
};

class PosixDisplay : public Display {
 public:
  int BitsPerPixel() override;
};

class PosixMessageBox : public MessageBox {
 public:
  void Show(const std::string& text, const std::string& caption) override;
};

class PosixProcess : public Process {
 public:
  [[noreturn]] void Exit(int code) override;
};

class PosixText : public Text {
 public:
  std::string LowerCase(std::string_view s) override;
};

}  // namespace platform::posix
