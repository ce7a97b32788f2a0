// The image choice's settings keys in real runs: Extensions, Subfolders and NoRepeat, with the
// clock frozen by libfaketime so that every draw is known in advance.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bmp/testing/bmp_builder.h"
#include "imagepick/imagepick.h"
#include "tests/e2e.h"
#include "wallpaper/testing/reference.h"

namespace {

namespace fs = std::filesystem;
using e2e::IniText;
using e2e::ReadFile;
using e2e::WriteFile;
using Names = std::vector<std::string>;

// The clock of the sandbox's runs stands still at 12:34:56.000 UTC.
void FreezeClock(e2e::Sandbox& box) {
  box.env = e2e::FrozenClockEnvironment("2026-03-04 12:34:56");
}

// A picture whose wallpaper bitmap tells which it was: width w, one row.
std::string Picture(int w) {
  return bmp::testing::Bmp24(w, 1, [](int x, int) { return 0x102030u * (1 + x); });
}
int WidthOf(const std::string& bitmap) {
  if (bitmap.size() < 26) return -1;
  return static_cast<unsigned char>(bitmap[18]) | static_cast<unsigned char>(bitmap[19]) << 8;
}

class ChoiceRun : public ::testing::Test {
 protected:
  ChoiceRun() { FreezeClock(box_); }
  fs::path images() const { return box_.dir() / "images"; }
  void Settings(const std::string& extra) {
    WriteFile(box_.ini(),
              IniText(box_.folder() + "wall.bmp", box_.folder() + "images", "0", "0") + extra);
  }
  e2e::Result Run() {
    e2e::Result r = box_.Run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }
  int ShownWidth() { return WidthOf(ReadFile(box_.dir() / "wall.bmp")); }
  // The names the state file holds, in the order shown.
  Names Shown() {
    return imagepick::ParseShown(ReadFile(box_.dir() / "Solvane.shown")).value_or(Names{"?"});
  }
  e2e::Sandbox box_;
};

TEST_F(ChoiceRun, WithoutTheKeysTheDrawIsAsAlwaysWhateverElseLiesThere) {
  // Six BMP pictures and PNG, WebP and other files beside them: the draw is over the BMPs, in
  // name order, at the frozen time.
  fs::create_directories(images() / "sub");
  for (int i = 0; i < 6; ++i)
    WriteFile(images() / ("p" + std::to_string(i) + ".bmp"), Picture(i + 1));
  for (const char* other : {"a.png", "z.PNG", "b.webp", "c.gif", "sub/p9.bmp"}) {
    WriteFile(images() / other, Picture(40));
  }
  const std::string settings =
      IniText(box_.folder() + "wall.bmp", box_.folder() + "images", "0", "0");
  WriteFile(box_.ini(), settings);
  imagepick::Random random = imagepick::Random::FromTimeOfDay({12, 34, 56, 0});
  const int expected = static_cast<int>(random.Below(6)) + 1;
  for (int run = 0; run < 2; ++run) {
    const e2e::Result r = Run();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ShownWidth(), expected);
  }
  EXPECT_EQ(ReadFile(box_.ini()), settings);  // the keys are never written
  EXPECT_FALSE(fs::exists(box_.dir() / "Solvane.shown"));
}

TEST_F(ChoiceRun, ExtensionsNameThePasses) {
  fs::create_directories(images());
  WriteFile(images() / "a.bmp", Picture(1));
  WriteFile(images() / "B.BMP", Picture(2));
  WriteFile(images() / "c.jpg", "not looked at");
  // One pass, bmp only: the draw over the two BMPs, in name order.
  Settings("Extensions=.BMP\n");
  imagepick::Random random = imagepick::Random::FromTimeOfDay({12, 34, 56, 0});
  const int index = static_cast<int>(random.Below(2));
  e2e::Result r = Run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ShownWidth(), index == 0 ? 2 : 1);  // "B.BMP" before "a.bmp"
  // An extension without a decoder: left out, one line on standard error.
  Settings("Extensions=gif, bmp\n");
  r = Run();
  EXPECT_EQ(r.err, "solvane: Extensions: no picture format for .gif, left out\n");
  EXPECT_EQ(ShownWidth(), index == 0 ? 2 : 1);
  // Nothing readable named: the default extensions, said once more, rather than a run that
  // picks nothing every time.
  fs::remove(box_.dir() / "wall.bmp");
  fs::remove(images() / "c.jpg");
  for (const char* setting : {"Extensions=gif\n", "Extensions=*.gif\n"}) {
    Settings(setting);
    r = Run();
    EXPECT_EQ(r.err,
              "solvane: Extensions: no picture format for .gif, left out\n"
              "solvane: Extensions: no picture format named, bmp, jpg, jpeg taken instead\n");
    EXPECT_EQ(ShownWidth(), index == 0 ? 2 : 1);
  }
  // As a file pattern names it.
  Settings("Extensions=*.bmp\n");
  r = Run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ShownWidth(), index == 0 ? 2 : 1);
}

