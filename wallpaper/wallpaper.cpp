#include "wallpaper/wallpaper.h"

#include <iterator>
#include <variant>

#include "bmp/bmp.h"
#include "platform/errors.h"
#include "wallpaper/jpeg_image.h"

namespace wallpaper {

namespace {

enum class Reader { kBmp, kJpeg };

struct Format {
  std::string_view extension;  // lower case
  Reader reader;
};

constexpr Format kFormats[] = {
    {"bmp", Reader::kBmp},
    {"jpeg", Reader::kJpeg},
    {"jpg", Reader::kJpeg},
};

// Screens of 256 colours or fewer get every JPEG quantized.
constexpr int kPaletteDisplayBits = 8;

// The source picture: nothing, a bitmap, or a JPEG file held in memory.
using Picture = std::variant<std::monostate, bmp::TBitmap, TJPEGImage>;

Picture Load(platform::Files& files, platform::Text& text, const std::string& path) {
  const std::string_view extension = Extension(path);
  const std::string lower = text.LowerCase(extension);
  const Format* format = nullptr;
  // Searched from the last entry, so that a later registration would win.
  for (auto it = std::rbegin(kFormats); it != std::rend(kFormats); ++it) {
    if (it->extension == lower) {
      format = &*it;
      break;
    }
  }
  if (format == nullptr) {
    throw platform::EInvalidGraphic(platform::EInvalidGraphic::UnknownExtension(extension));
  }
  std::unique_ptr<platform::ReadableFile> file = files.OpenForReading(path);
  if (!file) throw platform::EFOpenError(path);
  if (format->reader == Reader::kBmp) return bmp::ReadBmp(*file);
  return TJPEGImage::Load(*file);
}

bmp::TBitmap Convert(Picture source, bool quantize_all) {
  if (auto* bitmap = std::get_if<bmp::TBitmap>(&source)) return std::move(*bitmap);
  if (auto* jpeg = std::get_if<TJPEGImage>(&source)) return std::move(*jpeg).Decode(quantize_all);
  return bmp::TBitmap{};
}

void Save(platform::Files& files, const bmp::TBitmap& bitmap, const std::string& save_file) {
  // The bitmap goes to a new file that replaces save_file only once complete: a failed
  // write leaves the previous wallpaper, not half of a new one.
  std::unique_ptr<platform::WritableFile> out = files.CreateReplacement(save_file);
  if (!out) throw platform::EFCreateError(save_file);
  bmp::WriteBmp(bitmap, *out);
  if (!out->Commit()) throw platform::EFCreateError(save_file);
}

}  // namespace

std::string_view Extension(std::string_view path) {
  const std::string_view::size_type dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view after = path.substr(dot + 1);
  if (after.find(platform::kPathSeparator) != std::string_view::npos ||
      after.find(':') != std::string_view::npos) {
    return {};
  }
  return after;
}

void WriteWallpaperBitmap(platform::Files& files, platform::Text& text, int display_bits,
                          const std::string& image_path, const std::string& save_file) {
  Picture source;
  try {
    source = Load(files, text, image_path);
  } catch (const platform::EInvalidGraphic&) {
    // An invalid picture, EJPEG included, is the one failure a run gets over: the
    // wallpaper bitmap is then empty.
    source = std::monostate{};
  }
  const bmp::TBitmap target = Convert(std::move(source), display_bits <= kPaletteDisplayBits);
  Save(files, target, save_file);
}

}  // namespace wallpaper
