// Wrappers that forward every operation to another implementation (normally the real one).
// Tests derive from them and override what they want to record or refuse.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::testing {

class ExecutablePathWrapper : public ExecutablePath {
 public:
  explicit ExecutablePathWrapper(ExecutablePath& target) : target_(target) {}
  std::string Path() override { return target_.Path(); }
  std::string Folder() override { return target_.Folder(); }

 private:
  ExecutablePath& target_;
};

class ProfileFilesWrapper : public ProfileFiles {
 public:
  explicit ProfileFilesWrapper(ProfileFiles& target) : target_(target) {}
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override {
    return target_.Read(section, key, fallback, file);
  }
  bool Write(std::string_view section, std::string_view key, std::string_view value,
             const std::string& file) override {
    return target_.Write(section, key, value, file);
  }
  bool Flush(const std::string& file) override { return target_.Flush(file); }

 private:
  ProfileFiles& target_;
};

class DirectorySearchWrapper : public DirectorySearch {
 public:
  explicit DirectorySearchWrapper(DirectorySearch& target) : target_(target) {}
  std::unique_ptr<Search> FindFirst(const std::string& search_text, FindData& first) override {
    return target_.FindFirst(search_text, first);
  }

 private:
  DirectorySearch& target_;
};

class FilesWrapper : public Files {
 public:
  explicit FilesWrapper(Files& target) : target_(target) {}
  std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override {
    return target_.OpenForReading(path);
  }
  std::unique_ptr<WritableFile> CreateReplacement(const std::string& path) override {
    return target_.CreateReplacement(path);
  }

 private:
  Files& target_;
};

class RegistryWrapper : public Registry {
 public:
  explicit RegistryWrapper(Registry& target) : target_(target) {}
  std::unique_ptr<RegistryKey> OpenCurrentUserKey(std::string_view sub_key,
                                                  std::uint32_t access) override {
    return target_.OpenCurrentUserKey(sub_key, access);
  }

 private:
  Registry& target_;
};

class SystemParametersWrapper : public SystemParameters {
 public:
  explicit SystemParametersWrapper(SystemParameters& target) : target_(target) {}
  bool Info(unsigned action, unsigned param, const std::string& text, unsigned flags) override {
    return target_.Info(action, param, text, flags);
  }

 private:
  SystemParameters& target_;
};

class ClockWrapper : public Clock {
 public:
  explicit ClockWrapper(Clock& target) : target_(target) {}
  SystemTime Now() override { return target_.Now(); }

 private:
  Clock& target_;
};

class DisplayWrapper : public Display {
 public:
  explicit DisplayWrapper(Display& target) : target_(target) {}
  int BitsPerPixel() override { return target_.BitsPerPixel(); }

 private:
  Display& target_;
};

class MessageBoxWrapper : public MessageBox {
 public:
  explicit MessageBoxWrapper(MessageBox& target) : target_(target) {}
  void Show(const std::string& text, const std::string& caption) override {
    target_.Show(text, caption);
  }

 private:
  MessageBox& target_;
};

class TextWrapper : public Text {
 public:
  explicit TextWrapper(Text& target) : target_(target) {}
  std::string LowerCase(std::string_view s) override { return target_.LowerCase(s); }

 private:
  Text& target_;
};

// An executable folder somewhere else, so that a test can run in a temporary folder.
class FixedFolder : public ExecutablePathWrapper {
 public:
  FixedFolder(ExecutablePath& target, std::string folder)
      : ExecutablePathWrapper(target), folder_(std::move(folder)) {}
  std::string Path() override { return folder_ + "solvane"; }
  std::string Folder() override { return folder_; }

 private:
  std::string folder_;
};

// Thrown by ThrowingProcess in place of ending the process, so a test sees the exit code.
struct ExitCalled {
  int code;
};

class ThrowingProcess : public Process {
 public:
  [[noreturn]] void Exit(int code) override { throw ExitCalled{code}; }
};

// Records each box as "caption|text".
class RecordingBox : public MessageBox {
 public:
  void Show(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + "|" + text);
  }
  std::vector<std::string> shown;
};

// A clock that always reads the same time.
class FrozenClock : public Clock {
 public:
  explicit FrozenClock(SystemTime time) : time_(time) {}
  SystemTime Now() override {
    ++reads;
    return time_;
  }
  int reads = 0;

 private:
  SystemTime time_;
};

}  // namespace platform::testing
