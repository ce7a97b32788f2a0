#include "platform/memory/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "formats/ascii.h"
#include "formats/ini_text.h"
#include "formats/name_pattern.h"

namespace platform::memory {

namespace {

std::string FolderOf(const std::string& path) {
  const std::string::size_type cut = path.rfind(kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A folder named with or without its trailing separators.
std::string WithoutTrailingSeparators(std::string folder) {
  while (folder.size() > 1 && folder.back() == kPathSeparator) folder.pop_back();
  return folder;
}

// The desktop value of name, its ASCII case ignored as the registry does.
template <typename Values>
auto FindValue(Values& values, std::string_view name) {
  return std::find_if(values.begin(), values.end(), [name](const auto& entry) {
    return formats::AsciiEqualsIgnoringCase(entry.first, name);
  });
}

}  // namespace

struct MemoryPlatform::Impl {
  Impl(MemoryPlatform& m, TimeOfDay time)
      : program(m), profiles(m), images(m), files(m), desktop(m), clock(time), display(m) {}

  struct Program : ProgramLocation {
    explicit Program(MemoryPlatform& owner) : m(owner) {}
    std::string ExecutablePath() override { return m.folder_ + "solvane.exe"; }
    std::string Folder() override { return m.folder_; }
    MemoryPlatform& m;
  } program;

  struct Profiles : ProfileFiles {
    explicit Profiles(MemoryPlatform& owner) : m(owner) {}
    std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                     const std::string& file) override {
      std::optional<std::string> value;
      if (auto text = m.File(file)) value = formats::ini::Find(*text, section, key);
      std::string result = value ? std::move(*value) : std::string(fallback);
      if (auto nul = result.find('\0'); nul != std::string::npos) result.resize(nul);
      if (result.size() > kMaxValue) result.resize(kMaxValue);
      return result;
    }
    Status Write(std::string_view section, std::string_view key, std::string_view value,
                 const std::string& file) override {
      if (Status s = m.Writable(file); !s.ok()) return s;
      m.files_[file] = formats::ini::Set(m.File(file).value_or(""), section, key, value);
      return Status();
    }
    void Flush(const std::string&) override {}
    Status Lock(const std::string&, std::unique_ptr<Held>* held) override {
      *held = std::make_unique<Held>();  // one process: nobody to take turns with
      return Status();
    }
    MemoryPlatform& m;
  } profiles;

  struct Images : ImageFolder {
    explicit Images(MemoryPlatform& owner) : m(owner) {}
    FolderListing Scan(const std::string& folder, const std::vector<std::string>& patterns,
                       bool with_folders) override {
      FolderListing listing;
      listing.files.resize(patterns.size());
      const std::string dir = WithoutTrailingSeparators(folder);
      if (!m.folders_.contains(dir)) return listing;
      for (std::size_t i = 0; i < patterns.size(); ++i) {
        for (const auto& [path, bytes] : m.files_) {
          if (FolderOf(path) != dir || m.hidden_.contains(path)) continue;
          std::string name = path.substr(dir.size() + 1);
          if (formats::MatchesPattern(name, patterns[i])) listing.files[i].push_back(name);
        }
      }
      if (with_folders) {
        for (const std::string& sub : m.folders_) {
          if (FolderOf(sub) == dir && sub != dir && !m.hidden_.contains(sub)) {
            listing.folders.push_back(sub.substr(dir.size() + 1));
          }
        }
      }
      return listing;  // byte order, as the map and the set keep it
    }
    std::string Identity(const std::string& folder) override {
      const std::string dir = WithoutTrailingSeparators(folder);
      return m.folders_.contains(dir) ? dir : std::string();  // no links: one name each
    }
    MemoryPlatform& m;
  } images;

  class Reader : public ReadableFile {
   public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() override { return bytes_.size(); }
    std::size_t Read(void* buffer, std::size_t n) override {
      const std::size_t k = std::min(n, bytes_.size() - at_);
      if (k != 0) std::memcpy(buffer, bytes_.data() + at_, k);
      at_ += k;
      return k;
    }

   private:
    std::string bytes_;
    std::size_t at_ = 0;
  };

  class Writer : public WritableFile {
   public:
    Writer(MemoryPlatform& m, std::string path) : m_(m), path_(std::move(path)) {}
    Status Write(const void* data, std::size_t n) override {
      if (committed_) return Status::Error("already committed");
      if (bytes_.size() < next_ + n) bytes_.resize(next_ + n);
      bytes_.replace(next_, n, static_cast<const char*>(data), n);
      next_ += n;
      return Status();
    }
    Status SetSize(std::uint64_t size) override {
      if (committed_) return Status::Error("already committed");
      bytes_.resize(static_cast<std::size_t>(size));
      return Status();
    }
    // Strict where a disk file would grow: a piece must fit the size set.
    Status WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
      if (committed_) return Status::Error("already committed");
      if (offset > bytes_.size() || n > bytes_.size() - offset) {
        return Status::Error("write beyond the size set");
      }
      bytes_.replace(static_cast<std::size_t>(offset), n, static_cast<const char*>(data), n);
      return Status();
    }
    Status Commit() override {
      if (committed_) return Status::Error("already committed");
      if (Status s = m_.Writable(path_); !s.ok()) return s;
      m_.files_[path_] = std::move(bytes_);
      committed_ = true;
      return Status();
    }

   private:
    MemoryPlatform& m_;
    std::string path_;
    std::string bytes_;
    std::size_t next_ = 0;  // where the next Write goes
    bool committed_ = false;
  };

