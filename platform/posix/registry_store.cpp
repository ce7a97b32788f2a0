/*
 * Locates the user's registry text file and changes values in it by rewriting the whole file. An
 * object keeps only the path: FindKey and Write each load the content anew, so they see what other
 * processes have stored. Write makes the folder, takes the lock, loads, sets the items in memory
 * and then replaces the file. Loading before the lock was held would let one writer undo another's
 * values.
 */
#include "platform/posix/registry_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/paths.h"
#include "platform/posix/posix_error.h"
#include "platform/posix/read_whole.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

namespace regtext = formats::regtext;

// Creates the missing folders of folder (which ends in its separator), private to the user as
// the base directory rules ask.
void MakeFolders(const std::string& folder) {
  for (std::size_t cut = folder.find('/', 1); cut != std::string::npos;
       cut = folder.find('/', cut + 1)) {
    // For "/a/b/" this makes "/a", then "/a/b". Results are ignored, since existing folders fail
    // here as well; Write checks afterwards that the folder is there.
    mkdir(folder.substr(0, cut).c_str(), 0700);
  }
}

std::string AbsoluteOrEmpty(const char* path) {
  return path != nullptr && path[0] == '/' ? std::string(path) : std::string();
}

std::string HomeFolder() {
  std::string home = AbsoluteOrEmpty(std::getenv("HOME"));
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    // pw_dir points into buffer, so it is copied before buffer goes away.
    return AbsoluteOrEmpty(found->pw_dir);
  }
  return {};
}

bool IsKeyPath(std::string_view sub_key) {
  if (sub_key.ends_with('\\')) sub_key.remove_suffix(1);
  // The empty path, or a lone "\", means the root itself.
  if (sub_key.empty()) return true;
  if (sub_key.front() == '\\') return false;
  return sub_key.find("\\\\") == std::string_view::npos;
}

}  // namespace

std::string RegistryStorePath() {
  // Relative or empty values do not count, as the base directory rules say.
  std::string base = AbsoluteOrEmpty(std::getenv("XDG_CONFIG_HOME"));
  if (base.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/solvane/registry.reg";
}

Status RegistryStore::Refused(std::string_view what) const {
  return Status::Error("registry store " + path_ + " " + std::string(what));
}

Status RegistryStore::Refused(const Status& status) const {
  return Status::Error(status.code(), "registry store " + path_ + ": " + status.reason());
}

std::optional<regtext::RegFile> RegistryStore::LoadFile(Status& status) const {
  std::string text;
  if (Status read = ReadWhole(path_, text); !read.ok()) {
    // Only a missing file becomes a new profile. Were other read failures treated so, the next
    // write would replace an unreadable store with a nearly empty one.
    if (read.code() == Status::Code::kNotFound) return regtext::RegFile::Fresh();
    status = Refused(read);
    return std::nullopt;
  }
  auto file = regtext::RegFile::Parse(text);
  if (!file) status = Refused("is not a registry file");
  return file;
}

Status RegistryStore::FindKey(std::string_view sub_key) const {
  if (!IsKeyPath(sub_key)) return Status::Error("no key path: " + std::string(sub_key));
  Status status;
  auto file = LoadFile(status);
  if (!file) return status;
  if (!file->HasKey(sub_key)) return Refused("has no key " + std::string(sub_key));
  return Status();
}

Status RegistryStore::Write(std::string_view sub_key, std::span<const Item> items) const {
  const std::string folder = FolderOf(path_);
  // Stops an empty path before any folder is made.
  if (folder.size() <= 1) return Refused("has no folder of its own");
  MakeFolders(folder);
  if (struct stat st; stat(folder.c_str(), &st) != 0) {
    const Status missing = PosixError(errno);
    return Status::Error(missing.code(),
                         "registry store folder " + folder + ": " + missing.reason());
  }
  // Must stay held until the file is replaced. Its status fails only when the wait runs out; in a
  // folder that takes no lock file, the replacement reports the failure.
  FileLock lock(path_);
  if (!lock.status().ok()) {
    return Status::Error("registry store folder " + folder + " is " + lock.status().reason());
  }

  Status status;
  auto file = LoadFile(status);
  if (!file) return status;
  // The key may have gone since FindKey saw it.
  if (!file->HasKey(sub_key)) return Refused("has no key " + std::string(sub_key) + " any more");
  for (const Item& item : items) {
    if (!file->Set(sub_key, item.name, item.type, item.data)) {
      // Items set before this one changed only the copy in memory, so none is stored.
      return Status::Error("a value name with a line break or NUL cannot be stored");
    }
  }
  if (Status replaced = ReplaceFile(path_, file->Text()); !replaced.ok()) return Refused(replaced);
  return Status();
}

}  // namespace platform::posix
