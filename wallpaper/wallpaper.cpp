#include "wallpaper/wallpaper.h"

#include <variant>

#include "bmp/bmp.h"
#include "bmp/row_writer.h"
#include "formats/picture_formats.h"
#include "base/failure.h"
#include "wallpaper/compose.h"
#include "wallpaper/jpeg_image.h"
#include "wallpaper/orientation.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/png_image.h"
#include "wallpaper/webp_image.h"

namespace wallpaper {

namespace {

// Screens of 256 colours or fewer get every JPEG, PNG and WebP picture quantized.
constexpr int kPaletteDisplayBits = 8;

// A PNG or WebP picture, decoded whole while it is loaded, so that whatever its library finds
// wrong with the file is the invalid picture the load stage gets over.
struct Decoded {
  bmp::Bitmap bitmap;  // 24 bits
};

// The source picture: nothing, a bitmap, a JPEG file held in memory, or a decoded picture.
using Picture = std::variant<std::monostate, bmp::Bitmap, JpegImage, Decoded>;

Picture Load(base::FileSystem& files, platform::Text& text, const std::string& path) {
  const std::string_view extension = Extension(path);
  const std::string lower = text.LowerCase(extension);
  const formats::PictureFormat* format = formats::FindPictureFormat(lower);
  if (format == nullptr) throw UnknownExtension(extension);
  std::unique_ptr<base::ReadableFile> file;
  const base::Status opened = files.OpenForReading(path, &file);
  if (!opened.ok()) throw base::FileOpenError(path, opened.reason());
  switch (format->decoder) {
    case formats::Decoder::kBmp:
      return bmp::ReadBmp(*file);
    case formats::Decoder::kJpeg:
      return JpegImage::Load(*file);
    case formats::Decoder::kPng:
      return Decoded{ReadPng(*file)};
    case formats::Decoder::kWebp:
      return Decoded{ReadWebp(*file)};
  }
  throw UnknownExtension(extension);
}

// The wallpaper bitmap's file. The bitmap goes to a new file that replaces save_file only once
// complete, so a failed write leaves the previous wallpaper, not half of a new one; only where
// no new file may be made beside it is save_file written in place.
class SaveTarget : public bmp::RowTarget {
 public:
  SaveTarget(base::FileSystem& files, const std::string& save_file)
      : files_(files), save_file_(save_file) {}

  base::WritableFile& Open(const bmp::RowFormat&) override { return Open(); }
  base::WritableFile& Open() {
    const base::Status created = files_.CreateReplacement(save_file_, &out_);
    if (!created.ok()) throw base::FileCreateError(save_file_, created.reason());
    return *out_;
  }
  void Commit() {
    const base::Status committed = out_->Commit();
    if (!committed.ok()) throw base::FileCreateError(save_file_, committed.reason());
  }

 private:
  base::FileSystem& files_;
  const std::string& save_file_;
  std::unique_ptr<base::WritableFile> out_;
};

// A JPEG picture is decoded row by row straight into the file, or whole first where upright
// asks it to be turned; a bitmap, which is its own pixel buffer already, and the empty picture
// are written whole.
void Save(Picture source, bool quantize_all, bool upright, SaveTarget& target) {
  if (auto* jpeg = std::get_if<JpegImage>(&source)) {
    const int orientation = jpeg->orientation;
    if (upright && orientation >= 2 && orientation <= 8) {
      bmp::WriteBmp(Upright(std::move(*jpeg).Decode(quantize_all), orientation), target.Open());
    } else {
      std::move(*jpeg).Decode(quantize_all, target);
    }
  } else if (auto* bitmap = std::get_if<bmp::Bitmap>(&source)) {
    bmp::WriteBmp(*bitmap, target.Open());
  } else if (auto* decoded = std::get_if<Decoded>(&source)) {
    // Like a JPEG's, its colours go to 236 on a screen of 256 or fewer.
    if (quantize_all) decoded->bitmap = QuantizeTo236(decoded->bitmap);
    bmp::WriteBmp(decoded->bitmap, target.Open());
  } else {
    target.Open();
  }
  target.Commit();
}

// The picture at path whole in memory, upright where asked; empty for an invalid picture (as
// for the wallpaper bitmap, one found so while it is loaded).
bmp::Bitmap LoadWhole(base::FileSystem& files, platform::Text& text, const std::string& path,
                      bool upright) {
  Picture source;
  try {
    source = Load(files, text, path);
  } catch (const base::Failure& failure) {
    if (!failure.IsInvalidPicture()) throw;
    return {};
  }
  if (auto* jpeg = std::get_if<JpegImage>(&source)) {
    const int orientation = jpeg->orientation;
    bmp::Bitmap bitmap = std::move(*jpeg).Decode(false);
    if (upright && orientation >= 2 && orientation <= 8) {
      bitmap = Upright(std::move(bitmap), orientation);
    }
    return bitmap;
  }
  if (auto* bitmap = std::get_if<bmp::Bitmap>(&source)) return std::move(*bitmap);
  if (auto* decoded = std::get_if<Decoded>(&source)) return std::move(decoded->bitmap);
  return {};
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

void WriteWallpaperBitmap(base::FileSystem& files, platform::Text& text, int display_bits,
                          const std::string& image_path, const std::string& save_file,
                          bool upright) {
  Picture source;
  try {
    source = Load(files, text, image_path);
  } catch (const base::Failure& failure) {
    // An invalid picture, a JPEG error included, is the one failure a run gets over while
    // the picture is loaded: the wallpaper bitmap is then empty.
    if (!failure.IsInvalidPicture()) throw;
    source = std::monostate{};
  }
  SaveTarget target(files, save_file);
  Save(std::move(source), display_bits <= kPaletteDisplayBits, upright, target);
}

}  // namespace wallpaper

namespace wallpaper {

void WriteComposedBitmap(base::FileSystem& files, platform::Text& text, int display_bits,
                         const layout::MonitorLayout& layout, std::span<const std::string> images,
                         const std::string& save_file, layout::Placement placement,
                         bool upright) {
  if (!ComposableSize(layout.width, layout.height)) throw base::OutOfResources();
  bmp::Bitmap canvas = NewCanvas(layout.width, layout.height);
  for (std::size_t i = 0; i < images.size() && i < layout.monitors.size(); ++i) {
    const layout::Monitor& m = layout.monitors[i];
    // One picture at a time: each is let go before the next is loaded.
    PlacePicture(LoadWhole(files, text, images[i], upright), placement,
                 layout::Rect{m.x, m.y, m.width, m.height}, canvas);
  }
  if (display_bits <= kPaletteDisplayBits) canvas = QuantizeTo236(canvas);
  SaveTarget target(files, save_file);
  bmp::WriteBmp(canvas, target.Open());
  target.Commit();
}

}  // namespace wallpaper
