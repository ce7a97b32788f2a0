// The bench's floor for decoding: libjpeg decodes a JPEG file into nothing, with the
// parameters of a run (full size, block smoothing, blue-green-red output or 236 colours for a
// grey file), a batch of rows at a time into one reused buffer. Usage: decode_alone FILE
#include <cstdio>
#include <cstdlib>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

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
  std::fclose(in);
  return 0;
}
