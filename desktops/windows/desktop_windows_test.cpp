// The running desktop of Windows against the system (under Wine): the monitors and a picture
// for each through a desktop wallpaper object of the tests' own, and Wine's own COM without one.
#include "desktops/windows/desktop_windows.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h: COM on a thread of its own.
#include <objbase.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "desktops/windows/testing/fake_desktop_wallpaper.h"
#include "platform/testing/temp_dir.h"
#include "platform/win32/testing/write_file.h"

namespace desktops {
namespace {

using platform::win32::testing::Put;

class TempFolder : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return dir_ + "\\" + name; }

  platform::testing::TempDir temp_{"solvane-test"};
  const std::string dir_ = temp_.path().string();
};

namespace wt = desktops::testing;

auto Fields(const Monitor& m) {
  return std::tie(m.name, m.rect.x, m.rect.y, m.rect.width, m.rect.height);
}

// The monitors, through a desktop wallpaper object of the test's own.
TEST(Monitors, AttachedOnesInTheirOrderNamedByDevicePath) {
  const wchar_t* const kRight = L"\\\\?\\DISPLAY#DEL4082#5&2b7a&0&UID1#{e6f07b5f}";
  const wchar_t* const kLeft = L"\\\\?\\DISPLAY#Caf\u00e9#5&2b7a&0&UID2#{e6f07b5f}";
  const wchar_t* const kBelow = L"\\\\?\\DISPLAY#SAM0F00#5&2b7a&0&UID3#{e6f07b5f}";
  const wchar_t* const kGone = L"\\\\?\\DISPLAY#GSM5B7F#5&2b7a&0&UID4#{e6f07b5f}";
  const std::string right = "\\\\?\\DISPLAY#DEL4082#5&2b7a&0&UID1#{e6f07b5f}";
  const std::string left = "\\\\?\\DISPLAY#Caf\xC3\xA9#5&2b7a&0&UID2#{e6f07b5f}";
  const std::string below = "\\\\?\\DISPLAY#SAM0F00#5&2b7a&0&UID3#{e6f07b5f}";
  struct Case {
    const char* what;
    std::vector<wt::FakeMonitor> monitors;
    std::vector<Monitor> expected;  // none: one picture for all
  } cases[] = {
      {"left of the primary, one below it, one detached",
       {{kRight, 0, 0, 1920, 1080},
        {kGone, 0, 0, 800, 600, false},
        {kBelow, -1280, 1080, 0, 2104},
        {kLeft, -1280, 56, 0, 1080}},
       {{left, {-1280, 56, 1280, 1024}},
        {below, {-1280, 1080, 1280, 1024}},
        {right, {0, 0, 1920, 1080}}}},
      {"one attached", {{kRight, 0, 0, 1920, 1080}, {kGone, 1920, 0, 2720, 600, false}}, {}},
      {"no rectangle", {{kRight, 0, 0, 1920, 1080}, {kLeft, 1920, 0, 1920, 600}}, {}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wt::FakeDesktopWallpaper fake(c.monitors);
    ASSERT_TRUE(fake.registered());
    const MonitorLayout layout = NewWindowsDesktop()->Monitors();
    EXPECT_EQ(layout.mode,
              c.expected.empty() ? MonitorLayout::Mode::kNone : MonitorLayout::Mode::kEach);
    ASSERT_EQ(layout.monitors.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(Fields(layout.monitors[i]), Fields(c.expected[i])) << i;
    }
    EXPECT_EQ(fake.held(), 0) << "an interface left unreleased";
    EXPECT_TRUE(fake.calls().empty());
  }
}

class ShowEachTest : public TempFolder {
 protected:
  // Two monitors as Monitors() gives them: the left one, then the right one.
  wt::FakeDesktopWallpaper fake_{
      {{L"\\\\?\\DISPLAY#B", 1920, 0, 3200, 1024}, {L"\\\\?\\DISPLAY#A", 0, 0, 1920, 1080}}};
};

TEST_F(ShowEachTest, OnePositionThenEachMonitorItsPicture) {
  ASSERT_TRUE(fake_.registered());
  std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
  const MonitorLayout layout = desktop->Monitors();
  ASSERT_EQ(layout.monitors.size(), 2u);
  // A name of the ANSI code page (0x80 is the euro sign in 1252, not U+0080): the wide path
  // must name the file the "A" functions wrote.
  const std::string first = At("\x80 caf\xE9.bmp"), second = At("w 2.bmp");
  Put(first, "BM");
  const std::vector<std::string> paths = {first, second};
  struct Case {
    Placement placement;
    int position;  // DESKTOP_WALLPAPER_POSITION
  } cases[] = {
      {Placement::kCentre, 0},
      {Placement::kTile, 1},
      {Placement::kStretch, 2},
      {Placement::kFit, 3},
      {Placement::kFill, 4},
      // Spanned, each monitor filled: one picture over all would hide the others.
      {Placement::kSpan, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PlacementName(c.placement));
    const std::size_t before = fake_.calls().size();
    EXPECT_TRUE(desktop->ShowEach(layout, paths, c.placement));
    const std::vector<std::wstring> calls(fake_.calls().begin() + before, fake_.calls().end());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], L"SetPosition " + std::to_wstring(c.position));
    const std::wstring prefix = L"SetWallpaper \\\\?\\DISPLAY#A|";
    ASSERT_EQ(calls[1].rfind(prefix, 0), 0u) << "the left monitor first";
    const std::wstring wide_first = calls[1].substr(prefix.size());
    EXPECT_NE(GetFileAttributesW(wide_first.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(calls[2],
              L"SetWallpaper \\\\?\\DISPLAY#B|" + std::wstring(second.begin(), second.end()));
    EXPECT_EQ(fake_.held(), 0) << "an interface left unreleased";
  }

  // Recorded: Windows keeps it in the desktop settings the run writes, nothing to call.
  EXPECT_TRUE(desktop->RecordEach(layout, paths, Placement::kFill));
  EXPECT_EQ(fake_.calls().size(), 3 * std::size(cases));
}

TEST_F(ShowEachTest, PathsThatDoNotMatchTheMonitorsAreNotShown) {
  ASSERT_TRUE(fake_.registered());
  std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
  MonitorLayout layout = desktop->Monitors();
  ASSERT_EQ(layout.monitors.size(), 2u);
  const std::vector<std::string> one = {At("a.bmp")}, two = {At("a.bmp"), At("b.bmp")},
                                 empty_path = {At("a.bmp"), ""};
  EXPECT_FALSE(desktop->ShowEach(layout, one, Placement::kFill));
  EXPECT_FALSE(desktop->ShowEach(layout, empty_path, Placement::kFill));
  // A monitor without a name would stand for all of them.
  layout.monitors[1].name.clear();
  EXPECT_FALSE(desktop->ShowEach(layout, two, Placement::kFill));
  EXPECT_TRUE(fake_.calls().empty());
}

// Wine's own COM, which has no desktop wallpaper class (nor has Windows before 8): one
// picture for all, and COM left on the thread as it was.
TEST(Monitors, WithoutTheClassNoneAndComAsItWas) {
  std::thread([] {
    std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
    EXPECT_EQ(desktop->Monitors().mode, MonitorLayout::Mode::kNone);
    MonitorLayout layout;
    layout.mode = MonitorLayout::Mode::kEach;
    layout.monitors = {{"\\\\?\\DISPLAY#A", {0, 0, 10, 10}}, {"\\\\?\\DISPLAY#B", {10, 0, 10, 10}}};
    const std::vector<std::string> paths = {"C:\\a.bmp", "C:\\b.bmp"};
    EXPECT_FALSE(desktop->ShowEach(layout, paths, Placement::kCentre));
    // S_OK, not S_FALSE: nothing was left initialised.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  }).join();
}

// The box around the monitors EnumDisplayMonitors gives, growing with each (data: a
// std::pair<RECT, bool> of the box and whether there was one).
BOOL CALLBACK GrowBox(HMONITOR, HDC, LPRECT rect, LPARAM data) {
  auto& [box, any] = *reinterpret_cast<std::pair<RECT, bool>*>(data);
  box = any ? RECT{std::min(box.left, rect->left), std::min(box.top, rect->top),
                   std::max(box.right, rect->right), std::max(box.bottom, rect->bottom)}
            : *rect;
  any = true;
  return TRUE;
}

// The screen is the box around every monitor the system has, as it enumerates them.
TEST(Screen, TheBoxAroundEveryMonitor) {
  std::pair<RECT, bool> seen{RECT{}, false};
  EnumDisplayMonitors(nullptr, nullptr, GrowBox, reinterpret_cast<LPARAM>(&seen));
  ASSERT_TRUE(seen.second);
  const RECT& box = seen.first;
  const std::optional<Rect> screen = NewWindowsDesktop()->Screen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->x, box.left);
  EXPECT_EQ(screen->y, box.top);
  EXPECT_EQ(screen->width, box.right - box.left);
  EXPECT_EQ(screen->height, box.bottom - box.top);
}

}  // namespace
}  // namespace desktops
