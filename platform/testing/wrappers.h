// Wrappers that forward every operation to another implementation (normally the real one).
// Tests derive from them and override what they want to record or refuse.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::testing {

class ProgramLocationWrapper : public ProgramLocation {
 public:
  explicit ProgramLocationWrapper(ProgramLocation& target) : target_(target) {}
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  std::string Folder() override { return target_.Folder(); }

 private:
  ProgramLocation& target_;
};

class ProfileFilesWrapper : public ProfileFiles {
 public:
  explicit ProfileFilesWrapper(ProfileFiles& target) : target_(target) {}
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override {
    return target_.Read(section, key, fallback, file);
  }
  Status Write(std::string_view section, std::string_view key, std::string_view value,
               const std::string& file) override {
    return target_.Write(section, key, value, file);
  }
  Status WriteAll(std::string_view section, std::span<const Entry> entries,
                  const std::string& file) override {
    return target_.WriteAll(section, entries, file);
  }
  void Flush(const std::string& file) override { target_.Flush(file); }
  Status Lock(const std::string& file, std::unique_ptr<Held>* held) override {
    return target_.Lock(file, held);
  }

 private:
  ProfileFiles& target_;
};

class ImageFolderWrapper : public ImageFolder {
 public:
  explicit ImageFolderWrapper(ImageFolder& target) : target_(target) {}
  FolderListing Scan(const std::string& folder, const std::vector<std::string>& patterns,
                     bool with_folders) override {
    return target_.Scan(folder, patterns, with_folders);
  }
  std::string Identity(const std::string& folder) override { return target_.Identity(folder); }

 private:
  ImageFolder& target_;
};

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
    return target_.OpenForReading(path, file);
  }
  Status CreateReplacement(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    return target_.CreateReplacement(path, file);
  }

 private:
  FileSystem& target_;
};

class DesktopWrapper : public Desktop {
 public:
  explicit DesktopWrapper(Desktop& target) : target_(target) {}
  Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) override {
    return target_.OpenSettings(settings);
  }

 private:
  Desktop& target_;
};

class ClockWrapper : public Clock {
 public:
  explicit ClockWrapper(Clock& target) : target_(target) {}
  TimeOfDay Now() override { return target_.Now(); }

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

class ErrorReportWrapper : public ErrorReport {
 public:
  explicit ErrorReportWrapper(ErrorReport& target) : target_(target) {}
  void Show(std::string_view caption, std::string_view text, std::string_view cause) override {
    target_.Show(caption, text, cause);
  }
  void Notice(std::string_view line) override { target_.Notice(line); }

 private:
  ErrorReport& target_;
};

class TextWrapper : public Text {
 public:
  explicit TextWrapper(Text& target) : target_(target) {}
  std::string LowerCase(std::string_view s) override { return target_.LowerCase(s); }

 private:
  Text& target_;
};

// Records the keys written and the flushes; refuses the writes after the first allowed ones.
// A WriteAll is recorded key by key, and one refused part-way stores the keys before the
// refused one, as one Write after another does.
class RefusingProfiles : public ProfileFilesWrapper {
 public:
  using ProfileFilesWrapper::ProfileFilesWrapper;
  Status Write(std::string_view section, std::string_view key, std::string_view value,
               const std::string& file) override {
    writes.emplace_back(key);
    if (writes.size() > allowed) return Status::Error("refused by the test");
    return ProfileFilesWrapper::Write(section, key, value, file);
  }
  Status WriteAll(std::string_view section, std::span<const Entry> entries,
                  const std::string& file) override {
    ++write_alls;
    std::size_t stored = 0;
    while (stored < entries.size() && writes.size() < allowed) {
      writes.emplace_back(entries[stored++].key);
    }
    Status status = ProfileFilesWrapper::WriteAll(section, entries.first(stored), file);
    if (status.ok() && stored < entries.size()) {
      writes.emplace_back(entries[stored].key);
      status = Status::Error("refused by the test");
    }
    return status;
  }
  void Flush(const std::string& file) override {
    ++flushes;
    ProfileFilesWrapper::Flush(file);
  }
  std::size_t allowed = 100;
  std::vector<std::string> writes;
  int write_alls = 0;
  int flushes = 0;
};

// A program folder somewhere else, so that a test can run in a temporary folder.
class FixedFolder : public ProgramLocationWrapper {
 public:
  FixedFolder(ProgramLocation& target, std::string folder)
      : ProgramLocationWrapper(target), folder_(std::move(folder)) {}
  std::string ExecutablePath() override { return folder_ + "solvane"; }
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

// Records each report as "caption|text|cause", and each warning's line.
class RecordingReport : public ErrorReport {
 public:
  void Show(std::string_view caption, std::string_view text, std::string_view cause) override {
    shown.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::string(cause));
  }
  void Notice(std::string_view line) override { notices.emplace_back(line); }
  std::vector<std::string> shown;
  std::vector<std::string> notices;
};

// A clock that always reads the same time, until it is set to another.
class FrozenClock : public Clock {
 public:
  explicit FrozenClock(TimeOfDay time) : time_(time) {}
  void Set(TimeOfDay time) { time_ = time; }
  TimeOfDay Now() override {
    ++reads;
    return time_;
  }
  int reads = 0;

 private:
  TimeOfDay time_;
};

// Records every operation on the desktop settings ("open", "set <name> = <value>", "close")
// and refuses the value writes a test names.
class RecordingDesktop : public DesktopWrapper {
 public:
  explicit RecordingDesktop(Desktop& target) : DesktopWrapper(target) {}
  Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) override {
    std::unique_ptr<DesktopSettings> inner;
    Status s = DesktopWrapper::OpenSettings(&inner);
    log.push_back(s.ok() ? "open" : "open failed: " + s.reason());
    if (s.ok()) *settings = std::make_unique<Recorded>(std::move(inner), *this);
    return s;
  }
  std::vector<std::string> refused;
  std::vector<std::string> log;

 private:
  class Recorded : public DesktopSettings {
   public:
    Recorded(std::unique_ptr<DesktopSettings> inner, RecordingDesktop& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    ~Recorded() override { owner_.log.push_back("close"); }
    Status SetText(std::string_view name, std::string_view value) override {
      owner_.log.push_back("set " + std::string(name) + " = " + std::string(value));
      if (Refused(name)) return Status::Error("refused by the test");
      return inner_->SetText(name, value);
    }
    // Logged value by value; the values before a refused one are set, all in one call.
    Status SetTexts(std::span<const NamedText> values, std::size_t* refused) override {
      std::size_t allowed = 0;
      for (; allowed < values.size(); ++allowed) {
        const NamedText& v = values[allowed];
        owner_.log.push_back("set " + std::string(v.name) + " = " + std::string(v.value));
        if (Refused(v.name)) break;
      }
      Status status = inner_->SetTexts(values.first(allowed), refused);
      if (status.ok() && allowed < values.size()) {
        *refused = allowed;
        status = Status::Error("refused by the test");
      }
      return status;
    }

   private:
    bool Refused(std::string_view name) const {
      for (const auto& r : owner_.refused) {
        if (r == name) return true;
      }
      return false;
    }
    std::unique_ptr<DesktopSettings> inner_;
    RecordingDesktop& owner_;
  };
};

}  // namespace platform::testing
