#include "platform/posix/posix.h"
#include "platform/posix/registry_store.h"

namespace platform::posix {

namespace {

// An open key: every write goes to the store file at once (there is nothing to flush or
// close), so another process sees each value as soon as it is set.
class PosixRegistryKey : public RegistryKey {
 public:
  PosixRegistryKey(std::string path, std::string sub_key)
      : store_(std::move(path)), sub_key_(std::move(sub_key)) {}
  long SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    return store_.Write(sub_key_, name, type, data);
  }

 private:
  RegistryStore store_;
  std::string sub_key_;
};

// Key paths are relative to the root: no leading "\" and no empty names between separators.
bool IsKeyPath(std::string_view sub_key) {
  if (sub_key.ends_with('\\')) sub_key.remove_suffix(1);
  if (sub_key.empty()) return true;
  if (sub_key.front() == '\\') return false;
  return sub_key.find("\\\\") == std::string_view::npos;
}

}  // namespace

// The access mask is not checked here: whether a key can be written shows when a value is
// written, from the permission bits of the store file and its folder.
std::unique_ptr<RegistryKey> PosixRegistry::OpenCurrentUserKey(std::string_view sub_key,
                                                               std::uint32_t) {
  std::string path = RegistryStorePath();
  if (path.empty() || !IsKeyPath(sub_key)) return nullptr;
  if (!RegistryStore(path).KeyExists(sub_key)) return nullptr;
  return std::make_unique<PosixRegistryKey>(std::move(path), std::string(sub_key));
}

}  // namespace platform::posix
