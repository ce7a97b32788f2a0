// Finding, checking and loading libsolvane-desktops.so (module.h), in the main program.
#include <dlfcn.h>
#include <fcntl.h>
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
#include "desktops/host/module_note.h"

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

std::string OtherProtocol(const std::string& release = "") {
  return std::string(kModuleFile) + (release.empty() ? "" : " (of release " + release + ")") +
         " speaks another protocol version than the program";
}

// Whether the owner and mode of st leave a file or folder to root and the runner alone.
bool OwnedByRootOrRunner(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }
bool WritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Reads n bytes at offset of fd.
bool ReadAll(int fd, std::uint64_t offset, void* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        pread(fd, static_cast<char*>(out) + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

platform::posix::UniqueFd OpenModule(std::string* why) {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) {
    *why = "the program's own folder is unknown";
    return platform::posix::UniqueFd();
  }
  // The folder as it is opened, whatever links led to it: nobody but root and the runner may
  // put a file into it, or another module in the module's place.
  const platform::posix::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!dir.ok() || fstat(dir.get(), &st) != 0) {
    *why = folder + ": " + std::strerror(errno);
    return platform::posix::UniqueFd();
  }
  if (!OwnedByRootOrRunner(st)) {
    *why = "the program's folder " + folder + " is owned by another user";
    return platform::posix::UniqueFd();
  }
  if (WritableByOthers(st)) {
    *why = "the program's folder " + folder + " may be written by other users";
    return platform::posix::UniqueFd();
  }
  const std::string path = folder + kModuleFile;
  // The module itself, never through a link, checked on the open file, so that what is loaded
  // is what was checked.
  platform::posix::UniqueFd fd(
      openat(dir.get(), kModuleFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd.ok() && errno == ELOOP) {
    *why = path + " is a symbolic link";
    return platform::posix::UniqueFd();
  }
  if (!fd.ok() || fstat(fd.get(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return platform::posix::UniqueFd();
  }
  if (!S_ISREG(st.st_mode)) {
    *why = path + " is not a regular file";
    return platform::posix::UniqueFd();
  }
  if (!OwnedByRootOrRunner(st)) {
    *why = path + " is owned by another user";
    return platform::posix::UniqueFd();
  }
  if (WritableByOthers(st)) {
    *why = path + " may be written by other users";
    return platform::posix::UniqueFd();
  }
  // Its mark before anything of it runs: loading a library runs its constructors.
  const int file = fd.get();
  const std::optional<ModuleMark> mark = ReadModuleMark(
      [file](std::uint64_t offset, void* out, std::size_t n) {
        return ReadAll(file, offset, out, n);
      },
      static_cast<std::uint64_t>(st.st_size), OwnMachine());
  if (!mark) {
    *why = path + " is not the desktop module of this program";
    return platform::posix::UniqueFd();
  }
  if (mark->protocol != kProtocolVersion) {
    *why = OtherProtocol(mark->release);
    return platform::posix::UniqueFd();
  }
  return fd;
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
