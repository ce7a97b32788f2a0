#include "wallpaper/jpeg_image.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared before it
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "bmp/bmp.h"
#include "bmp/memory_file.h"
#include "base/failure.h"
#include "wallpaper/orientation.h"

// libjpeg-turbo's BGR output colour space gives the BMP pixel order straight from the colour
// converter; the Windows build links the same library.
#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo (JCS_EXT_BGR) is needed"
#endif

namespace wallpaper {

namespace {

constexpr std::size_t kSourceBlock = 4096;
constexpr int kQuantizedColours = 236;
// libjpeg goes over the whole picture for every scan of a progressive or multi-scan file and
// sets no limit on their number: ten bytes per scan could keep a run busy for hours. Encoders
// write ten or so.
constexpr int kMaxScans = 100;

struct ErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
};

// libjpeg's C frames cannot be unwound by a C++ exception: leave them with longjmp, and let
// the caller of Decompressor::Run throw once back in C++ code.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings (corrupt data, premature end) and traces never stop the decoding, and nothing is
// printed; the text of an error goes into the failure.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Hands the bytes held in memory to libjpeg, a block at a time.
struct MemorySource {
  jpeg_source_mgr pub;  // first, as above
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
  // When set, the bytes libjpeg has consumed are given back to the system as it goes, so a
  // baseline file and its decoded picture are not both held whole at the end.
  std::uint8_t* discard;
  std::size_t discarded;  // bytes before this offset are gone
};

constexpr std::size_t kDiscardStep = std::size_t{256} << 10;

void InitSource(j_decompress_ptr) {}

// Called by libjpeg before each piece of input it takes in.
void LimitScans(j_common_ptr cinfo) {
  const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
  if (scan > kMaxScans) ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, scan);
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (src->position < src->size) {
    std::size_t n = src->size - src->position;
    if (n > kSourceBlock) n = kSourceBlock;
    // A source that never suspends has consumed everything before the new block.
    if (src->discard != nullptr && src->position - src->discarded >= kDiscardStep) {
      platform::DiscardMemory(src->discard + src->discarded, src->position - src->discarded);
      src->discarded = src->position;
    }
    src->pub.next_input_byte = src->data + src->position;
    src->pub.bytes_in_buffer = n;
    src->position += n;
    return TRUE;
  }
  if (src->position == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);  // nothing was handed over
  // Truncated data: an end-of-image marker lets libjpeg finish with what it has.
  WARNMS(cinfo, JWRN_JPEG_EOF);
  static const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};
  src->pub.next_input_byte = kFakeEoi;
  src->pub.bytes_in_buffer = sizeof kFakeEoi;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long num_bytes) {
  if (num_bytes <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  auto n = static_cast<std::size_t>(num_bytes);
  while (n > src->bytes_in_buffer) {
    n -= src->bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// One libjpeg decompression over bytes in memory; destroyed also when a failure leaves it.
class Decompressor {
 public:
  Decompressor(const std::uint8_t* data, std::size_t size) {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = ErrorExit;
    err_.pub.emit_message = EmitMessage;
    err_.pub.output_message = OutputMessage;
    if (!Run([](j_decompress_ptr c) { jpeg_create_decompress(c); })) throw Failed();
    // libjpeg's own buffers (the coefficients of a multi-scan file, the two-pass quantizer's
    // copy of the picture) are held to the pixel buffer's bound: beyond it libjpeg fails as it
    // would where memory runs out, instead of taking gigabytes for a file of a few bytes.
    cinfo_.mem->max_memory_to_use = static_cast<long>(bmp::kMaxPixelBytes);
    progress_.progress_monitor = LimitScans;
    cinfo_.progress = &progress_;
    source_.pub.init_source = InitSource;
    source_.pub.fill_input_buffer = FillInputBuffer;
    source_.pub.skip_input_data = SkipInputData;
    source_.pub.resync_to_restart = jpeg_resync_to_restart;
    source_.pub.term_source = TermSource;
    source_.pub.next_input_byte = nullptr;
    source_.pub.bytes_in_buffer = 0;
    source_.data = data;
    source_.size = size;
    source_.position = 0;
    source_.discard = nullptr;
    source_.discarded = 0;
    cinfo_.src = &source_.pub;
  }
  ~Decompressor() { jpeg_destroy_decompress(&cinfo_); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  j_decompress_ptr get() { return &cinfo_; }

  // Calls body(cinfo); false when libjpeg raised an error inside it (Failed() tells which).
  // body and what it calls hold nothing that needs destroying, as the jump skips them.
  template <typename Body>
  bool Run(const Body& body) {
    if (setjmp(err_.jump) != 0) return false;
    body(&cinfo_);
    return true;
  }

  // The error libjpeg raised last, with its own text.
  SOLVANE_THROW_SITE base::Failure Failed() { return JpegError(err_.pub.msg_code, Text()); }
  // An error of libjpeg's that this program raises itself.
  SOLVANE_THROW_SITE base::Failure Refuse(int code) {
    err_.pub.msg_code = code;
    return Failed();
  }

  // For the last reader of the bytes: what it has consumed may go (data is the bytes given
  // at construction).
  void DiscardConsumedInput(std::uint8_t* data) { source_.discard = data; }

  // Once libjpeg has read the end-of-image marker the bytes may go; should it still ask for
  // more, it gets the end-of-image marker again.
  void ReleaseInput() {
    source_.pub.next_input_byte = nullptr;
    source_.pub.bytes_in_buffer = 0;
    source_.data = nullptr;
    source_.discard = nullptr;
    source_.position = source_.size;
  }

  void ReadHeader() {
    if (!Run([](j_decompress_ptr c) { jpeg_read_header(c, TRUE); })) throw Failed();
  }

 private:
  // libjpeg's message for its last error code and parameters.
  std::string Text() {
    char buffer[JMSG_LENGTH_MAX] = {};
    err_.pub.format_message(reinterpret_cast<j_common_ptr>(&cinfo_), buffer);
    return buffer;
  }

  ErrorManager err_{};
  jpeg_progress_mgr progress_{};
  MemorySource source_{};
  jpeg_decompress_struct cinfo_{};
};

// The output colour spaces that libjpeg chooses for 1, 3 and 4 components; other counts
// (JCS_UNKNOWN) have no meaning to give them colours by.
void RequireKnownComponents(Decompressor& d) {
  const J_COLOR_SPACE space = d.get()->out_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_RGB && space != JCS_CMYK) {
    throw d.Refuse(JERR_CONVERSION_NOTIMPL);
  }
}

std::uint8_t Ink(unsigned colour, unsigned black) {
  return static_cast<std::uint8_t>((colour * black + 127) / 255);
}

// CMYK (and YCCK, which libjpeg turns into CMYK) to blue, green, red. Adobe's applications
// write the samples inverted (255 = no ink) and mark the file with their APP14 marker;
// libjpeg hands them over as stored.
void CmykToBgr(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION count, bool inverted) {
  for (JDIMENSION i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    bgr[0] = Ink(y, k);
    bgr[1] = Ink(m, k);
    bgr[2] = Ink(c, k);
  }
}

// How the picture comes out of libjpeg.
struct Output {
  bool cmyk = false;      // CMYK samples, converted here
  bool quantize = false;  // 8 bits with a colour table
};

// Asks libjpeg for the picture at eighths / 8 of its own size (by its DCT scaling), in the BMP
// pixel order or quantized.
Output ChooseOutput(j_decompress_ptr c, bool quantize_all, int eighths) {
  c->scale_num = static_cast<unsigned>(eighths);
  c->scale_denom = 8;
  c->do_block_smoothing = TRUE;
  Output output;
  output.cmyk = c->out_color_space == JCS_CMYK;
  output.quantize = quantize_all || c->out_color_space == JCS_GRAYSCALE;
  if (output.quantize) {
    // libjpeg's two-pass quantizer takes three components only; it falls back to its
    // one-pass quantizer for grey and CMYK by itself.
    c->quantize_colors = TRUE;
    c->desired_number_of_colors = kQuantizedColours;
  } else if (c->out_color_space == JCS_RGB) {
    c->out_color_space = JCS_EXT_BGR;
  }
  return output;
}

// The picture's format before its first row, checked against the pixel bound as a bitmap
// in memory would be, so that the same pictures are refused; a picture decoded smaller is
// checked at its own size too, so that it is refused as at that size.
bmp::RowFormat FormatOf(j_decompress_ptr c, const Output& output) {
  bmp::RowFormat format;
  format.width = c->output_width;
  format.height = c->output_height;
  format.bit_count = output.quantize ? 8 : 24;
  const std::uint64_t total = bmp::Stride(format.width, format.bit_count) * format.height;
  const std::uint64_t own = bmp::Stride(c->image_width, format.bit_count) * c->image_height;
  if (total > bmp::kMaxPixelBytes || own > bmp::kMaxPixelBytes) throw base::OutOfResources();
  return format;
}

// The quantizer's colour map as the bitmap's table; entries past it stay 0.
void FillColourTable(j_decompress_ptr c, const Output& output, bmp::RowFormat& format) {
  format.colour_table.resize(bmp::kMaxTableEntries);
  for (int i = 0; i < c->actual_number_of_colors; ++i) {
    bmp::RgbQuad& q = format.colour_table[i];
    if (c->out_color_components == 1) {
      q.blue = q.green = q.red = c->colormap[0][i];
    } else if (output.cmyk) {
      const JSAMPLE entry[4] = {c->colormap[0][i], c->colormap[1][i], c->colormap[2][i],
                                c->colormap[3][i]};
      std::uint8_t bgr[3];
      CmykToBgr(entry, bgr, 1, c->saw_Adobe_marker != FALSE);
      q.blue = bgr[0];
      q.green = bgr[1];
      q.red = bgr[2];
    } else {
      q.red = c->colormap[0][i];
      q.green = c->colormap[1][i];
      q.blue = c->colormap[2][i];
    }
  }
}

// CMYK rows, one at a time through a scratch row, converted into the batch.
void ReadCmykRows(Decompressor& d, bmp::RowWriter& out) {
  j_decompress_ptr c = d.get();
  const bool inverted = c->saw_Adobe_marker != FALSE;
  std::vector<JSAMPLE> row(std::size_t{c->output_width} * 4);
  JSAMPROW scratch = row.data();
  while (c->output_scanline < c->output_height) {
    const std::size_t want = out.batch_rows();
    std::size_t got = 0;
    while (got < want) {
      const JDIMENSION y = c->output_scanline;
      if (!d.Run([scratch](j_decompress_ptr p) {
            JSAMPROW one = scratch;
            jpeg_read_scanlines(p, &one, 1);
          })) {
        throw d.Failed();
      }
      if (c->output_scanline == y) break;  // no progress: finish then fails
      CmykToBgr(scratch, out.Row(got), c->output_width, inverted);
      ++got;
    }
    if (got == 0) break;
    out.Put(got);
  }
}

// Every other picture, decoded straight into the batch, a batch at a time.
void ReadRows(Decompressor& d, bmp::RowWriter& out) {
  j_decompress_ptr c = d.get();
  std::vector<JSAMPROW> rows(out.batch_rows());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = out.Row(i);
  JSAMPARRAY batch = rows.data();
  while (c->output_scanline < c->output_height) {
    const auto want = static_cast<JDIMENSION>(out.batch_rows());
    JDIMENSION got = 0;
    if (!d.Run([batch, want, &got](j_decompress_ptr p) {
          while (got < want) {
            const JDIMENSION n = jpeg_read_scanlines(p, batch + got, want - got);
            if (n == 0) break;  // cannot happen with a source that never suspends
            got += n;
          }
        })) {
      throw d.Failed();
    }
    if (got == 0) break;
    out.Put(got);
  }
}

// The markers without a segment behind them, and the ones that end the search for the frame.
constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0, kRst7 = 0xD7;

// Reads the header's big-endian 16-bit field at.
std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 8 | b[at + 1];
}

// The frame header's size, reached marker by marker as libjpeg reaches it: bytes between
// segments skipped up to the next 0xFF, fill bytes and stuffed zeros passed over.
std::optional<PictureHeader> ReadHeader(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n < 2 || b[0] != 0xFF || b[1] != kSoi) return std::nullopt;
  std::size_t at = 2;
  for (;;) {
    while (at < n && b[at] != 0xFF) ++at;
    while (at < n && b[at] == 0xFF) ++at;
    if (at >= n) return std::nullopt;
    const std::uint8_t marker = b[at++];
    if (marker == 0) continue;  // a stuffed zero: no marker
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;  // not DHT, JPG or DAC
    if (frame) {
      // Length, precision, height, width.
      if (n - at < 7) return std::nullopt;
      const std::uint32_t height = Be16(b, at + 3), width = Be16(b, at + 5);
      if (width == 0 || height == 0) return std::nullopt;  // libjpeg refuses either
      return PictureHeader{width, height, ExifOrientation(b.data(), n)};
    }
    if (marker == kSoi || marker == kEoi || marker == kSos) return std::nullopt;
    if (marker == kTem || (marker >= kRst0 && marker <= kRst7)) continue;
    if (n - at < 2) return std::nullopt;
    const std::size_t length = Be16(b, at);
    if (length < 2) return std::nullopt;
    at += length;
    if (at > n) return std::nullopt;
  }
}

// The file held in memory until its rows are decoded.
class JpegPicture : public LoadedPicture {
 public:
  explicit JpegPicture(JpegImage image) : image_(std::move(image)) {}
  int orientation() const override { return image_.orientation; }
  PictureHeader header() const override {
    return {image_.width(), image_.height(), image_.orientation};
  }
  bmp::Bitmap Whole(bool quantize_all) && override {
    return std::move(image_).Decode(quantize_all);
  }
  // The fewest eighths of its own size that give at least width x height.
  ScaledPicture WholeAtLeast(std::uint32_t width, std::uint32_t height) && override {
    int eighths = 1;
    while (eighths < 8 && (std::uint64_t{image_.width()} * eighths < std::uint64_t{width} * 8 ||
                           std::uint64_t{image_.height()} * eighths < std::uint64_t{height} * 8)) {
      ++eighths;
    }
    return {std::move(image_).Decode(false, eighths), eighths};
  }
  void Rows(bool quantize_all, bmp::RowTarget& target) && override {
    std::move(image_).Decode(quantize_all, target);
  }

 private:
  JpegImage image_;
};

std::unique_ptr<LoadedPicture> Load(base::ReadableFile& file) {
  return std::make_unique<JpegPicture>(JpegImage::Load(file));
}

}  // namespace

