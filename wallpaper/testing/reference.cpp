#include "wallpaper/testing/reference.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/testing/temp_dir.h"

namespace wallpaper::testing {

BmpParts Djpeg(const std::string& jpeg, const std::string& options) {
  platform::testing::TempDir dir("solvane-djpeg");
  const std::filesystem::path in = dir / "in.jpg", out = dir / "out.bmp";
  platform::testing::WriteFile(in, jpeg);
  // djpeg's exit code 2 means done, with warnings (a premature end of the data): the shell
  // turns it into success, so that any other outcome is a failed command.
  const std::string command = "djpeg " + options + " -bmp -outfile '" + out.string() + "' '" +
                              in.string() + "' 2>/dev/null; s=$?; [ $s -eq 0 ] || [ $s -eq 2 ]";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("djpeg failed: " + command);
  return ParseBmp(platform::testing::ReadFile(out));
}

}  // namespace wallpaper::testing
