// The desktop step's time limits, against an X server of the test's own and a clock the test
// moves: the step's own 5 seconds start at its first record or show, whatever the choice and
// decoding of the pictures took after the monitors were asked; once they are over, the step
// gives up and says so once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bmp/testing/bmp_builder.h"
#include "desktops/host/host.h"
#include "platform/testing/temp_dir.h"
#include "desktops/testing/xvfb.h"

namespace {

namespace dt = desktops::testing;
namespace pt = platform::testing;
using namespace std::chrono_literals;

constexpr int kWidth = 48, kHeight = 32;

std::uint32_t Pattern(int x, int y) {
  return static_cast<std::uint32_t>((x * 5 + 3) & 0xff) << 16 |
         static_cast<std::uint32_t>((y * 13 + 7) & 0xff) << 8 | 0x40;
}

class DesktopDeadlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    ASSERT_FALSE(server_.display().empty()) << server_.error();
    setenv("DISPLAY", server_.display().c_str(), 1);
    ASSERT_TRUE(dt::SetMonitors(server_.display(), {{"A", 0, 0, 24, 32}, {"B", 24, 0, 24, 32}}));
    picture_ = (dir_ / "w.bmp").string();
    pt::WriteFile(picture_, bmp::testing::Bmp24(kWidth, kHeight, Pattern));
  }
  bool ShowsPattern() {
    auto root = dt::ReadRoot(server_.display());
    if (!root || root->width != kWidth || root->height != kHeight) return false;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (root->At(x, y) != Pattern(x, y)) return false;
      }
    }
    return true;
  }

  dt::Xvfb server_{kWidth, kHeight};
  pt::TempDir dir_{"solvane-deadline"};
  std::string picture_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  std::unique_ptr<desktops::Desktop> desktop_ = desktops::NewHost([this] { return now_; });
};

// Monitors asked, then 6 seconds of choosing and decoding: the show still reaches the X root.
TEST_F(DesktopDeadlineTest, StepStartsAtItsFirstShowNotAtTheMonitors) {
  ASSERT_EQ(desktop_->Monitors().mode, layout::MonitorLayout::Mode::kComposed);
  now_ += 6s;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(desktop_->ShowWallpaper(picture_, layout::Placement::kSpan));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(ShowsPattern());
}

// Within the step's 5 seconds a show answers; past them every call gives up, the root left as
// it was, and one line says so.
TEST_F(DesktopDeadlineTest, StepPastItsLimitGivesUpAndSaysSoOnce) {
  const std::string other = (dir_ / "other.bmp").string();
  pt::WriteFile(other, bmp::testing::Bmp24(3, 3, [](int, int) { return 0x102030u; }));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(desktop_->RecordWallpaper(picture_, layout::Placement::kSpan));  // bare X: none
  now_ += 4900ms;
  EXPECT_TRUE(desktop_->ShowWallpaper(picture_, layout::Placement::kSpan));
  now_ += 100ms;
  EXPECT_FALSE(desktop_->ShowWallpaper(other, layout::Placement::kTile));
  EXPECT_FALSE(desktop_->ShowWallpaper(other, layout::Placement::kTile));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "solvane: the desktop is left as it is: it did not answer within 5 seconds\n");
  EXPECT_TRUE(ShowsPattern());
}

// A clock that moves on 3 seconds at each reading: the child is started within the step's
// limit and killed at the first look at it after, which the step tells.
TEST_F(DesktopDeadlineTest, ChildStillAtWorkAtTheDeadlineIsKilledAndTold) {
  std::unique_ptr<desktops::Desktop> desktop = desktops::NewHost([this] { return now_ += 3s; });
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(desktop->ShowWallpaper(picture_, layout::Placement::kSpan));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "solvane: the desktop is left as it is: it did not answer within 5 seconds\n");
}

// The screen is asked as the monitors are: with 2 seconds of its own, which do not start the
// step; past them it is none, quietly, as a desktop that cannot say.
TEST_F(DesktopDeadlineTest, TheScreenHasItsOwnTwoSecondsAndDoesNotStartTheStep) {
  const std::optional<layout::Rect> screen = desktop_->Screen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->width, kWidth);
  EXPECT_EQ(screen->height, kHeight);
  now_ += 6s;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(desktop_->ShowWallpaper(picture_, layout::Placement::kSpan));
  std::unique_ptr<desktops::Desktop> slow = desktops::NewHost([this] { return now_ += 3s; });
  EXPECT_EQ(slow->Screen(), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(ShowsPattern());
}

}  // namespace
