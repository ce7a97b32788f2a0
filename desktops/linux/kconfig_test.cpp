#include "desktops/linux/kconfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace desktops {
namespace {

const KConfigEntry kImage{
    {"Greeter", "Wallpaper", "org.kde.image", "General"}, "Image", "file:///w.bmp"};
const char kGroup[] = "[Greeter][Wallpaper][org.kde.image][General]";

// Each case: the file before, after setting kImage (nullopt: KConfig would not write).
TEST(KConfig, EntriesAreSetAsKConfigReadsThemAndTheRestIsKept) {
  const std::string g = kGroup;
  const struct {
    const char* name;
    std::string before;
    std::optional<std::string> after;
  } cases[] = {
      {"an empty file", "", g + "\nImage=file:///w.bmp\n"},
      {"the key replaced, the rest kept",
       "# kept\n[Daemon]\nTimeout=5\n\n" + g + "\nImage=file:///old.png\nPreviewImage=x\n",
       "# kept\n[Daemon]\nTimeout=5\n\n" + g + "\nImage=file:///w.bmp\nPreviewImage=x\n"},
      {"blanks around the key and CRLF line ends", g + "\r\n  Image = old\r\n[Next]\r\n",
       g + "\r\nImage=file:///w.bmp\r\n[Next]\r\n"},
      {"the last of two lines, in the group's second block",
       g + "\nImage=a\n[Other]\nx=1\n" + g + "\nImage=b\n",
       g + "\nImage=a\n[Other]\nx=1\n" + g + "\nImage=file:///w.bmp\n"},
      {"added after the group's last entry", g + "\nFillMode=2\n\n[Other]\nx=1\n",
       g + "\nFillMode=2\nImage=file:///w.bmp\n\n[Other]\nx=1\n"},
      {"added to a group without entries, at the end without a line end", "[A]\nb=1\n" + g,
       "[A]\nb=1\n" + g + "\nImage=file:///w.bmp\n"},
      {"a group appended after a blank line", "[Greeter]\nTheme=x",
       "[Greeter]\nTheme=x\n\n" + g + "\nImage=file:///w.bmp\n"},
      {"a translation is another key", g + "\nImage[de]=bild\n",
       g + "\nImage[de]=bild\nImage=file:///w.bmp\n"},
      {"an expanded key is the key", g + "\nImage[$e]=$HOME/x\n", g + "\nImage=file:///w.bmp\n"},
      {"a group of the same name deeper is another", "[Greeter][Wallpaper]\nImage=x\n",
       "[Greeter][Wallpaper]\nImage=x\n\n" + g + "\nImage=file:///w.bmp\n"},
      {"an immutable key", g + "\nImage[$i]=x\n", std::nullopt},
      {"an immutable group", g + "[$i]\nImage=x\n", std::nullopt},
      {"an immutable group around it", "[Greeter][$i]\nTheme=x\n", std::nullopt},
      {"an immutable file", "[$i]\n[A]\nb=1\n", std::nullopt},
      {"[$i] after a group is that group's alone", "[A]\nb=1\n[$i]\n",
       "[A]\nb=1\n[$i]\n\n" + g + "\nImage=file:///w.bmp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithKConfigEntries(c.before, std::span(&kImage, 1)), c.after);
  }
}

TEST(KConfig, ValuesAreEscapedAsKConfigWritesThem) {
  const KConfigEntry entry{{"A"}, "k", " a\\b\tc\nd\x01 "};
  EXPECT_EQ(WithKConfigEntries("", std::span(&entry, 1)), "[A]\nk=\\sa\\\\b\\tc\\nd\\x01\\s\n");
}

TEST(KConfig, SeveralEntriesEachInItsGroup) {
  const KConfigEntry entries[] = {{{"Greeter"}, "WallpaperPlugin", "org.kde.image"}, kImage};
  EXPECT_EQ(WithKConfigEntries("[Greeter]\nTheme=x\n", entries),
            "[Greeter]\nTheme=x\nWallpaperPlugin=org.kde.image\n\n" + std::string(kGroup) +
                "\nImage=file:///w.bmp\n");
}

}  // namespace
}  // namespace desktops
