#include "platform/posix/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/read_whole.h"
#include "platform/posix/replace_file.h"

namespace platform::posix {

namespace {

// The store as it is now: the file's content, or a new profile's when there is no file.
std::optional<regtext::RegFile> LoadStore(const std::string& path, long& error) {
  std::string text;
  switch (ReadWhole(path, text)) {
    case Load::kMissing:
      return regtext::RegFile::Fresh();
    case Load::kFailed:
      error = kErrorIoFailed;
      return std::nullopt;
    case Load::kOk:
      break;
  }
  auto file = regtext::RegFile::Parse(text);
  if (!file) error = kErrorBadDb;
  return file;
}

// Creates the missing folders of path, private to the user as the base directory rules ask.
void MakeFolders(const std::string& folder) {
  for (std::size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
    std::string prefix = folder.substr(0, cut);
    if (!prefix.empty()) mkdir(prefix.c_str(), 0700);
    if (cut == std::string::npos) break;
  }
}

std::string AbsoluteOrEmpty(const char* path) {
  return path != nullptr && path[0] == '/' ? std::string(path) : std::string();
}

}  // namespace

std::string RegistryStorePath() {
  // Relative or empty values do not count, as the base directory rules say.
  std::string base = AbsoluteOrEmpty(std::getenv("XDG_CONFIG_HOME"));
  if (base.empty()) {
    std::string home = AbsoluteOrEmpty(std::getenv("HOME"));
    if (home.empty()) {
      std::vector<char> buffer(16384);
      struct passwd pw;
      struct passwd* found = nullptr;
      if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
          found != nullptr) {
        home = AbsoluteOrEmpty(found->pw_dir);
      }
    }
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/solvane/registry.reg";
}

bool RegistryStore::KeyExists(std::string_view sub_key) const {
  long error = 0;
  auto file = LoadStore(path_, error);
  return file && file->HasKey(sub_key);
}

std::optional<regtext::Value> RegistryStore::Read(std::string_view sub_key,
                                                  std::string_view name) const {
  long error = 0;
  auto file = LoadStore(path_, error);
  if (!file) return std::nullopt;
  return file->Find(sub_key, name);
}

long RegistryStore::Write(std::string_view sub_key, std::string_view name, std::uint32_t type,
                          std::span<const std::uint8_t> data) const {
  std::string::size_type cut = path_.rfind('/');
  if (cut == std::string::npos || cut == 0) return kErrorIoFailed;
  const std::string folder = path_.substr(0, cut);
  MakeFolders(folder);
  FolderLock lock(folder);
  if (!lock.ok()) return errno == EACCES ? kErrorAccessDenied : kErrorIoFailed;

  long error = 0;
  auto file = LoadStore(path_, error);
  if (!file) return error;
  if (!file->HasKey(sub_key)) return kErrorKeyDeleted;
  if (!file->Set(sub_key, name, type, data)) return kErrorInvalidParameter;
  const std::string text = file->Text();
  Replacement replacement(path_);
  if (!replacement.ok()) return kErrorAccessDenied;
  if (replacement.Write(text.data(), text.size()) != text.size()) return kErrorIoFailed;
  return replacement.Commit() ? 0 : kErrorIoFailed;
}

}  // namespace platform::posix
