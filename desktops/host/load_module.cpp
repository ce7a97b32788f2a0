// Finding, checking and loading libsolvane-desktops.so (module.h), in the main program.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "desktops/host/codec.h"
#include "desktops/host/module.h"

namespace desktops {

namespace {

// The folder of the running executable, with its final '/'; "" when it cannot be read.
std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string OtherProtocol() {
  return std::string(kModuleFile) + " speaks another protocol version than the program";
}

}  // namespace

platform::posix::UniqueFd OpenModule(std::string* why) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) {
    *why = "the program's own folder is unknown";
    return platform::posix::UniqueFd();
  }
  const std::string path = folder + kModuleFile;
  // Checked on the open file, so that what is loaded is what was checked.
  platform::posix::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!fd.ok() || fstat(fd.get(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return platform::posix::UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    *why = path + " is not a regular file";
  } else if (st.st_uid != 0 && st.st_uid != geteuid()) {
    *why = path + " is owned by another user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *why = path + " may be written by other users";
  } else {
    return fd;
  }
  return platform::posix::UniqueFd();
}

ModuleCall LoadModule(int fd, std::string* why) {
  // By the descriptor's name: the file checked, never one found on a search path.
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    *why = error != nullptr ? error : "it does not load";
    return nullptr;
  }
  // A module of a build before the protocol has no such entry.
  const auto call = reinterpret_cast<ModuleCall>(dlsym(handle, kModuleEntry));
  if (call == nullptr) *why = OtherProtocol();
  return call;
}

std::optional<std::string> CallModule(ModuleCall call, std::span<const std::uint8_t> request,
                                      std::string* why) {
  std::string reply(kMaxMessage, '\0');
  std::size_t size = 0;
  switch (call(request.data(), request.size(), reinterpret_cast<unsigned char*>(reply.data()),
               reply.size(), &size)) {
    case kModuleReplied:
      reply.resize(std::min(size, reply.size()));
      return reply;
    case kModuleOtherVersion:
      *why = OtherProtocol();
      return std::nullopt;
    default:
      return "";
  }
}

}  // namespace desktops
