#include "desktops/linux/desktop_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <glib.h>

#include "desktops/linux/desktops.h"
#include "platform/posix/replace_file.h"
#include "platform/posix/unique_fd.h"

namespace desktops {

namespace {

using platform::posix::UniqueFd;

constexpr std::size_t kMaxSmallFile = std::size_t{1} << 20;

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Makes the folders of path that are missing, as an application makes its settings' folder.
bool MakeFoldersOf(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string ConfigHome() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); Absolute(config)) return config;
  if (const char* home = std::getenv("HOME"); Absolute(home)) return std::string(home) + "/.config";
  return "";
}

std::vector<std::string> ConfigDirs() {
  std::vector<std::string> dirs;
  if (const char* value = std::getenv("XDG_CONFIG_DIRS"); value != nullptr) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (dirs.empty()) dirs.push_back("/etc/xdg");
  return dirs;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxSmallFile) return std::nullopt;
  }
}

bool ReplaceSmallFile(const std::string& path, std::string_view text) {
  return MakeFoldersOf(path) && platform::posix::ReplaceFile(path, text).ok();
}

bool IsUtf8(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

std::optional<std::string> DesktopPath(const std::string& path) {
  std::optional<std::string> file = AbsolutePath(path);
  if (!file || !IsUtf8(*file) || access(file->c_str(), R_OK) != 0) return std::nullopt;
  return file;
}

std::vector<std::string> CommandLineOf(pid_t pid) {
  std::vector<std::string> args;
  const std::optional<std::string> text =
      ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return args;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = text->find('\0', start);
    args.push_back(text->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

std::optional<std::string> OptionOf(const std::vector<std::string>& args, std::string_view name,
                                    char short_name) {
  std::optional<std::string> value;
  const std::string whole = "--" + std::string(name);
  const std::string brief = short_name == '\0' ? "" : std::string{'-', short_name};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;
    if (a == whole || (!brief.empty() && a == brief)) {
      if (i + 1 < args.size()) value = args[++i];
    } else if (a.rfind(whole + "=", 0) == 0) {
      value = a.substr(whole.size() + 1);
    } else if (!brief.empty() && a.size() > 2 && a.rfind(brief, 0) == 0) {
      value = a.substr(2);
    }
  }
  return value;
}

}  // namespace desktops
