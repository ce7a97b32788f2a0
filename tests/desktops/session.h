// A desktop session of a test's own: a private HOME and XDG folders, an X server (Xvfb), a
// session bus, and the desktop's processes, each stopped by its own id at the end. Runs of the
// real solvane happen inside it, with its environment.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktops/testing/xvfb.h"
#include "platform/platform.h"
#include "tests/e2e.h"

namespace desktops {

using Env = std::map<std::string, std::string>;

// A process started in the background, its output in a log file. Destroying it stops it:
// SIGTERM, then SIGKILL if it has not ended within a few seconds.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Env& env, const std::filesystem::path& cwd,
        const std::filesystem::path& log);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it is still running (reaps it when it has ended).
  bool Running();
  void Stop();
  const std::filesystem::path& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

using e2e::OnPath;
using e2e::WaitUntil;

// A part of the screen.
struct Box {
  int x, y, width, height;
};

// A monitor's size.
struct Size {
  int width, height;
};

// Where monitors of these sizes lie side by side, left to right, their tops at the top of the
// screen (Session's monitors).
std::vector<Box> SideBySide(const std::vector<Size>& sizes);

class Session {
 public:
  // Makes the folders and starts Xvfb with one 24-bit screen of width x height; with_x false
  // for a session without X (sway brings its own output).
  Session(int width = 1024, int height = 768, bool with_x = true);
  // A session whose X server (Xorg's dummy driver) has one monitor of each size, named DUMMY0,
  // DUMMY1, ... left to right, their tops at the top of the screen; sizes among the standard
  // modes (1024 x 768, 800 x 600, 640 x 480, ...).
  explicit Session(const std::vector<Size>& monitors);
  ~Session();  // stops every process started, the last first
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Where the real solvane runs: its folder, settings file and images (e2e::Sandbox); its HOME
  // is this session's home.
  e2e::Sandbox& box() { return box_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& runtime_dir() const { return runtime_; }
  const std::string& display() const;  // ":N", "" without X
  // HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR, DISPLAY, the bus
  // addresses once started, PATH, LANG, and what Set() added.
  Env env() const;
  void Set(const std::string& name, const std::string& value) { extra_[name] = value; }

  // A private session bus (DBUS_SESSION_BUS_ADDRESS from then on); false when it did not come.
  // allow_activation false: the bus starts no services of its own accord, for desktops that
  // would otherwise have it start daemons (settings stores, accessibility, virtual file
  // systems) that outlive the test, so that every process is one the test starts and stops.
  bool StartSessionBus(bool allow_activation = true);
  // A private bus in the system bus's place (DBUS_SYSTEM_BUS_ADDRESS), for desktops that look
  // for one; it has the session bus's rules. open_to_all: every user may connect (system
  // services that run as users of their own, polkitd), its socket in a folder of /tmp that
  // anyone may enter.
  bool StartSystemBus(bool open_to_all = false);

  // Starts a process of the desktop in the session's environment (plus extra), logging to
  // <home>/<name>.log; it is stopped with the session.
  Child& Start(const std::string& name, const std::vector<std::string>& argv,
               const Env& extra = {});
  // Runs a command to its end in the session's environment (its own tools: gsettings,
  // xfconf-query, ...).
  e2e::Result Run(const std::vector<std::string>& argv, const Env& extra = {});
  // For a compositor that will not run as root (sway): as root, argv is made to run as
  // "nobody", without root's groups, and the session's folders are opened to that user.
  void AsNobodyWhenRoot(std::vector<std::string>& argv);
  // The Wayland display a compositor of the session listens on: its socket's name in the
  // runtime folder ("wayland-1"); "" while there is none.
  std::string WaylandDisplay() const;

  // The real solvane, in the session: Solvane.ini written from the values, images in the
  // sandbox's images/ folder, the bitmap at SaveFile.
  e2e::Result RunSolvane(bool tiled, bool apply = true);
  // The same with "TileWall=0" and the line "Style=<style>" after the four keys.
  e2e::Result RunSolvaneStyled(const std::string& style, bool apply = true);
  // The same with "TileWall=0" and lines (each ending in a line break) after the four keys.
  e2e::Result RunSolvaneWith(const std::string& lines, bool apply = true);
  // SaveFile: "Solvane Wallpaper.bmp" in the sandbox until a test names another.
  const std::string& save_file() const { return save_file_; }
  void set_save_file(const std::string& path) { save_file_ = path; }
  std::filesystem::path images() const { return box_.dir() / "images"; }
  // Puts one picture into images/ (all others removed), so that the draw has one choice.
  void OnlyPicture(const std::string& name, const std::string& bytes);
  // Pictures into images/, all others removed: by name, their bytes.
  void OnlyPictures(const std::map<std::string, std::string>& pictures);
  // The bitmap of the monitor numbered n from 1 with PerMonitor: SaveFile for the first, then
  // SaveFile without its ".bmp" and " <n>.bmp".
  std::string Bitmap(int n) const;

  // The monitors a run's desktop step sees in the session, one line each after the layout's
  // mode: "composed 1664x768", "NAME 1024x768+0+0", ... (or "none").
  std::string MonitorsSeen();
  // The screen a run's desktop step sees without PerMonitor: "screen 1624x800+0+0" (or "screen
  // none").
  std::string ScreenSeen();

  // Whether a name on the session bus has an owner (asked with GLib's gdbus tool).
  bool NameOwned(const std::string& name);

  // What the X screen shows now, as the root window's image (import -window root gives the
  // same).
  std::optional<desktops::testing::RootImage> Screenshot() const;
  // Waits until the screen shows colour (0xRRGGBB) at (x, y); false when it did not in time.
  bool WaitForColour(int x, int y, std::uint32_t colour,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the screen shows colour at its centre, and at the top left corner when tiled
  // (and not there when centred).
  bool WaitForPicture(std::uint32_t colour, bool tiled,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The same on one monitor, its bottom right corner in the top left's place (desktop icons lie
  // at the first monitor's top left).
  bool WaitForPictureOn(const Box& monitor, std::uint32_t colour, bool tiled,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the whole screen shows WidePicture() laid out by style (as ShowsWide); false,
  // with why in *why, when it did not in time.
  bool WaitForWide(const std::string& style, std::string* why, int allowed = 0,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the screen shows the parts (as ShowsParts); false, with why in *why, when it
  // did not in time.
  bool WaitForParts(const std::vector<struct Part>& parts, std::string* why, int allowed = 0,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until each box shows its own picture (as OwnPictures); "" then, else why not.
  std::string WaitForOwnPictures(
      const std::vector<struct Box>& boxes, const std::vector<std::uint32_t>& colours,
      int allowed = 0, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The colour at (x, y) now as "RRGGBB", for failure messages.
  std::string PixelAt(int x, int y) const;
  // Whether the screen shows colour at its centre and black at its top left corner now: a
  // centred picture on a bare X root.
  ::testing::AssertionResult ShowsCentredOnBlack(std::uint32_t colour) const;

  // What a desktop's log said, for failure messages.
  std::string Logs() const;

 private:
  void MakeFolders();
  bool WaitForScreen(const std::function<bool(const desktops::testing::RootImage&)>& shows,
                     std::chrono::milliseconds timeout) const;

  e2e::Sandbox box_;
  std::string save_file_ = box_.folder() + "Solvane Wallpaper.bmp";
  int width_, height_;
  std::filesystem::path home_, runtime_;
  std::unique_ptr<desktops::testing::Xvfb> x_;
  std::string session_bus_, system_bus_;
  std::filesystem::path open_bus_folder_;  // removed at the end
  Env extra_;
  std::vector<std::unique_ptr<Child>> children_;
};

// A run that ended well and printed nothing, as every successful run does.
::testing::AssertionResult Quiet(const e2e::Result& r);

// A picture whose pixels all differ within 30 x 20, for tiles (0xRRGGBB).
std::uint32_t TilePattern(int x, int y);

// Whether shot shows the w x h picture of TilePattern tiled from its top left corner (every
// 5th pixel of every 7th row looked at).
::testing::AssertionResult ShowsTiles(const desktops::testing::RootImage& shot, int w, int h);

// Whether shot shows a w x h picture of colour centred on the monitor of width x height at
// (left, 0), with black just outside each of its edges.
::testing::AssertionResult ShowsCentredBox(const desktops::testing::RootImage& shot, int left,
                                           int width, int height, int w, int h,
                                           std::uint32_t colour);

// A 2:1 picture, 80 x 40 pixels: kWideEdge in its left and right quarters, kWideMiddle between;
// its edge colour shows whether it was cut, fitted or stretched.
inline constexpr std::uint32_t kWideEdge = 0x1010C0, kWideMiddle = 0xC01010;
std::string WidePicture();

// Whether shot shows WidePicture() laid out on box by style: "stretch" (stretched to the box),
// "fit" (whole inside it, neither of its colours beside it), "fill" (covering it, its middle
// kept). Points on a grid are compared, those near an edge of a colour left out; a colour
// counts when each channel is within 24 of it. allowed: points that may differ, for a desktop
// that draws icons or a panel over its wallpaper.
::testing::AssertionResult ShowsWide(const desktops::testing::RootImage& shot,
                                     const std::string& style, const Box& box, int allowed = 0);

// Solid colours for pictures that tell one monitor's from another's.
inline constexpr std::uint32_t kRed = 0xC01010, kGreen = 0x10C010, kBlue = 0x1010C0;

// Puts two pictures into images/ (all others removed), red.bmp and green.bmp, both 40 x 20 in
// kRed and kGreen: a run with PerMonitor gives two monitors one each.
void RedAndGreenPictures(Session& s);

// The size of the BMP file at path, "WIDTHxHEIGHT"; "" when it is none.
std::string BmpSize(const std::string& path);

// Two monitors of different sizes that leave some of a root of 1800 x 800 uncovered: one of
// 1024 x 768 in its top left corner, one of 640 x 480 beside it, 100 pixels down.
inline constexpr int kUnevenWidth = 1800, kUnevenHeight = 800;
inline constexpr Box kUnevenLeft{0, 0, 1024, 768}, kUnevenRight{1024, 100, 640, 480};
// Splits the session's root so (RandR 1.5 monitors, the left one with the server's output);
// false when the server refused.
bool SplitRootUnevenly(Session& s);

// A part of the screen in one colour.
struct Part {
  Box box;
  std::uint32_t colour;
};

// A 24-bit BMP of width x height pixels: each part's box in its colour, black elsewhere; a
// composed picture of a layout's size, as a run with per-monitor pictures writes one.
std::string PartsBmp(int width, int height, const std::vector<Part>& parts);

// Whether shot shows each part's colour all over its box, up to its edges: points of a grid
// (every 16th pixel, and those one in from each edge), each channel within 24 of the colour,
// but for allowed of them in all (a desktop's panel or icons over its wallpaper).
::testing::AssertionResult ShowsParts(const desktops::testing::RootImage& shot,
                                      const std::vector<Part>& parts, int allowed = 0);

// Whether each box of shot shows one of colours all over (as ShowsParts), the pictures of a
// run with PerMonitor each in its own colour, and no two boxes the same while there are
// colours enough: "" when so, else what the boxes show.
std::string OwnPictures(const desktops::testing::RootImage& shot, const std::vector<Box>& boxes,
                        const std::vector<std::uint32_t>& colours, int allowed = 0);

// A 24-bit BMP of w x h pixels in one colour (0xRRGGBB).
std::string SolidBmp(int w, int h, std::uint32_t colour);
// The colour (0xRRGGBB) of the first pixel of the 24-bit BMP file at path; nullopt for
// another file.
std::optional<std::uint32_t> BmpColour(const std::filesystem::path& path);

// After a run with PerMonitor: each monitor (boxes, left to right) shows its own bitmap
// (Bitmap(1), Bitmap(2), ...) centred, once recorded(i, bitmap) has checked that the desktop's
// settings name it; neighbours differ. Returns the colours shown, left to right.
std::vector<std::uint32_t> ExpectEachMonitorShowsItsBitmap(
    const Session& s, const std::vector<Box>& boxes,
    const std::function<void(std::size_t, const std::string&)>& recorded);

// Pictures for the runs that match a picture to its monitor (MatchShape, MinSize): by name, its
// size and its one colour.
struct ShapedPicture {
  std::string name;
  int width, height;
  std::uint32_t colour;
};
// Six landscape pictures of 200 x 150, "l1.bmp" to "l6.bmp", and two portrait ones of 150 x 200,
// "p1.bmp" and "p2.bmp".
std::vector<ShapedPicture> LandscapesAndPortraits();
// Six of 300 x 200, "s1.bmp" to "s6.bmp", and two of 1200 x 900, "g1.bmp" and "g2.bmp".
std::vector<ShapedPicture> SmallAndLarge();
// Puts them into images/ as 24-bit BMPs of their colours, all others removed.
void PutPictures(Session& s, const std::vector<ShapedPicture>& pictures);
// The picture of a colour among them; nullptr for none.
const ShapedPicture* PictureOfColour(const std::vector<ShapedPicture>& pictures,
                                     std::uint32_t colour);

// The n-th of the clocks that runs are frozen at (libfaketime), spread over a day: its time
// ("2026-03-04 HH:MM:SS") for e2e::FrozenClockEnvironment and its time of day.
std::string RunClock(int n);
platform::TimeOfDay RunTimeOfDay(int n);
// What the draw without MatchShape and MinSize gives count monitors at that time over the
// candidates (in their order): the first over all of them, each other one avoiding those drawn
// before it (imagepick's own draw).
std::vector<std::string> DrawWithoutTheKeys(const std::vector<std::string>& candidates,
                                            platform::TimeOfDay t, std::size_t count);

// The colour monitor n (from 0, in their order) shows once a run is over; nullopt when it shows
// none of one colour in time.
using ShownOn = std::function<std::optional<std::uint32_t>(std::size_t n)>;

// Runs the real solvane in s with PerMonitor, Style=fill and Apply=1 at each of runs frozen
// clocks (RunClock) for monitors of these sizes, in their order, shown(n) telling what monitor n
// shows, and checks: with MatchShape=1 over LandscapesAndPortraits every portrait monitor shows a
// portrait picture and every landscape one a landscape picture, the first monitor's being the
// draw without the key where that one suits it; with MinSize=100 over SmallAndLarge every
// monitor shows one of the large ones; without the keys every monitor shows what the draw
// without them gives at that clock.
void ExpectPicturesThatSuitTheirMonitors(Session& s, const std::vector<Size>& monitors,
                                         const ShownOn& shown, int runs = 20);
// The same without PerMonitor: MatchShape=1 over LandscapesAndPortraits, Style=fill and Apply=1
// at each of runs frozen clocks, shown() telling the colour of the screen's one picture once a
// run is over; it is a portrait picture where portrait_screen, else a landscape one.
void ExpectAPictureThatSuitsTheScreen(Session& s, bool portrait_screen,
                                      const std::function<std::optional<std::uint32_t>()>& shown,
                                      int runs = 5);

// The file URI of an absolute path as GLib writes it: the bytes other than letters, digits and
// "!$&'()*+,-./:=@_~" percent-escaped.
std::string FileUri(const std::string& path);

}  // namespace desktops
