#include "tests/desktops/session.h"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "bmp/testing/bmp_builder.h"
#include "imagepick/imagepick.h"

namespace desktops {

namespace fs = std::filesystem;

Child::Child(const std::vector<std::string>& argv, const Env& env, const fs::path& cwd,
             const fs::path& log)
    : pid_(e2e::StartProcess(argv, env, cwd, log, log)), log_(log) {}

Child::~Child() { Stop(); }

bool Child::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Child::Stop() {
  if (!Running()) return;
  kill(pid_, SIGTERM);
  if (!WaitUntil([&] { return !Running(); }, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::vector<Box> SideBySide(const std::vector<Size>& sizes) {
  std::vector<Box> boxes;
  int x = 0;
  for (const Size& size : sizes) {
    boxes.push_back({x, 0, size.width, size.height});
    x += size.width;
  }
  return boxes;
}

void Session::MakeFolders() {
  fs::create_directories(home_ / ".config");
  fs::create_directories(home_ / ".local/share");
  fs::create_directories(home_ / ".cache");
  fs::create_directories(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(images());
}

Session::Session(int width, int height, bool with_x)
    : width_(width), height_(height), home_(box_.home()), runtime_(box_.dir() / "runtime") {
  MakeFolders();
  if (with_x) {
    x_ = std::make_unique<desktops::testing::Xvfb>(width, height);
    if (x_->display().empty()) throw std::runtime_error("no X server: " + x_->error());
  }
}

Session::Session(const std::vector<Size>& monitors)
    : width_(0), height_(0), home_(box_.home()), runtime_(box_.dir() / "runtime") {
  MakeFolders();
  const fs::path folder = box_.dir() / "xorg";
  fs::create_directories(folder);
  x_ = std::make_unique<desktops::testing::Xvfb>(folder.string());
  if (x_->display().empty()) {
    throw std::runtime_error("no X server: " + x_->error() + "\n" +
                             e2e::ReadFile(folder / "Xorg.log"));
  }
  std::vector<std::string> layout{"xrandr"};
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const std::string output = "DUMMY" + std::to_string(i);
    const std::string mode =
        std::to_string(monitors[i].width) + "x" + std::to_string(monitors[i].height);
    // Only the first output starts with the server's modes.
    if (i > 0 && Run({"xrandr", "--addmode", output, mode}).exit_code != 0) {
      throw std::runtime_error("xrandr cannot give " + output + " the mode " + mode);
    }
    layout.insert(layout.end(),
                  {"--output", output, "--mode", mode, "--pos", std::to_string(width_) + "x0"});
    width_ += monitors[i].width;
    height_ = std::max(height_, monitors[i].height);
  }
  // Then asked again: the outputs just given a mode are connected from the driver's next look
  // at them on, which clients that take the server's last answer (GDK) wait for.
  if (const e2e::Result r = Run(layout); r.exit_code != 0 || Run({"xrandr"}).exit_code != 0) {
    throw std::runtime_error("xrandr cannot lay the monitors out: " + r.err);
  }
}

Session::~Session() {
  while (!children_.empty()) children_.pop_back();  // the last started stops first
  x_.reset();
  if (!open_bus_folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(open_bus_folder_, ignored);
  }
}

const std::string& Session::display() const {
  static const std::string none;
  return x_ ? x_->display() : none;
}

Env Session::env() const {
  Env e;
  e["HOME"] = home_.string();
  e["XDG_CONFIG_HOME"] = (home_ / ".config").string();
  e["XDG_DATA_HOME"] = (home_ / ".local/share").string();
  e["XDG_CACHE_HOME"] = (home_ / ".cache").string();
  e["XDG_RUNTIME_DIR"] = runtime_.string();
  const char* path = std::getenv("PATH");
  e["PATH"] = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  e["LANG"] = "C.UTF-8";
  if (!display().empty()) e["DISPLAY"] = display();
  if (!session_bus_.empty()) e["DBUS_SESSION_BUS_ADDRESS"] = session_bus_;
  if (!system_bus_.empty()) e["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus_;
  for (const auto& [k, v] : extra_) e[k] = v;
  return e;
}

namespace {

// A bus of the session's own at a socket path of its own, so the address is known at once;
// config: the bus's rules, "--session" for the machine's own session bus rules.
bool StartBus(Session& session, const std::string& name, const std::string& config,
              const fs::path& socket, std::string& address) {
  const std::string wanted = "unix:path=" + socket.string();
  session.Start(name, {"dbus-daemon", config, "--nofork", "--nopidfile", "--address=" + wanted});
  if (!WaitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(10))) return false;
  address = wanted;
  return true;
}

// A session bus's rules without a folder of services to start.
constexpr char kNoActivation[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// A system bus's rules that let every user connect, own and call any name: its <listen> goes
// between the two.
constexpr char kOpenBusStart[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>system</type>\n";
constexpr char kOpenBusEnd[] =
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

}  // namespace

bool Session::StartSessionBus(bool allow_activation) {
  std::string config = "--session";
  if (!allow_activation) {
    const fs::path file = home_ / "session-bus.conf";
    e2e::WriteFile(file, kNoActivation);
    config = "--config-file=" + file.string();
  }
  return StartBus(*this, "session-bus", config, runtime_ / "bus", session_bus_);
}

bool Session::StartSystemBus(bool open_to_all) {
  if (!open_to_all) {
    return StartBus(*this, "system-bus", "--session", runtime_ / "system_bus_socket", system_bus_);
  }
  char folder[] = "/tmp/solvane-system-bus-XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  open_bus_folder_ = folder;
  fs::permissions(open_bus_folder_, fs::perms(0755), fs::perm_options::replace);
  const fs::path socket = open_bus_folder_ / "socket";
  const fs::path file = home_ / "system-bus.conf";
  e2e::WriteFile(file, std::string(kOpenBusStart) + "  <listen>unix:path=" + socket.string() +
                           "</listen>\n" + kOpenBusEnd);
  return StartBus(*this, "system-bus", "--config-file=" + file.string(), socket, system_bus_);
}

Child& Session::Start(const std::string& name, const std::vector<std::string>& argv,
                      const Env& extra) {
  Env e = env();
  for (const auto& [k, v] : extra) e[k] = v;
  children_.push_back(std::make_unique<Child>(argv, e, home_, home_ / (name + ".log")));
  return *children_.back();
}

e2e::Result Session::Run(const std::vector<std::string>& argv, const Env& extra) {
  Env e = env();
  for (const auto& [k, v] : extra) e[k] = v;
  return e2e::Spawn(argv, e, home_, box_.dir());
}

void Session::AsNobodyWhenRoot(std::vector<std::string>& argv) {
  if (geteuid() != 0) return;
  const passwd* user = getpwnam("nobody");
  ASSERT_NE(user, nullptr) << "no user to run the compositor as";
  fs::permissions(box_.dir(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  ASSERT_EQ(chown(runtime_.c_str(), user->pw_uid, user->pw_gid), 0);
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                             "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
}

std::string Session::WaylandDisplay() const {
  std::string wayland;
  for (const auto& entry : fs::directory_iterator(runtime_)) {
    const std::string name = entry.path().filename();
    if (name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock") wayland = name;
  }
  return wayland;
}

e2e::Result Session::RunSolvane(bool tiled, bool apply) {
  e2e::WriteFile(box_.ini(), e2e::IniText(save_file(), images().string(), tiled ? "1" : "0",
                                          apply ? "1" : "0"));
  return e2e::Spawn({box_.exe().string()}, env(), home_, box_.dir());
}

e2e::Result Session::RunSolvaneStyled(const std::string& style, bool apply) {
  return RunSolvaneWith("Style=" + style + "\n", apply);
}

e2e::Result Session::RunSolvaneWith(const std::string& lines, bool apply) {
  e2e::WriteFile(box_.ini(),
                 e2e::IniText(save_file(), images().string(), "0", apply ? "1" : "0") + lines);
  return e2e::Spawn({box_.exe().string()}, env(), home_, box_.dir());
}

void Session::OnlyPicture(const std::string& name, const std::string& bytes) {
  for (const auto& entry : fs::directory_iterator(images())) fs::remove_all(entry.path());
  e2e::WriteFile(images() / name, bytes);
}

void Session::OnlyPictures(const std::map<std::string, std::string>& pictures) {
  for (const auto& entry : fs::directory_iterator(images())) fs::remove_all(entry.path());
  for (const auto& [name, bytes] : pictures) e2e::WriteFile(images() / name, bytes);
}

std::string Session::Bitmap(int n) const {
  if (n == 1) return save_file_;
  std::string stem = save_file_;
  if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".bmp") == 0)
    stem.resize(stem.size() - 4);
  return stem + " " + std::to_string(n) + ".bmp";
}

std::optional<desktops::testing::RootImage> Session::Screenshot() const {
  if (display().empty()) return std::nullopt;
  return desktops::testing::ReadRoot(display());
}

std::string Session::MonitorsSeen() {
  const e2e::Result r = Run({MONITORS_PROBE});
  return r.exit_code == 0 ? r.out : "probe failed: " + r.err;
}

std::string Session::ScreenSeen() {
  const e2e::Result r = Run({MONITORS_PROBE, "--screen"});
  return r.exit_code == 0 ? r.out : "probe failed: " + r.err;
}

bool Session::NameOwned(const std::string& name) {
  const e2e::Result r =
      Run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name});
  return r.exit_code == 0 && r.out.find("true") != std::string::npos;
}

bool Session::WaitForScreen(const std::function<bool(const desktops::testing::RootImage&)>& shows,
                            std::chrono::milliseconds timeout) const {
  return WaitUntil(
      [&] {
        const auto shot = Screenshot();
        return shot && shows(*shot);
      },
      timeout, std::chrono::milliseconds(100));
}

bool Session::WaitForColour(int x, int y, std::uint32_t colour,
                            std::chrono::milliseconds timeout) const {
  return WaitForScreen([&](const auto& shot) { return shot.At(x, y) == colour; }, timeout);
}

bool Session::WaitForPicture(std::uint32_t colour, bool tiled,
                             std::chrono::milliseconds timeout) const {
  return WaitForScreen(
      [&](const auto& shot) {
        return shot.At(width_ / 2, height_ / 2) == colour && (shot.At(5, 5) == colour) == tiled;
      },
      timeout);
}

bool Session::WaitForParts(const std::vector<Part>& parts, std::string* why, int allowed,
                           std::chrono::milliseconds timeout) const {
  const bool shown = WaitForScreen(
      [&](const auto& shot) { return static_cast<bool>(ShowsParts(shot, parts, allowed)); },
      timeout);
  if (!shown && why != nullptr) {
    const auto shot = Screenshot();
    *why = shot ? ShowsParts(*shot, parts, allowed).message() : "no screenshot";
  }
  return shown;
}

std::string Session::WaitForOwnPictures(const std::vector<Box>& boxes,
                                        const std::vector<std::uint32_t>& colours, int allowed,
                                        std::chrono::milliseconds timeout) const {
  std::string why = "no screenshot";
  WaitForScreen(
      [&](const auto& shot) {
        why = OwnPictures(shot, boxes, colours, allowed);
        return why.empty();
      },
      timeout);
  return why;
}

bool Session::WaitForPictureOn(const Box& monitor, std::uint32_t colour, bool tiled,
                               std::chrono::milliseconds timeout) const {
  return WaitForScreen(
      [&](const auto& shot) {
        return shot.At(monitor.x + monitor.width / 2, monitor.y + monitor.height / 2) == colour &&
               (shot.At(monitor.x + monitor.width - 6, monitor.y + monitor.height - 6) == colour) ==
                   tiled;
      },
      timeout);
}

bool Session::WaitForWide(const std::string& style, std::string* why, int allowed,
                          std::chrono::milliseconds timeout) const {
  const bool shown = WaitForScreen(
      [&](const auto& shot) {
        return static_cast<bool>(ShowsWide(shot, style, {0, 0, width_, height_}, allowed));
      },
      timeout);
  if (!shown && why != nullptr) {
    const auto shot = Screenshot();
    *why = shot ? ShowsWide(*shot, style, {0, 0, width_, height_}, allowed).message()
                : "no screenshot";
  }
  return shown;
}

std::string Session::PixelAt(int x, int y) const {
  const auto shot = Screenshot();
  if (!shot) return "(no screenshot)";
  char text[16];
  std::snprintf(text, sizeof text, "%06X", shot->At(x, y));
  return text;
}

::testing::AssertionResult Session::ShowsCentredOnBlack(std::uint32_t colour) const {
  const auto shot = Screenshot();
  if (!shot) return ::testing::AssertionFailure() << "no screenshot";
  const std::uint32_t centre = shot->At(width_ / 2, height_ / 2), corner = shot->At(5, 5);
  if (centre == colour && corner == 0) return ::testing::AssertionSuccess();
  char text[64];
  std::snprintf(text, sizeof text, "centre %06X, corner %06X", centre, corner);
  return ::testing::AssertionFailure() << text;
}

std::string Session::Logs() const {
  std::string all;
  for (const auto& child : children_) {
    all += "--- " + child->log().filename().string() + "\n" + e2e::ReadFile(child->log());
  }
  return all;
}

::testing::AssertionResult Quiet(const e2e::Result& r) {
  if (r.exit_code == 0 && r.out.empty() && r.err.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exit code " << r.exit_code << ", stdout \"" << r.out
                                       << "\", stderr \"" << r.err << "\"";
}

std::uint32_t TilePattern(int x, int y) {
  return static_cast<std::uint32_t>((x * 9 + 3) & 0xff) << 16 |
         static_cast<std::uint32_t>((y * 13 + 7) & 0xff) << 8 | 0x40;
}

::testing::AssertionResult ShowsTiles(const desktops::testing::RootImage& shot, int w, int h) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shot.height; y += 7) {
    for (int x = 0; x < shot.width; x += 5) {
      if (shot.At(x, y) == TilePattern(x % w, y % h) || wrong++ >= 5) continue;
      char text[48];
      std::snprintf(text, sizeof text, "\n  at %d,%d: %06X", x, y, shot.At(x, y));
      first += text;
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, the first:" << first;
}

::testing::AssertionResult ShowsCentredBox(const desktops::testing::RootImage& shot, int left,
                                           int width, int height, int w, int h,
                                           std::uint32_t colour) {
  const int x0 = left + (width - w) / 2, y0 = (height - h) / 2;
  const int cx = left + width / 2, cy = height / 2;
  const struct {
    int x, y;
    std::uint32_t expected;
  } points[] = {
      {x0, y0, colour}, {x0 + w - 1, y0 + h - 1, colour},  // its corners
      {x0 - 1, cy, 0},  {x0 + w, cy, 0},                   // left and right of it
      {cx, y0 - 1, 0},  {cx, y0 + h, 0},                   // above and below it
  };
  std::string wrong;
  for (const auto& p : points) {
    if (shot.At(p.x, p.y) == p.expected) continue;
    char text[64];
    std::snprintf(text, sizeof text, "\n  at %d,%d: %06X, not %06X", p.x, p.y, shot.At(p.x, p.y),
                  p.expected);
    wrong += text;
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not centred:" << wrong;
}

std::string SolidBmp(int w, int h, std::uint32_t colour) {
  return bmp::testing::Bmp24(w, h, [colour](int, int) { return colour; });
}

std::optional<std::uint32_t> BmpColour(const fs::path& path) {
  const std::string bytes = e2e::ReadFile(path);
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 ||
      (bmp::testing::U32(bytes, 26) >> 16) != 24) {
    return std::nullopt;
  }
  const std::size_t at = bmp::testing::U32(bytes, 10);
  if (at + 3 > bytes.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  return static_cast<std::uint32_t>(byte(2)) << 16 | static_cast<std::uint32_t>(byte(1)) << 8 |
         byte(0);
}

std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) ||
        std::string_view("!$&'()*+,-./:=@_~").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

}  // namespace desktops

namespace desktops {

std::string WidePicture() {
  return bmp::testing::Bmp24(
      80, 40, [](int x, int) { return x < 20 || x >= 60 ? kWideEdge : kWideMiddle; });
}

namespace {

bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int ca = static_cast<int>((a >> shift) & 0xff),
              cb = static_cast<int>((b >> shift) & 0xff);
    if (ca - cb > 24 || cb - ca > 24) return false;
  }
  return true;
}

}  // namespace

::testing::AssertionResult ShowsWide(const desktops::testing::RootImage& shot,
                                     const std::string& style, const Box& box, int allowed) {
  constexpr double kW = 80, kH = 40;
  // The picture's scale in each direction and its top left corner on the screen.
  double sx = box.width / kW, sy = box.height / kH;
  if (style == "fit") sx = sy = std::min(sx, sy);
  if (style == "fill") sx = sy = std::max(sx, sy);
  const double ox = box.x + (box.width - kW * sx) / 2, oy = box.y + (box.height - kH * sy) / 2;
  int wrong = 0, looked = 0;
  std::string first;
  for (int j = 0; j < 24; ++j) {
    for (int i = 0; i < 32; ++i) {
      const int x = box.x + (2 * i + 1) * box.width / 64, y = box.y + (2 * j + 1) * box.height / 48;
      if (x >= shot.width || y >= shot.height) continue;
      const double u = (x + 0.5 - ox) / sx, v = (y + 0.5 - oy) / sy;  // in the picture
      // Two pixels of the screen, or two of the picture, around an edge do not count.
      const double mu = std::max(2 / sx, 2.0), mv = std::max(2 / sy, 2.0);
      auto near_edge = [](double t, double edge, double margin) {
        return t > edge - margin && t < edge + margin;
      };
      if (near_edge(u, 0, mu) || near_edge(u, 20, mu) || near_edge(u, 60, mu) ||
          near_edge(u, kW, mu) || near_edge(v, 0, mv) || near_edge(v, kH, mv)) {
        continue;
      }
      const bool inside = u > 0 && u < kW && v > 0 && v < kH;
      const std::uint32_t at = shot.At(x, y);
      const std::uint32_t expected = u < 20 || u >= 60 ? kWideEdge : kWideMiddle;
      const bool right =
          inside ? Near(at, expected) : !Near(at, kWideEdge) && !Near(at, kWideMiddle);
      ++looked;
      if (right || wrong++ >= 5 + allowed) continue;
      char text[96];
      std::snprintf(text, sizeof text, "\n  at %d,%d: %06X, %s %06X", x, y, at,
                    inside ? "expected" : "beside the picture, not", inside ? expected : at);
      first += text;
    }
  }
  if (wrong <= allowed && looked > 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << style << ": " << wrong << " of " << looked << " points differ, the first:" << first;
}

void RedAndGreenPictures(Session& s) {
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, kRed));
  e2e::WriteFile(s.images() / "green.bmp", SolidBmp(40, 20, kGreen));
}

std::string BmpSize(const std::string& path) {
  try {
    const bmp::testing::BmpParts bmp = bmp::testing::ParseBmp(e2e::ReadFile(path));
    return std::to_string(bmp.width) + "x" + std::to_string(bmp.height);
  } catch (const std::exception&) {
    return "";
  }
}

bool SplitRootUnevenly(Session& s) {
  const auto monitor = [](const char* name, const Box& b) {
    return desktops::testing::MonitorBox{name, b.x, b.y, b.width, b.height};
  };
  return desktops::testing::SetMonitors(
      s.display(), {monitor("Left", kUnevenLeft), monitor("Right", kUnevenRight)});
}

std::string PartsBmp(int width, int height, const std::vector<Part>& parts) {
  return bmp::testing::Bmp24(width, height, [&](int x, int y) {
    std::uint32_t colour = 0;
    for (const Part& p : parts) {
      if (x >= p.box.x && x < p.box.x + p.box.width && y >= p.box.y && y < p.box.y + p.box.height) {
        colour = p.colour;
      }
    }
    return colour;
  });
}

::testing::AssertionResult ShowsParts(const desktops::testing::RootImage& shot,
                                      const std::vector<Part>& parts, int allowed) {
  // 1, 16, 32, ... and the last but one.
  const auto grid = [](int length) {
    std::vector<int> at = {1};
    for (int i = 16; i < length - 2; i += 16) at.push_back(i);
    at.push_back(length - 2);
    return at;
  };
  int wrong = 0, looked = 0;
  std::string first;
  for (const Part& p : parts) {
    for (const int dy : grid(p.box.height)) {
      for (const int dx : grid(p.box.width)) {
        const int x = p.box.x + dx, y = p.box.y + dy;
        ++looked;
        const bool inside = x < shot.width && y < shot.height;
        if ((inside && Near(shot.At(x, y), p.colour)) || wrong++ >= 5 + allowed) continue;
        char text[80];
        std::snprintf(text, sizeof text, "\n  at %d,%d: %06X, not %06X", x, y,
                      inside ? shot.At(x, y) : 0u, p.colour);
        first += text;
      }
    }
  }
  if (wrong <= allowed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << wrong << " of " << looked << " points differ, the first:" << first;
}

std::string OwnPictures(const desktops::testing::RootImage& shot, const std::vector<Box>& boxes,
                        const std::vector<std::uint32_t>& colours, int allowed) {
  std::vector<std::uint32_t> shown;
  std::string seen;
  for (const Box& box : boxes) {
    const auto colour = std::find_if(colours.begin(), colours.end(), [&](std::uint32_t c) {
      return static_cast<bool>(ShowsParts(shot, {{box, c}}, allowed));
    });
    char text[64];
    std::snprintf(text, sizeof text, "\n  %dx%d+%d+%d: ", box.width, box.height, box.x, box.y);
    seen += text;
    if (colour == colours.end()) {
      seen += "none of the pictures all over";
      continue;
    }
    std::snprintf(text, sizeof text, "%06X", *colour);
    seen += text;
    shown.push_back(*colour);
  }
  std::vector<std::uint32_t> distinct = shown;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (shown.size() == boxes.size() && distinct.size() == std::min(boxes.size(), colours.size())) {
    return "";
  }
  return "each monitor's own picture not shown:" + seen;
}

std::vector<std::uint32_t> ExpectEachMonitorShowsItsBitmap(
    const Session& s, const std::vector<Box>& boxes,
    const std::function<void(std::size_t, const std::string&)>& recorded) {
  std::vector<std::uint32_t> shown;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE("monitor " + std::to_string(i + 1));
    const std::string bitmap = s.Bitmap(static_cast<int>(i + 1));
    recorded(i, bitmap);
    const std::optional<std::uint32_t> colour = BmpColour(bitmap);
    if (!colour) {
      ADD_FAILURE() << "no 24-bit bitmap " << bitmap;
      continue;
    }
    EXPECT_TRUE(s.WaitForPictureOn(boxes[i], *colour, /*tiled=*/false)) << s.Logs();
    if (!shown.empty()) {
      EXPECT_NE(shown.back(), *colour);
    }
    shown.push_back(*colour);
  }
  return shown;
}

std::vector<ShapedPicture> LandscapesAndPortraits() {
  return {{"l1.bmp", 200, 150, 0xC01010}, {"l2.bmp", 200, 150, 0x10C010},
          {"l3.bmp", 200, 150, 0x1010C0}, {"l4.bmp", 200, 150, 0xC0C010},
          {"l5.bmp", 200, 150, 0xC010C0}, {"l6.bmp", 200, 150, 0x10C0C0},
          {"p1.bmp", 150, 200, 0xF08000}, {"p2.bmp", 150, 200, 0x8000F0}};
}

std::vector<ShapedPicture> SmallAndLarge() {
  return {{"g1.bmp", 1200, 900, 0xF08000}, {"g2.bmp", 1200, 900, 0x8000F0},
          {"s1.bmp", 300, 200, 0xC01010},  {"s2.bmp", 300, 200, 0x10C010},
          {"s3.bmp", 300, 200, 0x1010C0},  {"s4.bmp", 300, 200, 0xC0C010},
          {"s5.bmp", 300, 200, 0xC010C0},  {"s6.bmp", 300, 200, 0x10C0C0}};
}

void PutPictures(Session& s, const std::vector<ShapedPicture>& pictures) {
  std::map<std::string, std::string> files;
  for (const ShapedPicture& p : pictures) files[p.name] = SolidBmp(p.width, p.height, p.colour);
  s.OnlyPictures(files);
}

const ShapedPicture* PictureOfColour(const std::vector<ShapedPicture>& pictures,
                                     std::uint32_t colour) {
  for (const ShapedPicture& p : pictures) {
    if (p.colour == colour) return &p;
  }
  return nullptr;
}

std::string RunClock(int n) {
  const platform::TimeOfDay t = RunTimeOfDay(n);
  char text[32];
  std::snprintf(text, sizeof text, "2026-03-04 %02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

platform::TimeOfDay RunTimeOfDay(int n) {
  // 71 minutes and 13 seconds apart: every hour's first minutes and seconds differ.
  const int seconds = (n * (71 * 60 + 13) + 37) % 86400;
  return {seconds / 3600, seconds / 60 % 60, seconds % 60, 0};
}

std::vector<std::string> DrawWithoutTheKeys(const std::vector<std::string>& candidates,
                                            platform::TimeOfDay t, std::size_t count) {
  imagepick::Random random = imagepick::Random::FromTimeOfDay(t);
  std::vector<std::string> drawn = {
      candidates[random.Below(static_cast<std::uint32_t>(candidates.size()))]};
  std::vector<std::string> shown = drawn, taken = drawn;
  while (drawn.size() < count) {
    drawn.push_back(imagepick::DrawAvoiding(candidates, shown, taken, random));
  }
  return drawn;
}

void ExpectPicturesThatSuitTheirMonitors(Session& s, const std::vector<Size>& monitors,
                                         const ShownOn& shown, int runs) {
  const auto portrait = [](int width, int height) { return height > width; };
  enum class Rule { kShape, kSize, kNone };
  const struct Keys {
    const char* lines;
    Rule rule;
    std::vector<ShapedPicture> pictures;
  } configurations[] = {
      {"MatchShape=1\n", Rule::kShape, LandscapesAndPortraits()},
      {"MinSize=100\n", Rule::kSize, SmallAndLarge()},
      {"", Rule::kNone, LandscapesAndPortraits()},
  };
  for (const Keys& keys : configurations) {
    SCOPED_TRACE(keys.lines);
    PutPictures(s, keys.pictures);
    std::vector<std::string> names;  // the candidates, in name order
    for (const ShapedPicture& p : keys.pictures) names.push_back(p.name);
    std::sort(names.begin(), names.end());
    e2e::WriteFile(s.box().ini(), e2e::IniText(s.save_file(), s.images().string(), "0", "1") +
                                      "PerMonitor=1\nStyle=fill\n" + keys.lines);
    for (int run = 0; run < runs; ++run) {
      SCOPED_TRACE(RunClock(run));
      const e2e::Result r =
          s.Run({s.box().exe().string()}, e2e::FrozenClockEnvironment(RunClock(run)));
      ASSERT_TRUE(Quiet(r));
      const std::vector<std::string> without =
          DrawWithoutTheKeys(names, RunTimeOfDay(run), monitors.size());
      for (std::size_t n = 0; n < monitors.size(); ++n) {
        SCOPED_TRACE(::testing::Message() << "monitor " << n + 1);
        const std::optional<std::uint32_t> colour = shown(n);
        ASSERT_TRUE(colour) << s.Logs();
        const ShapedPicture* p = PictureOfColour(keys.pictures, *colour);
        ASSERT_NE(p, nullptr) << std::hex << *colour;
        if (keys.rule == Rule::kNone) {
          EXPECT_EQ(p->name, without[n]);
        } else if (keys.rule == Rule::kShape) {
          const bool want = portrait(monitors[n].width, monitors[n].height);
          EXPECT_EQ(portrait(p->width, p->height), want) << p->name;
          const ShapedPicture* first = nullptr;
          for (const ShapedPicture& q : keys.pictures) {
            if (q.name == without[0]) first = &q;
          }
          if (n == 0 && portrait(first->width, first->height) == want) {
            EXPECT_EQ(p->name, without[0]);
          }
        } else {
          EXPECT_TRUE(p->width >= monitors[n].width && p->height >= monitors[n].height) << p->name;
        }
      }
    }
  }
}

void ExpectAPictureThatSuitsTheScreen(Session& s, bool portrait_screen,
                                      const std::function<std::optional<std::uint32_t>()>& shown,
                                      int runs) {
  const std::vector<ShapedPicture> pictures = LandscapesAndPortraits();
  PutPictures(s, pictures);
  e2e::WriteFile(s.box().ini(), e2e::IniText(s.save_file(), s.images().string(), "0", "1") +
                                    "MatchShape=1\nStyle=fill\n");
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(RunClock(run));
    ASSERT_TRUE(Quiet(s.Run({s.box().exe().string()}, e2e::FrozenClockEnvironment(RunClock(run)))));
    const std::optional<std::uint32_t> colour = shown();
    ASSERT_TRUE(colour) << s.Logs();
    const ShapedPicture* p = PictureOfColour(pictures, *colour);
    ASSERT_NE(p, nullptr) << std::hex << *colour;
    EXPECT_EQ(p->height > p->width, portrait_screen) << p->name;
  }
}

}  // namespace desktops
