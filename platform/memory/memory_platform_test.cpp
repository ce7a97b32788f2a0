// The in-memory platform behaves as the core suites expect of a real one.
#include "platform/memory/memory_platform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::memory {
namespace {

using Names = std::vector<std::string>;

const std::string kSep(1, kPathSeparator);

std::string Path(std::initializer_list<std::string> parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : kSep) + part;
  return path;
}

TEST(MemoryPlatform, ProgramLivesInItsFolder) {
  MemoryPlatform m("prog" + kSep);
  EXPECT_EQ(m.platform().program.Folder(), "prog" + kSep);
  EXPECT_EQ(m.platform().program.ExecutablePath().rfind("prog" + kSep, 0), 0u);
}

TEST(MemoryPlatform, ProfilesReadAndWriteTheFile) {
  MemoryPlatform m;
  ProfileFiles& profiles = m.platform().profiles;
  const std::string ini = m.folder() + "a.ini";
  EXPECT_EQ(profiles.Read("S", "k", "fallback", ini), "fallback");
  EXPECT_TRUE(profiles.Write("S", "k", "v", ini).ok());
  EXPECT_EQ(profiles.Read("s", "K", "fallback", ini), "v");
  EXPECT_EQ(m.File(ini), "[S]\nk=v\n");
  m.AddFile(ini, "[S]\nk=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(profiles.Read("S", "k", "", ini).size(), ProfileFiles::kMaxValue);
}

TEST(MemoryPlatform, RefusedProfileWritesGiveAReason) {
  MemoryPlatform m;
  ProfileFiles& profiles = m.platform().profiles;
  Status missing = profiles.Write("S", "k", "v", Path({"nowhere", "a.ini"}));
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.reason().empty());
  const std::string ini = m.folder() + "a.ini";
  m.AddFile(ini, "[S]\nk=old\n");
  m.SetReadOnly(ini);
  EXPECT_FALSE(profiles.Write("S", "k", "v", ini).ok());
  EXPECT_EQ(m.File(ini), "[S]\nk=old\n");
  m.SetReadOnly(ini, false);
  m.SetReadOnly(m.folder());
  EXPECT_FALSE(profiles.Write("S", "k", "v", ini).ok());
}

TEST(MemoryPlatform, ListingMatchesPlainFilesOfTheFolder) {
  MemoryPlatform m;
  const std::string dir = Path({"pics"});
  for (const char* name : {"b.JPG", "a.jpg", "c.bmp", "d.jpeg"}) m.AddFile(Path({dir, name}), "x");
  m.AddFile(Path({dir, "sub", "e.jpg"}), "x");
  m.AddHiddenEntry(Path({dir, "h.jpg"}));
  ImageFolder& images = m.platform().images;
  EXPECT_EQ(images.List(dir, "*.jpg"), (Names{"a.jpg", "b.JPG"}));
  EXPECT_EQ(images.List(dir + kSep, "*.bmp"), (Names{"c.bmp"}));
  EXPECT_EQ(images.List(Path({"missing"}), "*.jpg"), Names{});
}

TEST(MemoryPlatform, ReplacementsAppearOnlyWhenCommitted) {
  MemoryPlatform m;
  const std::string path = m.folder() + "w.bmp";
  m.AddFile(path, "old");
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(m.platform().files.CreateReplacement(path, &file).ok());
  ASSERT_TRUE(file->Write("new", 3).ok());
  EXPECT_EQ(m.File(path), "old");
  ASSERT_TRUE(file->Commit().ok());
  EXPECT_EQ(m.File(path), "new");

  std::unique_ptr<ReadableFile> in;
  ASSERT_TRUE(m.platform().files.OpenForReading(path, &in).ok());
  EXPECT_EQ(in->Size(), 3u);
  char buffer[8] = {};
  EXPECT_EQ(in->Read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "new");
  EXPECT_EQ(in->Read(buffer, sizeof buffer), 0u);

  std::unique_ptr<ReadableFile> none;
  EXPECT_FALSE(m.platform().files.OpenForReading(m.folder() + "gone", &none).ok());
  std::unique_ptr<WritableFile> refused;
  EXPECT_FALSE(m.platform().files.CreateReplacement(Path({"nowhere", "w.bmp"}), &refused).ok());
}

TEST(MemoryPlatform, DesktopValuesAndTheLog) {
  MemoryPlatform m;
  std::unique_ptr<DesktopSettings> settings;
  ASSERT_TRUE(m.platform().desktop.OpenSettings(&settings).ok());
  EXPECT_TRUE(settings->SetText("Wallpaper", "w.bmp").ok());
  EXPECT_TRUE(settings->SetText("WALLPAPER", "x.bmp").ok());
  EXPECT_EQ(m.DesktopValue("wallpaper"), "x.bmp");
  EXPECT_EQ(m.desktop_log(), (Names{"open", "set Wallpaper=w.bmp", "set WALLPAPER=x.bmp"}));

  m.SetDesktopKeyExists(false);
  std::unique_ptr<DesktopSettings> none;
  Status opened = m.platform().desktop.OpenSettings(&none);
  EXPECT_FALSE(opened.ok());
  EXPECT_FALSE(opened.reason().empty());
  EXPECT_EQ(m.desktop_log().back(), "open failed");
}

TEST(MemoryPlatform, ClockDisplayReportAndExit) {
  MemoryPlatform m(std::string("mem") + kSep, {1, 2, 3, 4});
  TimeOfDay t = m.platform().clock.Now();
  EXPECT_EQ(t.hour * 1000 + t.minute * 100 + t.second * 10 + t.millisecond, 1234);
  EXPECT_EQ(m.clock_reads(), 1);
  m.SetDisplayBits(8);
  EXPECT_EQ(m.platform().display.BitsPerPixel(), 8);
  m.platform().error_report.Show("Error", "text", "cause");
  EXPECT_EQ(m.reports(), Names{"Error|text|cause"});
  try {
    m.platform().process.Exit(217);
    FAIL() << "Exit returned";
  } catch (const MemoryPlatform::ExitCalled& e) {
    EXPECT_EQ(e.code, 217);
  }
  EXPECT_EQ(m.platform().text.LowerCase("AbC"), "abc");
}

}  // namespace
}  // namespace platform::memory
