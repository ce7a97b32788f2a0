// A program linked with the libraries that the Linux program loads only for the pictures that
// need them (HEIF and AVIF, JPEG XL), through the same tables of their functions: what the
// program would need, were it linked with them. Never run; dpkg-shlibdeps reads it.
#include <string>

#include "wallpaper/heif_library.h"
#include "wallpaper/jxl_library.h"

int main() {
  std::string reason;
  return wallpaper::GetHeifLibrary(&reason) != nullptr &&
                 wallpaper::GetJxlLibrary(&reason) != nullptr
             ? 0
             : 1;
}
