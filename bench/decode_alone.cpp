// The bench's floor for decoding: the picture decoded into nothing, a batch of rows at a time
// into one reused buffer. A JPEG file by libjpeg with the parameters of a run (full size, block
// smoothing, blue-green-red output or 236 colours for a grey file); a PNG file (told by its
// signature) by libspng, non-interlaced rows in the file's own layout, inflated and unfiltered
// and nothing more: the least any program gets them for. Usage: decode_alone FILE
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

int ReadFromFile(spng_ctx*, void* user, void* dest, std::size_t length) {
  return std::fread(dest, 1, length, static_cast<std::FILE*>(user)) == length ? 0 : SPNG_IO_EOF;
}

int DecodePng(std::FILE* in) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_stream(ctx, ReadFromFile, in);
  std::size_t size = 0;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) != 0 || spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) != 0) {
    std::fprintf(stderr, "decode_alone: no PNG header\n");
    return 1;
  }
  std::vector<unsigned char> row(size / ihdr.height);
  int e = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
  while (e == 0) e = spng_decode_row(ctx, row.data(), row.size());
  spng_ctx_free(ctx);
  if (e != SPNG_EOI) {
    std::fprintf(stderr, "decode_alone: %s\n", spng_strerror(e));
    return 1;
  }
  return 0;
}

int DecodeJpeg(std::FILE* in) {
  jpeg_decompress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);  // exits on an error
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, in);
  jpeg_read_header(&c, TRUE);
  c.do_block_smoothing = TRUE;
  if (c.out_color_space == JCS_GRAYSCALE) {
    c.quantize_colors = TRUE;
    c.desired_number_of_colors = 236;
  } else if (c.out_color_space == JCS_RGB) {
    c.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&c);
  constexpr JDIMENSION kBatch = 64;
  const std::size_t row = std::size_t{c.output_width} * c.output_components;
  std::vector<JSAMPLE> buffer(row * kBatch);
  JSAMPROW rows[kBatch];
  for (JDIMENSION i = 0; i < kBatch; ++i) rows[i] = buffer.data() + i * row;
  while (c.output_scanline < c.output_height) {
    const JDIMENSION left = c.output_height - c.output_scanline;
    jpeg_read_scanlines(&c, rows, left < kBatch ? left : kBatch);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_alone FILE\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned char signature[8] = {};
  const bool png = std::fread(signature, 1, sizeof signature, in) == sizeof signature &&
                   std::memcmp(signature, "\x89PNG\r\n\x1a\n", sizeof signature) == 0;
  std::rewind(in);
  const int status = png ? DecodePng(in) : DecodeJpeg(in);
  std::fclose(in);
  return status;
}
