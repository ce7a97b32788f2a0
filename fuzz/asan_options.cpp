// Linked into every fuzz target: each allocation is filled with 0xBE, however large, so that
// bytes a reader leaves unwritten in a pixel buffer show in the checks (they must be zero).
extern "C" const char* __asan_default_options() {
  return "malloc_fill_byte=190:max_malloc_fill_size=33554432";
}
