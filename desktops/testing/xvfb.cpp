#include "desktops/testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

// X11 defines macros such as None, Status and Bool: after every other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

extern char** environ;

namespace desktops::testing {

namespace {

std::string FindProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string candidate = std::string(dirs.substr(0, colon)) + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

int x_errors = 0;
int CountXError(::Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// One connection for one look, with errors counted instead of ending the test.
class Look {
 public:
  explicit Look(const std::string& display)
      : previous_(XSetErrorHandler(CountXError)), display_(XOpenDisplay(display.c_str())) {
    x_errors = 0;
  }
  ~Look() {
    if (display_ != nullptr) XCloseDisplay(display_);
    XSetErrorHandler(previous_);
  }
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;
  ::Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  bool Failed() {
    XSync(display_, False);
    return x_errors != 0;
  }

 private:
  XErrorHandler previous_;
  ::Display* display_;
};

int Shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

Xvfb::Xvfb(int width, int height, int depth, const std::vector<std::string>& more) {
  std::vector<std::string> args{
      "-screen", "0",
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth)};
  args.insert(args.end(), more.begin(), more.end());
  Start("Xvfb", args);
}

// Up to 16 outputs, the first connected; the driver leaves room for a screen of 32767 x 32767
// within the video memory.
constexpr char kDummyConfig[] =
    "Section \"ServerFlags\"\n"
    "  Option \"AutoAddDevices\" \"false\"\n"
    "  Option \"AutoAddGPU\" \"false\"\n"
    "EndSection\n"
    "Section \"Device\"\n"
    "  Identifier \"card\"\n"
    "  Driver \"dummy\"\n"
    "  VideoRam 256000\n"
    "EndSection\n"
    "Section \"Monitor\"\n"
    "  Identifier \"monitor\"\n"
    "  HorizSync 5.0-1000.0\n"
    "  VertRefresh 5.0-200.0\n"
    "EndSection\n"
    "Section \"Screen\"\n"
    "  Identifier \"screen\"\n"
    "  Device \"card\"\n"
    "  Monitor \"monitor\"\n"
    "  DefaultDepth 24\n"
    "  SubSection \"Display\"\n"
    "    Depth 24\n"
    "    Virtual 1024 768\n"
    "  EndSubSection\n"
    "EndSection\n";

Xvfb::Xvfb(const std::string& folder) {
  const std::string config = folder + "/xorg.conf", config_dir = folder + "/xorg.conf.d";
  if (FILE* file = std::fopen(config.c_str(), "w"); file != nullptr) {
    std::fputs(kDummyConfig, file);
    std::fclose(file);
  }
  mkdir(config_dir.c_str(), 0700);
  Start("Xorg", {"-config", config, "-configdir", config_dir, "-logfile", folder + "/Xorg.log"});
}

void Xvfb::Start(const std::string& name, const std::vector<std::string>& server_args) {
  const std::string program = FindProgram(name);
  if (program.empty()) return;
  installed_ = true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  constexpr int kChildFd = 9;  // where the server writes its display number
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int write_end = fds[1];
  if (write_end == kChildFd) write_end = fcntl(fds[1], F_DUPFD_CLOEXEC, kChildFd + 1);
  posix_spawn_file_actions_adddup2(&actions, write_end, kChildFd);
  std::vector<std::string> args{program,    "-displayfd", std::to_string(kChildFd),
                                "-noreset", "-nolisten",  "tcp"};
  args.insert(args.end(), server_args.begin(), server_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (write_end != fds[1]) close(write_end);
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    error_ = "cannot start " + program;
    return;
  }
  // The number comes once the server accepts clients. The wait is only a guard against a
  // server that hangs.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    error_ = name + " did not start";
    return;
  }
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<RootImage> ReadRoot(const std::string& display) {
  Look look(display);
  if (look.get() == nullptr) return std::nullopt;
  XWindowAttributes wa;
  XGetWindowAttributes(look.get(), look.root(), &wa);
  XImage* image = XGetImage(look.get(), look.root(), 0, 0, static_cast<unsigned>(wa.width),
                            static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
  if (image == nullptr || look.Failed()) return std::nullopt;
  RootImage root;
  root.width = wa.width;
  root.height = wa.height;
  const int rs = Shift(image->red_mask), gs = Shift(image->green_mask),
            bs = Shift(image->blue_mask);
  for (int y = 0; y < wa.height; ++y) {
    for (int x = 0; x < wa.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      auto r = static_cast<std::uint32_t>((p & image->red_mask) >> rs);
      auto g = static_cast<std::uint32_t>((p & image->green_mask) >> gs);
      auto b = static_cast<std::uint32_t>((p & image->blue_mask) >> bs);
      root.pixels.push_back(r << 16 | g << 8 | b);
    }
  }
  XDestroyImage(image);
  return root;
}

std::optional<unsigned long> RootPixmapProperty(const std::string& display,
                                                const std::string& name) {
  Look look(display);
  if (look.get() == nullptr) return std::nullopt;
  Atom atom = XInternAtom(look.get(), name.c_str(), True);
  if (atom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> id;
  if (XGetWindowProperty(look.get(), look.root(), atom, 0, 1, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (type == XA_PIXMAP && format == 32 && count == 1) {
      id = *reinterpret_cast<unsigned long*>(data);
    }
    XFree(data);
  }
  return id;
}

void SetRootPixmapProperty(const std::string& display, const std::string& name,
                           unsigned long pixmap) {
  Look look(display);
  if (look.get() == nullptr) return;
  Atom atom = XInternAtom(look.get(), name.c_str(), False);
  Pixmap id = pixmap;
  XChangeProperty(look.get(), look.root(), atom, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&id), 1);
  look.Failed();
}

bool PixmapExists(const std::string& display, unsigned long pixmap) {
  Look look(display);
  if (look.get() == nullptr) return false;
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  XGetGeometry(look.get(), pixmap, &root, &x, &y, &w, &h, &border, &depth);
  return !look.Failed();
}

bool SetMonitors(const std::string& display, const std::vector<MonitorBox>& monitors,
                 bool first_output) {
  Look look(display);
  if (look.get() == nullptr) return false;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(look.get(), look.root());
  if (resources == nullptr) return false;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorBox& box = monitors[i];
    const bool with_output = first_output && i == 0 && resources->noutput > 0;
    XRRMonitorInfo* info = XRRAllocateMonitor(look.get(), with_output ? 1 : 0);
    info->name = XInternAtom(look.get(), box.name.c_str(), False);
    info->x = box.x;
    info->y = box.y;
    info->width = box.width;
    info->height = box.height;
    // About 96 dots per inch.
    info->mwidth = box.width * 254 / 960;
    info->mheight = box.height * 254 / 960;
    if (with_output) info->outputs[0] = resources->outputs[0];
    XRRSetMonitor(look.get(), look.root(), info);
    XRRFreeMonitors(info);
  }
  XRRFreeScreenResources(resources);
  return !look.Failed();
}

PixmapOwner::PixmapOwner(const std::string& display) {
  ::Display* d = XOpenDisplay(display.c_str());
  display_ = d;
  if (d == nullptr) return;
  pixmap_ = XCreatePixmap(d, DefaultRootWindow(d), 4, 4,
                          static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  XSync(d, False);
}

PixmapOwner::~PixmapOwner() {
  if (display_ != nullptr) XCloseDisplay(static_cast<::Display*>(display_));
}

}  // namespace desktops::testing
