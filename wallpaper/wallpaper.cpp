#include "wallpaper/wallpaper.h"

#include <iterator>
#include <variant>

#include "bmp/bmp.h"
#include "platform/failure.h"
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
using Picture = std::variant<std::monostate, bmp::Bitmap, JpegImage>;

Picture Load(platform::FileSystem& files, platform::Text& text, const std::string& path) {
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
  if (format == nullptr) throw UnknownExtension(extension);
  std::unique_ptr<platform::ReadableFile> file;
  const platform::Status opened = files.OpenForReading(path, &file);
  if (!opened.ok()) throw platform::FileOpenError(path, opened.reason());
  if (format->reader == Reader::kBmp) return bmp::ReadBmp(*file);
  return JpegImage::Load(*file);
}

bmp::Bitmap Convert(Picture source, bool quantize_all) {
  if (auto* bitmap = std::get_if<bmp::Bitmap>(&source)) return std::move(*bitmap);
  if (auto* jpeg = std::get_if<JpegImage>(&source)) return std::move(*jpeg).Decode(quantize_all);
  return bmp::Bitmap{};
}

void Save(platform::FileSystem& files, const bmp::Bitmap& bitmap, const std::string& save_file) {
  // The bitmap goes to a new file that replaces save_file only once complete, so a failed
  // write leaves the previous wallpaper, not half of a new one; only where no new file may be
  // made beside it is save_file written in place.
  std::unique_ptr<platform::WritableFile> out;
  const platform::Status created = files.CreateReplacement(save_file, &out);
  if (!created.ok()) throw platform::FileCreateError(save_file, created.reason());
  bmp::WriteBmp(bitmap, *out);
  const platform::Status committed = out->Commit();
  if (!committed.ok()) throw platform::FileCreateError(save_file, committed.reason());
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

void WriteWallpaperBitmap(platform::FileSystem& files, platform::Text& text, int display_bits,
                          const std::string& image_path, const std::string& save_file) {
  Picture source;
  try {
    source = Load(files, text, image_path);
  } catch (const platform::Failure& failure) {
    // An invalid picture, a JPEG error included, is the one failure a run gets over while
    // the picture is loaded: the wallpaper bitmap is then empty.
    if (!failure.IsInvalidPicture()) throw;
    source = std::monostate{};
  }
  const bmp::Bitmap target = Convert(std::move(source), display_bits <= kPaletteDisplayBits);
  Save(files, target, save_file);
}

}  // namespace wallpaper