const PictureReader& JpegReader() {
  static constexpr PictureReader kReader{formats::Decoder::kJpeg, Decoding::kRows, ReadHeader,
                                         Load};
  return kReader;
}

JpegImage JpegImage::Load(base::ReadableFile& file) {
  JpegImage image;
  const std::uint64_t size = file.Size();
  if (size > std::numeric_limits<std::size_t>::max()) throw base::MemoryStreamError();
  image.size_ = static_cast<std::size_t>(size);
  if (image.size_ == 0) return image;
  image.bytes_.reset(new (std::nothrow) std::uint8_t[image.size_]);
  if (!image.bytes_) throw base::MemoryStreamError();
  std::size_t done = 0;
  while (done < image.size_) {
    std::size_t n = file.Read(image.bytes_.get() + done, image.size_ - done);
    if (n == 0) throw base::ReadError();
    done += n;
  }

  Decompressor d(image.bytes_.get(), image.size_);
  d.ReadHeader();
  RequireKnownComponents(d);
  image.orientation = ExifOrientation(image.bytes_.get(), image.size_);
  image.width_ = d.get()->image_width;
  image.height_ = d.get()->image_height;
  return image;
}

void JpegImage::Decode(bool quantize_all, bmp::RowTarget& target, int eighths) && {
  Decompressor d(bytes_.get(), size_);
  d.DiscardConsumedInput(bytes_.get());  // this image is decoded once only
  d.ReadHeader();
  RequireKnownComponents(d);
  j_decompress_ptr c = d.get();
  const Output output = ChooseOutput(c, quantize_all, eighths);
  if (!d.Run([](j_decompress_ptr p) { jpeg_calc_output_dimensions(p); })) throw d.Failed();
  bmp::RowFormat format = FormatOf(c, output);

  if (!d.Run([](j_decompress_ptr p) { jpeg_start_decompress(p); })) throw d.Failed();
  // A progressive file, or any file under two-pass quantization, has been read to its end
  // into libjpeg's coefficient buffer: the file's bytes are no longer needed.
  if (jpeg_input_complete(c)) {
    d.ReleaseInput();
    bytes_.reset();
    size_ = 0;
  }
  // The quantizers have their colour map by now, the two-pass one after its first pass over
  // the whole picture, which libjpeg holds itself: no row needs keeping here.
  if (output.quantize) FillColourTable(c, output, format);
  bmp::RowWriter out(target.Open(format), format);
  if (output.cmyk && !output.quantize) {
    ReadCmykRows(d, out);
  } else {
    ReadRows(d, out);
  }
  // Rows libjpeg did not deliver (it always delivers all of them) stay the file's zero bytes.
  if (!d.Run([](j_decompress_ptr p) { jpeg_finish_decompress(p); })) throw d.Failed();
}

bmp::Bitmap JpegImage::Decode(bool quantize_all, int eighths) && {
  struct InMemory : bmp::RowTarget {
    base::WritableFile& Open(const bmp::RowFormat&) override { return file; }
    bmp::MemoryOutput file;
  } target;
  std::move(*this).Decode(quantize_all, target, eighths);
  bmp::MemoryFile in(target.file.bytes);
  return bmp::ReadBmp(in);
}

}  // namespace wallpaper
