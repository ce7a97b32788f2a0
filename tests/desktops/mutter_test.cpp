// GNOME's layouts as mutter tells of them, from a mutter of the test's own (fake_mutter) on a
// session bus of the test's own: the monitors a run gives pictures of their own are those whose
// parts of the composed picture are seen, and their work is bounded, however many mutter names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imagepick/imagepick.h"
#include "tests/desktops/session.h"

namespace desktops {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Mutter's monitors of a case: 32 of 18900 x 18900 at the origin (a composed picture just
// within the pixel bound, drawn 32 times over), mirrored ones (a laptop shown on a projector),
// and one beside a mirrored pair. With PerMonitor and NoRepeat, each run draws one picture for
// what is seen alike: the one picture where only one is, a composed one of the others.
TEST(FakeMutter, MirroredAndRepeatedMonitorsTakeOnePicture) {
  std::vector<std::string> huge(32, "18900x18900+0+0");
  const struct {
    const char* name;
    std::vector<std::string> monitors;
    std::string bitmap;  // its size
    std::size_t drawn;
  } cases[] = {
      {"32 monitors of 18900 x 18900 at the origin", huge, "40x20", 1},
      {"two mirrored", {"1024x768+0+0", "1024x768+0+0"}, "40x20", 1},
      {"a mirrored pair and one beside it", {"1024x768+0+0", "1024x768+0+0", "800x600+1024+0"},
       "1824x768", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(640, 480, /*with_x=*/false);
    ASSERT_TRUE(s.StartSessionBus(/*allow_activation=*/false));
    std::vector<std::string> argv = {FAKE_MUTTER};
    argv.insert(argv.end(), c.monitors.begin(), c.monitors.end());
    s.Start("fake-mutter", argv);
    ASSERT_TRUE(WaitUntil([&] { return s.NameOwned("org.gnome.Mutter.DisplayConfig"); }))
        << s.Logs();
    s.Set("XDG_CURRENT_DESKTOP", "GNOME");
    s.Set("WAYLAND_DISPLAY", "wayland-of-the-fake-mutter");
    s.OnlyPictures({{"a.bmp", SolidBmp(40, 20, kRed)},
                    {"b.bmp", SolidBmp(40, 20, kGreen)},
                    {"c.bmp", SolidBmp(40, 20, kBlue)}});
    const auto start = Clock::now();
    const e2e::Result r = s.RunSolvaneWith("PerMonitor=1\nNoRepeat=1\nStyle=stretch\n");
    std::printf("mutter: %s: %.2f s\n", c.name,
                std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(BmpSize(s.save_file()), c.bitmap);
    const std::optional<std::vector<std::string>> shown =
        imagepick::ParseShown(e2e::ReadFile(s.box().dir() / "Solvane.shown"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), c.drawn) << "pictures counted as shown";
  }
}

}  // namespace
}  // namespace desktops
