// The desktop step's one deadline, against an xfconfd that answers each call slowly: a run
// with ten backdrops is held up no longer than the deadline, and says that it gave up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "tests/desktops/session.h"

namespace desktops {
namespace {

TEST(XfconfDeadline, ASlowXfconfdHoldsTheRunNoLongerThanTheDeadline) {
  Session s(640, 480);
  s.Set("XDG_CURRENT_DESKTOP", "XFCE");
  ASSERT_TRUE(s.StartSessionBus(/*allow_activation=*/false)) << s.Logs();
  s.Start("slow_xfconfd", {SLOW_XFCONFD});
  ASSERT_TRUE(WaitUntil([&] { return s.NameOwned("org.xfce.Xfconf"); })) << s.Logs();
  s.OnlyPicture("red.bmp", SolidBmp(40, 20, 0xC01010));
  const auto start = std::chrono::steady_clock::now();
  const e2e::Result r = s.RunSolvane(/*tiled=*/false);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("xfconf: a run against a slow xfconfd with 10 backdrops took %.2f s\n", seconds);
  // Given up at the deadline, and told once.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "solvane: the desktop is left as it is: it did not answer within 5 seconds\n");
  EXPECT_LT(seconds, 30) << "a generous limit: the deadline is a few seconds";
}

}  // namespace
}  // namespace desktops
