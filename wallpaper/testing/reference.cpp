#include "wallpaper/testing/reference.h"

#include <cctype>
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

namespace {

// A binary PNM (P5 or P6, maxval 255) or PAM (P7 RGB_ALPHA, composited over black) as Rgb.
Rgb ParseNetpbm(const std::string& bytes) {
  Rgb out;
  std::size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() &&
           (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    const std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  const std::string magic = token();
  int channels = 0;
  int maxval = 0;
  if (magic == "P5" || magic == "P6") {
    out.width = std::stoi(token());
    out.height = std::stoi(token());
    maxval = std::stoi(token());
    channels = magic == "P5" ? 1 : 3;
  } else if (magic == "P7") {
    for (std::string t = token(); t != "ENDHDR"; t = token()) {
      if (t == "WIDTH") out.width = std::stoi(token());
      if (t == "HEIGHT") out.height = std::stoi(token());
      if (t == "DEPTH") channels = std::stoi(token());
      if (t == "MAXVAL") maxval = std::stoi(token());
      if (t == "TUPLTYPE") token();
    }
  } else {
    throw std::runtime_error("not a PNM: " + magic);
  }
  if (maxval != 255) throw std::runtime_error("maxval " + std::to_string(maxval));
  ++at;  // the one blank after the header
  const std::size_t n = std::size_t(out.width) * out.height;
  if (bytes.size() < at + n * channels) throw std::runtime_error("PNM cut short");
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
  for (std::size_t i = 0; i < n; ++i, p += channels) {
    for (int c = 0; c < 3; ++c) {
      unsigned v = p[channels == 1 ? 0 : c];
      if (channels == 4) v = (v * p[3] + 127) / 255;
      if (channels == 2) v = (p[0] * p[1] + 127) / 255;
      out.rgb.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return out;
}

}  // namespace

std::string ShellOutput(const std::string& command,
                        const std::vector<std::pair<std::string, std::string>>& files) {
  platform::testing::TempDir dir("solvane-reference");
  for (const auto& [name, bytes] : files) platform::testing::WriteFile(dir / name, bytes);
  std::string line;
  for (char c : command) line += c == '%' ? dir.path().string() : std::string(1, c);
  line += " > '" + (dir / "stdout").string() + "'";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("failed: " + line);
  return platform::testing::ReadFile(dir / "stdout");
}

std::string Convert(const std::string& arguments, const std::string& out) {
  return ShellOutput("convert " + arguments + " '%/" + out + "' 2>/dev/null && cat '%/" + out +
                     "'");
}

Rgb Pngtopnm(const std::string& png) {
  return ParseNetpbm(ShellOutput(
      "pngtopnm -mix -background=black '%/in.png' 2>/dev/null | pnmdepth 255 2>/dev/null",
      {{"in.png", png}}));
}

Rgb Dwebp(const std::string& webp) {
  return ParseNetpbm(
      ShellOutput("dwebp -quiet '%/in.webp' -pam -o - 2>/dev/null", {{"in.webp", webp}}));
}

namespace {

// The PNG a decoder's command writes to %/out.png from %/IN, through Pngtopnm.
Rgb DecodedPng(const std::string& command, const std::string& in, const std::string& bytes) {
  return Pngtopnm(ShellOutput(command + " >/dev/null 2>&1 && cat '%/out.png'", {{in, bytes}}));
}

}  // namespace

Rgb HeifConvert(const std::string& file, const std::string& extension) {
  // A file of several images gives out-1.png, out-2.png, ... in the file's order, the primary
  // image first as heif-enc writes them.
  return Pngtopnm(ShellOutput("heif-convert '%/in." + extension +
                                  "' '%/out.png' >/dev/null 2>&1 && "
                                  "{ cat '%/out.png' 2>/dev/null || cat '%/out-1.png'; }",
                              {{"in." + extension, file}}));
}

Rgb Avifdec(const std::string& avif) {
  return DecodedPng("avifdec '%/in.avif' '%/out.png'", "in.avif", avif);
}

Rgb Djxl(const std::string& jxl) {
  return DecodedPng("djxl '%/in.jxl' '%/out.png'", "in.jxl", jxl);
}

Rgb PixelsOf(const bmp::Bitmap& bitmap) {
  Rgb out;
  out.width = bitmap.width;
  out.height = bitmap.height < 0 ? -bitmap.height : bitmap.height;
  const std::uint64_t stride = bmp::Stride(bitmap.width, 24);
  for (int y = 0; y < out.height; ++y) {
    const int stored = bitmap.height < 0 ? y : out.height - 1 - y;
    const std::uint8_t* row = bitmap.pixels.data() + stored * stride;
    for (int x = 0; x < out.width; ++x) {
      out.rgb.push_back(row[x * 3 + 2]);
      out.rgb.push_back(row[x * 3 + 1]);
      out.rgb.push_back(row[x * 3]);
    }
  }
  return out;
}

}  // namespace wallpaper::testing