TEST_F(ChoiceRun, ExtensionsPngPicksOnlyPngs) {
  fs::create_directories(images());
  WriteFile(images() / "a.bmp", Picture(1));
  WriteFile(images() / "b.jpg", "x");
  WriteFile(images() / "c.webp", "x");
  // Two PNGs, 5 and 7 pixels wide, the second interlaced with alpha.
  WriteFile(images() / "p.png", wallpaper::testing::Convert("-size 5x3 xc:navy", "out.png"));
  WriteFile(images() / "Q.PNG",
            wallpaper::testing::Convert(
                "-size 7x4 gradient:red-blue -alpha set -channel A -fx i/w +channel "
                "-interlace PNG",
                "out.png"));
  Settings("Extensions=png\n");
  imagepick::Random random = imagepick::Random::FromTimeOfDay({12, 34, 56, 0});
  const int index = static_cast<int>(random.Below(2));
  EXPECT_EQ(Run().err, "");
  EXPECT_EQ(ShownWidth(), index == 0 ? 7 : 5);  // "Q.PNG" before "p.png"
  Settings("Extensions=png\nNoRepeat=1\n");
  std::set<int> widths;
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Run().err, "");
    widths.insert(ShownWidth());
  }
  EXPECT_EQ(widths, (std::set<int>{5, 7}));
}

TEST_F(ChoiceRun, NoRepeatShowsEachOnceThenANewRoundNotStartingWithTheLast) {
  constexpr int kPictures = 7;
  fs::create_directories(images());
  for (int i = 0; i < kPictures; ++i) {
    WriteFile(images() / ("p" + std::to_string(i) + ".bmp"), Picture(i + 1));
  }
  Settings("NoRepeat=1\n");
  std::set<int> widths;
  int last = 0;
  for (int run = 0; run < kPictures; ++run) {
    EXPECT_EQ(Run().err, "");
    last = ShownWidth();
    EXPECT_TRUE(widths.insert(last).second) << "shown twice: " << last;
    EXPECT_EQ(Shown().size(), static_cast<std::size_t>(run + 1));
  }
  EXPECT_EQ(widths.size(), static_cast<std::size_t>(kPictures));
  // Run N+1: a new round, not the one just shown.
  EXPECT_EQ(Run().err, "");
  EXPECT_NE(ShownWidth(), last);
  EXPECT_EQ(Shown().size(), 1u);
  // A picture gone drops out, a new one joins; a damaged state starts afresh.
  fs::remove(images() / (Shown()[0]));
  WriteFile(images() / "new.bmp", Picture(50));
  EXPECT_EQ(Run().err, "");
  EXPECT_EQ(Shown().size(), 1u);
  WriteFile(box_.dir() / "Solvane.shown", std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(Run().err, "");
  EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(ChoiceRun, SubfoldersDepthFirstWithoutHiddenFoldersOrLoops) {
  const Names expected = {"top.bmp",         "a/one.bmp",  "a/b/two.bmp",
                          "a/b/c/three.bmp", "d/four.bmp", "linked/five.bmp"};
  int w = 1;
  for (const std::string& name : expected) {
    if (name.starts_with("linked/")) continue;
    fs::create_directories((images() / name).parent_path());
    WriteFile(images() / name, Picture(w++));
  }
  // Hidden folders are left out; a link loop and a second link to a folder read it once.
  fs::create_directories(images() / ".hidden");
  WriteFile(images() / ".hidden" / "no.bmp", Picture(90));
  fs::create_directories(box_.dir() / "elsewhere");
  WriteFile(box_.dir() / "elsewhere" / "five.bmp", Picture(w++));
  fs::create_directory_symlink("../elsewhere", images() / "linked");
  fs::create_directory_symlink("../..", images() / "a" / "b" / "loop");  // back to images
  fs::create_directory_symlink("../../elsewhere", images() / "a" / "again");
  Settings("Subfolders=1\nNoRepeat=1\n");
  for (std::size_t run = 0; run < expected.size(); ++run) EXPECT_EQ(Run().err, "");
  // Depth first, folders in name order: "a/again" reaches elsewhere before "linked" does, so
  // its picture carries that name; "a/b/loop" leads back to a folder already read.
  const Names order = {"top.bmp",     "a/one.bmp",       "a/again/five.bmp",
                       "a/b/two.bmp", "a/b/c/three.bmp", "d/four.bmp"};
  const Names shown = Shown();
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()),
            std::set<std::string>(order.begin(), order.end()));
  // Without NoRepeat the draw is over the same list, in that order.
  Settings("Subfolders=1\n");
  imagepick::Random random = imagepick::Random::FromTimeOfDay({12, 34, 56, 0});
  const std::uint32_t index = random.Below(static_cast<std::uint32_t>(order.size()));
  EXPECT_EQ(Run().err, "");
  const std::map<std::string, int> width_of = {{"top.bmp", 1},     {"a/one.bmp", 2},
                                               {"a/b/two.bmp", 3}, {"a/b/c/three.bmp", 4},
                                               {"d/four.bmp", 5},  {"a/again/five.bmp", 6}};
  EXPECT_EQ(ShownWidth(), width_of.at(order[index]));
}

