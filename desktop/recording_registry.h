// For tests: a registry wrapper that logs every open, value write and close into a shared log
// and refuses the writes of the value names a test lists (error 5, access denied).
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/wrappers.h"

namespace desktop::testing {

// Wraps registry keys so that tests can see the order of opens, writes and closes.
// RecordingRegistry forwards an open to its target and, when that succeeds, returns the key inside
// a RecordingKey. Each such key holds references to the registry's refused set and to the caller's
// log, so both must outlive it, and names added to refused after the open still count.
class RecordingKey : public platform::RegistryKey {
 public:
  RecordingKey(std::unique_ptr<platform::RegistryKey> target, std::vector<std::string>& log,
               const std::set<std::string>& refused)
      : target_(std::move(target)), log_(log), refused_(refused) {}
  ~RecordingKey() override { log_.push_back("close"); }
  long SetValue(std::string_view name, std::uint32_t type,
                std::span<const std::uint8_t> data) override {
    // Logged before the refusal check, so refused attempts show too. The size counts every byte
    // passed: "1" with its NUL gives 2.
    log_.push_back("set " + std::string(name) + " type " + std::to_string(type) + " size " +
                   std::to_string(data.size()));
    if (refused_.contains(std::string(name))) return 5;
    return target_->SetValue(name, type, data);
  }

 private:
  std::unique_ptr<platform::RegistryKey> target_;
  std::vector<std::string>& log_;
  const std::set<std::string>& refused_;
};

class RecordingRegistry : public platform::testing::RegistryWrapper {
 public:
  RecordingRegistry(platform::Registry& target, std::vector<std::string>& log)
      : RegistryWrapper(target), log_(log) {}
  std::unique_ptr<platform::RegistryKey> OpenCurrentUserKey(std::string_view sub_key,
                                                            std::uint32_t access) override {
    auto key = RegistryWrapper::OpenCurrentUserKey(sub_key, access);
    // The longest text, "0xffffffff" and its NUL, takes 11 bytes.
    char mask[16];
    std::snprintf(mask, sizeof mask, "%#x", access);
    log_.push_back("open " + std::string(sub_key) + " " + mask + (key ? "" : " failed"));
    // A failed open creates no RecordingKey, so no "close" follows it.
    if (!key) return nullptr;
    return std::make_unique<RecordingKey>(std::move(key), log_, refused);
  }
  std::set<std::string> refused;

 private:
  std::vector<std::string>& log_;
};

}  // namespace desktop::testing
