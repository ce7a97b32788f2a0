// Linked into every fuzz target: each allocation is filled with 0xBE, however large, so that
// bytes a reader leaves unwritten in a pixel buffer show in the checks (they must be zero).
extern "C" const char* __asan_default_options() {
  return "malloc_fill_byte=190:max_malloc_fill_size=33554432";
}

// libheif 1.15's dav1d decoder leaves a dav1d data buffer of 40 bytes unfreed where dav1d
// refuses a damaged AV1 stream: not this program's to free, and its stack ends in libdav1d.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }
