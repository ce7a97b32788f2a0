#include "wallpaper/wallpaper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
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

namespace {

// The picture for one monitor of a composed bitmap: loaded on the caller's thread, then decoded
// and drawn on a thread of its own.
struct MonitorPicture {
  Source source;
  layout::Rect rect;     // the monitor's
  layout::Rect visible;  // the part of it on the canvas; empty: none
  bmp::Bitmap drawn;     // visible.width x visible.height, where it is not drawn on the canvas
  std::exception_ptr failure;
};

// The scaled placements: a JPEG picture is decoded there at the least DCT scale that still
// gives at least the size it is drawn at.
bool Scales(layout::Placement placement) {
  return placement != layout::Placement::kCentre && placement != layout::Placement::kTile;
}

// Decodes the picture, upright where asked, and draws it into rect of target, which is black
// there. An invalid picture found while it is decoded, where the decoding goes on with its
// loading, leaves it black.
void Draw(MonitorPicture& m, layout::Placement placement, bool upright, layout::Rect rect,
          bmp::Bitmap& target) {
  LoadedPicture* picture = m.source.picture.get();
  if (picture == nullptr) return;
  const bool loading = picture->DecodingIsLoading();
  const PictureHeader header = picture->header();
  const int orientation = picture->orientation();
  const bool sideways = upright && orientation >= 5 && orientation <= 8;
  // The picture's own size as shown; the size it is drawn at, as stored, is asked for.
  const auto [width, height] = ShownSizeOf(header, upright);
  ScaledPicture scaled;
  try {
    if (Scales(placement) && width != 0 && height != 0) {
      const layout::Placed p = layout::Place(width, height, placement, rect);
      const auto side = [](std::int64_t v) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, 0x7FFFFFFF));
      };
      scaled = sideways ? std::move(*picture).WholeAtLeast(side(p.height), side(p.width))
                        : std::move(*picture).WholeAtLeast(side(p.width), side(p.height));
      if (upright) scaled.bitmap = Upright(std::move(scaled.bitmap), orientation);
    } else {
      scaled.bitmap = Shown(std::move(*picture), false, upright);
    }
  } catch (const base::Failure& failure) {
    if (!loading || !failure.IsInvalidPicture()) throw;
    return;
  }
  // The picture and its file go as soon as it is decoded, the file last.
  m.source.picture.reset();
  m.source.file.reset();
  // Turned or mirrored, the part pixel of a side rounded up comes first: the stored picture's
  // right column or bottom row ends at the left or the top.
  const bool turned = upright && orientation >= 2 && orientation <= 8;
  const Reduction reduction{
      width, height, scaled.eighths,
      turned && (orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7),
      turned && (orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8)};
  PlacePicture(scaled.bitmap, placement, rect, target, reduction);
}

bool Overlap(const layout::Rect& a, const layout::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The part of rect on a canvas of width x height; 0 x 0 where there is none.
layout::Rect OnCanvas(const layout::Rect& rect, int width, int height) {
  const std::int64_t x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, width);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, height);
  if (x0 >= x1 || y0 >= y1) return {};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
          static_cast<int>(y1 - y0)};
}

// Pictures decoded side by side at most: as many as a few processors take, and a few pictures'
// memory at once.
constexpr std::size_t kMaxDrawnAtOnce = 4;

}  // namespace

void WriteComposedBitmap(base::FileSystem& files, platform::Text& text, int display_bits,
                         const layout::MonitorLayout& layout, std::span<const std::string> images,
                         const std::string& save_file, layout::Placement placement,
                         bool upright) {
  if (!ComposableSize(layout.width, layout.height)) throw base::OutOfResources();
  bmp::Bitmap canvas = NewCanvas(layout.width, layout.height);
  const std::size_t count = std::min(images.size(), layout.monitors.size());
  // Monitors apart are drawn on the canvas itself, each in its own rectangle; where any overlap
  // (mirrored ones), each is drawn apart and copied in monitor order, the later on top.
  bool apart = true;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const layout::Rect a = OnCanvas(layout.monitors[i].rect, canvas.width, canvas.height);
      const layout::Rect b = OnCanvas(layout.monitors[j].rect, canvas.width, canvas.height);
      if (Overlap(a, b)) apart = false;
    }
  }
  const std::size_t at_once =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxDrawnAtOnce);
  for (std::size_t first = 0; first < count; first += at_once) {
    // Loaded in turn on this thread, which alone uses the file system. A picture that fails to
    // load ends the group, whose earlier pictures are still drawn, so that the failure raised
    // is the first in monitor order.
    std::vector<MonitorPicture> group;
    for (std::size_t i = first; i < count && i < first + at_once; ++i) {
      MonitorPicture& m = group.emplace_back();
      m.rect = layout.monitors[i].rect;
      m.visible = OnCanvas(m.rect, canvas.width, canvas.height);
      try {
        m.source = LoadOrNothing(files, text, images[i]);
      } catch (...) {
        m.failure = std::current_exception();
        break;
      }
    }
    const auto draw = [&](MonitorPicture& m) {
      if (m.visible.width == 0) return;
      try {
        if (apart) {
          Draw(m, placement, upright, m.rect, canvas);
        } else {
          m.drawn = NewCanvas(m.visible.width, m.visible.height);
          Draw(m, placement, upright,
               {m.rect.x - m.visible.x, m.rect.y - m.visible.y, m.rect.width, m.rect.height},
               m.drawn);
        }
      } catch (...) {
        m.failure = std::current_exception();
      }
    };
    // Side by side: the last on this thread, the others on threads of their own (on this one
    // too where no thread can be had).
    const std::size_t loaded =
        group.empty() || group.back().failure == nullptr ? group.size() : group.size() - 1;
    std::vector<std::thread> threads;
    threads.reserve(loaded);
    for (std::size_t k = 0; k + 1 < loaded; ++k) {
      try {
        threads.emplace_back(draw, std::ref(group[k]));
      } catch (...) {  // no thread to be had (std::system_error), or no memory for one
        draw(group[k]);
      }
    }
    if (loaded != 0) draw(group[loaded - 1]);
    for (std::thread& t : threads) t.join();
    for (MonitorPicture& m : group) {
      if (m.failure) std::rethrow_exception(m.failure);
      if (m.drawn.empty) continue;
      for (int y = 0; y < m.visible.height; ++y) {
        std::memcpy(TopRow(canvas, static_cast<std::uint32_t>(m.visible.y + y)) +
                        std::size_t{3} * static_cast<std::size_t>(m.visible.x),
                    TopRow(m.drawn, static_cast<std::uint32_t>(y)),
                    std::size_t{3} * static_cast<std::size_t>(m.visible.width));
      }
    }
  }
  if (display_bits <= kPaletteDisplayBits) canvas = QuantizeTo236(canvas);
  SaveTarget target(files, save_file);
  bmp::WriteBmp(canvas, target.Open());
  target.Commit();
}

}  // namespace wallpaper