  struct Files : FileSystem {
    explicit Files(MemoryPlatform& owner) : m(owner) {}
    Status OpenForReading(const std::string& path, std::unique_ptr<ReadableFile>* file) override {
      auto bytes = m.File(path);
      if (!bytes) return Status::Error(Status::Code::kNotFound, "No such file");
      *file = std::make_unique<Reader>(std::move(*bytes));
      return Status();
    }
    Status CreateReplacement(const std::string& path,
                             std::unique_ptr<WritableFile>* file) override {
      if (Status s = m.Writable(path); !s.ok()) return s;
      *file = std::make_unique<Writer>(m, path);
      return Status();
    }
    MemoryPlatform& m;
  } files;

  class Settings : public DesktopSettings {
   public:
    explicit Settings(MemoryPlatform& m) : m_(m) {}
    Status SetText(std::string_view name, std::string_view value) override {
      m_.desktop_log_.push_back("set " + std::string(name) + "=" + std::string(value));
      if (!m_.desktop_key_) return Status::Error("the key is gone");
      if (auto it = FindValue(m_.desktop_values_, name); it != m_.desktop_values_.end()) {
        it->second = value;
      } else {
        m_.desktop_values_.emplace(name, value);
      }
      return Status();
    }

   private:
    MemoryPlatform& m_;
  };

  struct TheDesktop : Desktop {
    explicit TheDesktop(MemoryPlatform& owner) : m(owner) {}
    Status OpenSettings(std::unique_ptr<DesktopSettings>* settings) override {
      m.desktop_log_.push_back(m.desktop_key_ ? "open" : "open failed");
      if (!m.desktop_key_) return Status::Error("no desktop key");
      *settings = std::make_unique<Settings>(m);
      return Status();
    }
    MemoryPlatform& m;
  } desktop;

  testing::FrozenClock clock;

  struct FixedDisplay : Display {
    explicit FixedDisplay(MemoryPlatform& owner) : m(owner) {}
    int BitsPerPixel() override { return m.display_bits_; }
    MemoryPlatform& m;
  } display;

  testing::RecordingReport error_report;
  testing::ThrowingProcess process;

  struct AsciiText : Text {
    std::string LowerCase(std::string_view s) override { return formats::AsciiLower(s); }
  } text;
};

Platform MemoryPlatform::Wire(Impl& i) {
  return Platform{i.program, i.profiles, i.images,       i.files,   i.desktop,
                  i.clock,   i.display,  i.error_report, i.process, i.text};
}

MemoryPlatform::MemoryPlatform(std::string folder, TimeOfDay time)
    : folder_(std::move(folder)),
      impl_(std::make_unique<Impl>(*this, time)),
      platform_(Wire(*impl_)) {
  AddFolder(folder_);
}

MemoryPlatform::~MemoryPlatform() = default;

void MemoryPlatform::AddFolder(const std::string& path) {
  std::string dir = WithoutTrailingSeparators(path);
  while (!dir.empty() && folders_.insert(dir).second) dir = FolderOf(dir);
}

void MemoryPlatform::AddFile(const std::string& path, std::string bytes) {
  AddFolder(FolderOf(path));
  files_[path] = std::move(bytes);
}

std::optional<std::string> MemoryPlatform::File(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void MemoryPlatform::RemoveFile(const std::string& path) { files_.erase(path); }

void MemoryPlatform::SetReadOnly(const std::string& path, bool read_only) {
  const std::string p = WithoutTrailingSeparators(path);
  if (read_only) {
    read_only_.insert(p);
  } else {
    read_only_.erase(p);
  }
}

void MemoryPlatform::AddHiddenEntry(const std::string& path) {
  AddFile(path, "");
  hidden_.insert(path);
}

void MemoryPlatform::AddHiddenFolder(const std::string& path) {
  AddFolder(path);
  hidden_.insert(WithoutTrailingSeparators(path));
}

std::vector<std::string> MemoryPlatform::Files() const {
  std::vector<std::string> paths;
  for (const auto& entry : files_) paths.push_back(entry.first);
  return paths;
}

std::optional<std::string> MemoryPlatform::DesktopValue(const std::string& name) const {
  auto it = FindValue(desktop_values_, name);
  if (it == desktop_values_.end()) return std::nullopt;
  return it->second;
}

void MemoryPlatform::SetTime(TimeOfDay time) { impl_->clock.Set(time); }

int MemoryPlatform::clock_reads() const { return impl_->clock.reads; }

const std::vector<std::string>& MemoryPlatform::reports() const {
  return impl_->error_report.shown;
}

const std::vector<std::string>& MemoryPlatform::notices() const {
  return impl_->error_report.notices;
}

Status MemoryPlatform::Writable(const std::string& path) const {
  const std::string folder = FolderOf(path);
  if (!folders_.contains(folder)) return Status::Error(Status::Code::kNotFound, "No such folder");
  if (read_only_.contains(folder)) {
    return Status::Error(Status::Code::kPermission, "Read-only folder");
  }
  if (read_only_.contains(path)) return Status::Error(Status::Code::kPermission, "Read-only file");
  if (folders_.contains(path)) return Status::Error("Is a folder");
  return Status();
}

}  // namespace platform::memory
