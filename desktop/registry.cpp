#include "desktop/registry.h"

#include <cstdint>
#include <span>
#include <vector>

#include "platform/errors.h"

namespace desktop {

TRegistry::TRegistry(platform::Registry& registry) : registry_(registry) {}

TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(std::string_view key) {
  CloseKey();
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  current_ = registry_.OpenCurrentUserKey(key, access_);
  return current_ != nullptr;
}

void TRegistry::WriteString(std::string_view name, const std::string& value) {
  // The text as a C string: its bytes and the NUL after them, length + 1 bytes in all.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.c_str());
  std::span<const std::uint8_t> data(bytes, value.size() + 1);
  if (current_ == nullptr || current_->SetValue(name, platform::kRegSz, data) != 0) {
    throw platform::ERegistryException(name);
  }
}

void TRegistry::CloseKey() { current_.reset(); }

}  // namespace desktop
