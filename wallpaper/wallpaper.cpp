#include "wallpaper/wallpaper.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "bmp/bmp.h"
#include "bmp/row_writer.h"
#include "wallpaper/compose.h"
#include "wallpaper/orientation.h"
#include "wallpaper/picture_rows.h"
#include "wallpaper/reader.h"

namespace wallpaper {

namespace {

// Screens of 256 colours or fewer get every JPEG, PNG and WebP picture quantized.
constexpr int kPaletteDisplayBits = 8;

// The source picture, loaded by the reader of its extension, and its file, which a reader may
// read on while the picture is decoded.
struct Source {
  const PictureReader* reader = nullptr;
  std::unique_ptr<base::ReadableFile> file;  // goes after the picture
  std::unique_ptr<LoadedPicture> picture;    // nothing: the empty picture
};

Source Load(base::FileSystem& files, platform::Text& text, const std::string& path) {
  const std::string_view extension = Extension(path);
  const PictureReader* reader = FindReader(text.LowerCase(extension));
  if (reader == nullptr) throw UnknownExtension(extension);
  std::unique_ptr<base::ReadableFile> file;
  const base::Status opened = files.OpenForReading(path, &file);
  if (!opened.ok()) throw base::FileOpenError(path, opened.reason());
  std::unique_ptr<LoadedPicture> picture = reader->load(*file);
  return Source{reader, std::move(file), std::move(picture)};
}

// The picture at path loaded, or nothing for an invalid picture found so while it is loaded:
// the one failure a run gets over there.
Source LoadOrNothing(base::FileSystem& files, platform::Text& text, const std::string& path) {
  try {
    return Load(files, text, path);
  } catch (const base::Failure& failure) {
    if (!failure.IsInvalidPicture()) throw;
    return {};
  }
}

// How much of a picture file a header read takes in turn, where the bytes before hold none.
constexpr std::size_t kHeaderSteps[] = {std::size_t{4} << 10, std::size_t{64} << 10,
                                        kMaxHeaderBytes};

// Whether upright asks for the picture to be turned or mirrored before it is shown.
bool Turns(bool upright, const LoadedPicture& picture) {
  const int orientation = picture.orientation();
  return upright && orientation >= 2 && orientation <= 8;
}

// The picture decoded whole, turned as its orientation says where upright asks it.
bmp::Bitmap Shown(LoadedPicture&& picture, bool quantize_all, bool upright) {
  const int orientation = picture.orientation();
  bmp::Bitmap bitmap = std::move(picture).Whole(quantize_all);
  if (upright) bitmap = Upright(std::move(bitmap), orientation);
  return bitmap;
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
  // The bitmap written so far goes: the new file, or, written in place, what it holds.
  void Drop() { out_.reset(); }
  void Commit() {
    const base::Status committed = out_->Commit();
    if (!committed.ok()) throw base::FileCreateError(save_file_, committed.reason());
  }

 private:
  base::FileSystem& files_;
  const std::string& save_file_;
  std::unique_ptr<base::WritableFile> out_;
};

// A reader's rows go straight into the file, unless the picture is to be turned first; every
// other picture is written whole, and the empty picture as an empty file. A picture whose
// decoding goes on with its loading and turns out invalid on the way leaves no half bitmap:
// the empty file instead.
void Save(Source source, bool quantize_all, bool upright, SaveTarget& target) {
  LoadedPicture* picture = source.picture.get();
  if (picture == nullptr) {
    target.Open();
  } else if (source.reader->decoding == Decoding::kRows && !Turns(upright, *picture)) {
    const bool loading = picture->DecodingIsLoading();
    try {
      std::move(*picture).Rows(quantize_all, target);
    } catch (const base::Failure& failure) {
      if (!loading || !failure.IsInvalidPicture()) throw;
      target.Drop();
      target.Open();
    }
  } else {
    bmp::WriteBmp(Shown(std::move(*picture), quantize_all, upright), target.Open());
  }
  target.Commit();
}

// The picture at path whole in memory, upright where asked; empty for an invalid picture (as
// for the wallpaper bitmap, one found so while it is loaded).
bmp::Bitmap LoadWhole(base::FileSystem& files, platform::Text& text, const std::string& path,
                      bool upright) {
  Source source = LoadOrNothing(files, text, path);
  if (source.picture == nullptr) return {};
  const bool loading = source.picture->DecodingIsLoading();
  try {
    return Shown(std::move(*source.picture), false, upright);
  } catch (const base::Failure& failure) {
    if (!loading || !failure.IsInvalidPicture()) throw;
    return {};
  }
}

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(base::FileSystem& files, platform::Text& text,
                                               const std::string& path) {
  const PictureReader* reader = FindReader(text.LowerCase(Extension(path)));
  if (reader == nullptr) return std::nullopt;
  std::unique_ptr<base::ReadableFile> file;
  if (!files.OpenForReading(path, &file).ok()) return std::nullopt;
  const std::uint64_t size = file->Size();
  std::vector<std::uint8_t> bytes;
  for (const std::size_t step : kHeaderSteps) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, step));
    const std::size_t had = bytes.size();
    bytes.resize(want);
    std::size_t got = had;
    while (got < want) {
      const std::size_t n = file->Read(bytes.data() + got, want - got);
      if (n == 0) break;
      got += n;
    }
    bytes.resize(got);
    if (std::optional<PictureHeader> header = reader->read_header(bytes)) return header;
    // The whole file, or as much as it gave: there is no more to look at.
    if (got < step || got == size) return std::nullopt;
  }
  return std::nullopt;
}

ShownSize ShownSizeOf(const PictureHeader& header, bool upright) {
  if (upright && header.orientation >= 5 && header.orientation <= 8) {
    return {header.height, header.width};
  }
  return {header.width, header.height};
}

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
  // An invalid picture, a JPEG error included, leaves the wallpaper bitmap empty.
  Source source = LoadOrNothing(files, text, image_path);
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
    PlacePicture(LoadWhole(files, text, images[i], upright), placement, m.rect, canvas);
  }
  if (display_bits <= kPaletteDisplayBits) canvas = QuantizeTo236(canvas);
  SaveTarget target(files, save_file);
  bmp::WriteBmp(canvas, target.Open());
  target.Commit();
}

}  // namespace wallpaper
