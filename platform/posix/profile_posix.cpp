// Profile files on POSIX: the whole file is read for every call and every write replaces the
// file atomically, so a failed write never leaves a half-written settings file behind, and
// writers take turns, so that none loses another's value.
#include <optional>
#include <span>

#include "formats/ini_text.h"
#include "platform/posix/paths.h"
#include "platform/posix/posix.h"
#include "platform/posix/read_whole.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

// What a 2048-byte buffer of C text can hold.
std::string AsCText(std::string value) {
  if (auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
  if (value.size() > ProfileFiles::kMaxValue) value.resize(ProfileFiles::kMaxValue);
  return value;
}

class PosixProfileFiles : public ProfileFiles {
 public:
  std::string Read(std::string_view section, std::string_view key, std::string_view fallback,
                   const std::string& file) override {
    std::string text;
    std::optional<std::string> value;
    if (ReadWhole(file, text).ok()) value = formats::ini::Find(text, section, key);
    return AsCText(value ? std::move(*value) : std::string(fallback));
  }

  Status Write(std::string_view section, std::string_view key, std::string_view value,
               const std::string& file) override {
    const Entry entry{key, value};
    return WriteAll(section, std::span(&entry, 1), file);
  }

  // All the values in one replacement: the file ends as one write after another would leave
  // it, and reaches the disk once.
  Status WriteAll(std::string_view section, std::span<const Entry> entries,
                  const std::string& file) override {
    // Runs at the same time take turns, so that none replaces the file with one that lacks
    // another's value; a run that waits too long fails rather than hang.
    FileLock lock(file);
    if (!lock.status().ok()) {
      return Status::Error("the folder " + OpenableFolderOf(file) + " is " +
                           lock.status().reason());
    }
    std::string text;
    // A file that exists but cannot be read is never replaced by one holding less.
    if (Status read = ReadWhole(file, text); !read.ok() && read.code() != Status::Code::kNotFound) {
      return read;
    }
    for (const Entry& entry : entries) {
      text = formats::ini::Set(text, section, entry.key, entry.value);
    }
    return ReplaceFile(file, text);
  }

  void Flush(const std::string&) override {}  // every write has already reached the file

  Status Lock(const std::string& file, std::unique_ptr<Held>* held) override {
    struct Locked : Held {
      explicit Locked(const std::string& file) : lock(file) {}
      FileLock lock;
    };
    auto locked = std::make_unique<Locked>(file);
    if (!locked->lock.status().ok()) {
      return Status::Error("the folder " + OpenableFolderOf(file) + " is " +
                           locked->lock.status().reason());
    }
    if (locked->lock.foreign()) {
      return Status::Error(Status::Code::kPermission,
                           file + std::string(FileLock::kLockFileSuffix) +
                               " is another user's file, which any run might hold");
    }
    *held = std::move(locked);
    return Status();
  }
};

}  // namespace

std::unique_ptr<ProfileFiles> NewProfileFiles() { return std::make_unique<PosixProfileFiles>(); }

}  // namespace platform::posix