// Mounts inside the image folder, each run in a mount namespace of its own: a folder mounted
// back over one of its own folders (a loop no link makes), one folder mounted at two places
// and reached by a link too, another file system with a link into it. Each folder is read
// once, by its device and inode, whichever way it is met first.
TEST_F(ChoiceRun, SubfoldersReadAMountedFolderOnce) {
  if (!e2e::OnPath("unshare") || !e2e::OnPath("mount") ||
      e2e::Spawn({"unshare", "-m", "--propagation", "private", "true"}, e2e::Environment({}, {}),
                 box_.dir(), box_.dir())
              .exit_code != 0) {
    GTEST_SKIP() << "no mount namespace can be made here";
  }
  const fs::path elsewhere = box_.dir() / "elsewhere";
  for (const fs::path& folder :
       {images() / "a" / "b", images() / "m1", images() / "m2", images() / "t", elsewhere}) {
    fs::create_directories(folder);
  }
  WriteFile(images() / "top.bmp", Picture(1));
  WriteFile(images() / "a" / "one.bmp", Picture(2));
  WriteFile(elsewhere / "five.bmp", Picture(3));
  WriteFile(box_.dir() / "six.bmp", Picture(4));
  fs::create_directory_symlink("../elsewhere", images() / "c");
  fs::create_directory_symlink("t/sub", images() / "z");
  const std::string i = images().string();
  const std::string script =
      "set -e; mount --bind '" + i + "' '" + i + "/a/b'; mount --bind '" + elsewhere.string() +
      "' '" + i + "/m1'; mount --bind '" + elsewhere.string() + "' '" + i +
      "/m2'; mount -t tmpfs none '" + i + "/t'; mkdir '" + i + "/t/sub'; cp '" +
      (box_.dir() / "six.bmp").string() + "' '" + i + "/t/sub/'; exec \"$0\"";
  const std::vector<std::string> under = {"unshare", "-m", "--propagation", "private",
                                          "sh",      "-c", script};
  Settings("Subfolders=1\nNoRepeat=1\n");
  // "c" reaches elsewhere before "m1" and "m2" do; "a/b" is the image folder again; "z" leads
  // to a folder already read.
  const Names expected = {"top.bmp", "a/one.bmp", "c/five.bmp", "t/sub/six.bmp"};
  for (std::size_t run = 0; run < expected.size(); ++run) {
    const e2e::Result r = box_.RunUnder(under);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const Names shown = Shown();
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()),
            std::set<std::string>(expected.begin(), expected.end()));
  // The round is over: no other name was among the candidates.
  EXPECT_EQ(box_.RunUnder(under).err, "");
  EXPECT_EQ(Shown().size(), 1u);
}

// MatchShape and MinSize are read and never written; where no desktop tells of a screen (none
// runs here) they change nothing, and a MinSize that is no percentage is told on standard
// error.
TEST_F(ChoiceRun, MatchShapeAndMinSizeWithoutADesktopChangeNothing) {
  fs::create_directories(images());
  for (int i = 0; i < 6; ++i) {
    WriteFile(images() / ("p" + std::to_string(i) + ".bmp"),
              bmp::testing::Bmp24(i + 1, 9 - i, [](int, int) { return 0x102030u; }));
  }
  imagepick::Random random = imagepick::Random::FromTimeOfDay({12, 34, 56, 0});
  const int expected = static_cast<int>(random.Below(6)) + 1;
  const struct {
    const char* keys;
    const char* err;
  } cases[] = {
      {"MatchShape=1\n", ""},
      {"MinSize=100\n", ""},
      {"MatchShape=1\nMinSize=1000\nPerMonitor=1\n", ""},
      {"MinSize=0\n", "solvane: MinSize: \"0\" is not a percentage from 1 to 1000; left out\n"},
      {"MinSize=big\n",
       "solvane: MinSize: \"big\" is not a percentage from 1 to 1000; left out\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Settings(c.keys);
    const std::string before = ReadFile(box_.ini());
    EXPECT_EQ(Run().err, c.err);
    EXPECT_EQ(ShownWidth(), expected);
    EXPECT_EQ(ReadFile(box_.ini()), before);  // never written
  }
}

}  // namespace
